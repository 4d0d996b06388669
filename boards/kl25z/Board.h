/* Constants of the KL25Z board that the shared ARMv6-M layer takes from its board. */
#ifndef BOARD_H_
#define BOARD_H_

/* Core clock after __init_hardware: PLL 96 MHz / 2. SysTick counts it. */
#define BOARD_CORE_CLOCK_HZ 48000000UL

#endif /* BOARD_H_ */
