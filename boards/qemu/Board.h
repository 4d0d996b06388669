/* What the ARMv6-M port takes from the QEMU board. */
#ifndef BOARD_H_
#define BOARD_H_

/* QEMU's microbit machine runs the Cortex-M0, and SysTick on the processor clock, at the nRF51's
 * 16 MHz in guest time (measured: 16 000 000 SysTick counts a second), so the 10 ms tick is 160000
 * counts, where the KL25Z's 48 MHz takes 480000. */
#define BOARD_CORE_CLOCK_HZ 16000000UL

#endif /* BOARD_H_ */
