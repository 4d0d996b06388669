/* The KL25Z board's own interrupt handlers, as the vector table (Vectors.cpp) names them. The
 * kernel port's handlers are in boards/armv6m/PortVectors.h. */
#ifndef HANDLERS_H_
#define HANDLERS_H_

extern "C" {
void AS1_Interrupt(void);        /* UART0 (IRQ 12): the serial driver */
void Cpu_INT_NMIInterrupt(void); /* NMI: Cpu_OnNMIINT, then back */
/* Every vector without a handler, HardFault included: "BKPT 255", then back. A debugger halts
 * there; without one the core locks up. */
void Cpu_Interrupt(void);
}

#endif /* HANDLERS_H_ */
