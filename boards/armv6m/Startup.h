/* The C run-time start-up of the ARMv6-M boards (Startup.S) and what it calls. */
#ifndef STARTUP_H_
#define STARTUP_H_

extern "C" {
/* Reset vector: calls __init_hardware, zeroes .bss, copies .data, runs the static constructors
 * and calls main. The core has loaded the stack pointer from the vector table. */
void __thumb_startup(void);

/* The board's clock set-up (the KL25Z: watchdog off, PLL 96 MHz, core 48 MHz; nothing on QEMU). It
 * runs before RAM is initialised: it may use no variable, only constants in flash. */
void __init_hardware(void);
}

#endif /* STARTUP_H_ */
