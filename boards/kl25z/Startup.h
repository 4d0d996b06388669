/* The C run-time start-up of the KL25Z board (Startup.S) and what it calls. */
#ifndef STARTUP_H_
#define STARTUP_H_

extern "C" {
/* Reset vector: calls __init_hardware, zeroes .bss, copies .data, runs the static constructors
 * and calls main. The core has loaded the stack pointer from the vector table. */
void __thumb_startup(void);

/* Clock set-up: watchdog off, MCG from FEI to PEE (PLL 96 MHz), core 48 MHz, bus 24 MHz, UART0
 * and TPM clocks on PLL / 2. Runs before RAM is initialised. */
void __init_hardware(void);
}

#endif /* STARTUP_H_ */
