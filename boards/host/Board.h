/* The constants of the simulated board: the KL25Z's clocks and serial line as the models of boards/host
 * keep them, in virtual time. The firmware checks the clocks against the kernel's tick at compile
 * time (Generated_Code/BoardContract.h). Plain numbers: the hardware models may include this file. */
#ifndef BOARD_H_
#define BOARD_H_

/* Virtual time counts core cycles of a 48 MHz Cortex-M0+. */
#define BOARD_CORE_CLOCK_HZ 48000000UL
/* Core cycles per kernel tick: 10 ms. */
#define BOARD_TICK_COUNTS 480000UL

/* UART0 as on the KL25Z: 4x oversampling with divisor 313, so a bit is 4 x 313 core cycles and an
 * 8N1 character 10 bits: 12520 cycles, 38338.66 baud. */
#define BOARD_UART0_OVERSAMPLING 4U
#define BOARD_UART0_DIVISOR 313U
#define BOARD_UART0_FRAME_BITS 10U

#endif /* BOARD_H_ */
