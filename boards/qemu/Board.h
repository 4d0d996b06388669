/* The constants of the QEMU board (the microbit machine: an nRF51822 with a Cortex-M0). The drivers
 * of this folder and the ARMv6-M layer take them from here; the firmware checks the clocks against
 * the kernel's tick at compile time (Generated_Code/BoardContract.h). */
#ifndef BOARD_H_
#define BOARD_H_

/* QEMU runs the Cortex-M0, and SysTick on the processor clock, at the nRF51's 16 MHz in guest time
 * (measured: 16 000 000 SysTick counts a second). */
#define BOARD_CORE_CLOCK_HZ 16000000UL
/* SysTick counts per kernel tick: 10 ms of the core clock (the KL25Z's 48 MHz takes 480000). */
#define BOARD_TICK_COUNTS 160000UL

/* The nRF51's interrupts after the 16 core vectors, and the one with a handler. */
#define BOARD_IRQ_COUNT 32U
#define BOARD_UART0_IRQ 2U

/* UART0: the nRF51's BAUDRATE value for 38400 baud (QEMU's UART has no line rate). */
#define BOARD_UART0_BAUDRATE 0x009D5000UL
/* The micro:bit's interface chip carries the serial line on P0.24 (TX) and P0.25 (RX). */
#define BOARD_UART0_TX_PIN 24U
#define BOARD_UART0_RX_PIN 25U

#endif /* BOARD_H_ */
