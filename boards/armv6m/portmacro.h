/* Kernel port for ARMv6-M (Cortex-M0, M0+): the types and the interrupt control the kernel uses.
 * The functions are in port.cpp; the context switch is in portasm.S. */
#ifndef PORTMACRO_H_
#define PORTMACRO_H_

#include <stdint.h>

#define portCHAR char
#define portSTACK_TYPE uint32_t
/* A macro, not a typedef: the kernel writes `unsigned portBASE_TYPE`. */
#define portBASE_TYPE long
typedef uint32_t portTickType;

#define portSTACK_GROWTH (-1)
/* The procedure call standard wants the stack 8-byte aligned at every public interface. */
#define portBYTE_ALIGNMENT 8

extern "C" {
void vPortYield(void);             /* pends PendSV: the switch runs once interrupts are unmasked */
void vPortDisableInterrupts(void); /* sets PRIMASK */
void vPortEnableInterrupts(void);  /* clears PRIMASK */
unsigned long ulPortSetInterruptMask(void); /* sets PRIMASK, returns its previous value */
void vPortClearInterruptMask(unsigned long ulMask); /* restores a value of ulPortSetInterruptMask */
void vPortIdleWait(void);          /* WFI: sleeps until the next interrupt */
}

#define portYIELD() vPortYield()
#define portYIELD_WITHIN_API() vPortYield()
#define portYIELD_FROM_ISR(x) \
  do {                        \
    if (x) {                  \
      vPortYield();           \
    }                         \
  } while (0)
#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()
#define portDISABLE_INTERRUPTS() vPortDisableInterrupts()
#define portENABLE_INTERRUPTS() vPortEnableInterrupts()
#define portSET_INTERRUPT_MASK_FROM_ISR() ulPortSetInterruptMask()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortClearInterruptMask(x)
#define portIDLE_WAIT() vPortIdleWait()
#define portNOP()

#endif /* PORTMACRO_H_ */
