/* The handlers of the ARMv6-M boards' vector table (Vectors.cpp) besides the kernel port's
 * (PortVectors.h). */
#ifndef HANDLERS_H_
#define HANDLERS_H_

extern "C" {
void AS1_Interrupt(void);        /* UART0 (IRQ BOARD_UART0_IRQ): the board's serial driver */
void Cpu_INT_NMIInterrupt(void); /* NMI: Cpu_OnNMIINT, then back */
/* Every vector without a handler, HardFault included: "BKPT 255", then back. A debugger halts
 * there; without one the core locks up. */
void Cpu_Interrupt(void);
}

#endif /* HANDLERS_H_ */
