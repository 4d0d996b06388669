/* The constants of the FRDM-KL25Z board: its clocks, its serial line and the pins of the RGB LED. The
 * drivers of this folder and the ARMv6-M layer take them from here; the firmware checks the clocks
 * against the kernel's tick at compile time (Generated_Code/BoardContract.h). */
#ifndef BOARD_H_
#define BOARD_H_

/* Core clock after __init_hardware: PLL 96 MHz / 2. SysTick counts it. */
#define BOARD_CORE_CLOCK_HZ 48000000UL
/* SysTick counts per kernel tick: 10 ms of the core clock. */
#define BOARD_TICK_COUNTS 480000UL

/* The chip's interrupts after the 16 core vectors, and the one with a handler. */
#define BOARD_IRQ_COUNT 32U
#define BOARD_UART0_IRQ 12U

/* UART0, clocked from PLL / 2 = 48 MHz: 48 MHz / (4 x 313) = 38338.66 baud, 38400 less 0.16 %. */
#define BOARD_UART0_OVERSAMPLING 4U
#define BOARD_UART0_DIVISOR 313U
#define BOARD_UART0_RX_PIN 1U  /* PTA1 */
#define BOARD_UART0_TX_PIN 2U  /* PTA2 */
#define BOARD_UART0_PIN_MUX 2U /* ALT2 on both */

/* The RGB LED, lit while its pin is low: each colour on a TPM channel's output pin, in the pin's
 * mux setting that selects that channel. */
#define BOARD_LED_RED_PIN 18U   /* PTB18 */
#define BOARD_LED_RED_MUX 3U    /* ALT3: TPM2 channel 0 */
#define BOARD_LED_GREEN_PIN 19U /* PTB19 */
#define BOARD_LED_GREEN_MUX 3U  /* ALT3: TPM2 channel 1 */
#define BOARD_LED_BLUE_PIN 1U   /* PTD1 */
#define BOARD_LED_BLUE_MUX 4U   /* ALT4: TPM0 channel 1 */

#endif /* BOARD_H_ */
