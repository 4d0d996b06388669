/* Kernel port of the simulated board: the types and interrupt control the kernel uses. The
 * functions are the host port's (port.cpp); they act on the simulated CPU's interrupt mask. */
#ifndef PORTMACRO_H_
#define PORTMACRO_H_

#include <stdint.h>

/* The same widths as on the Cortex-M0 boards: 32-bit stack words, base type and tick count. */
#define portCHAR char
#define portSTACK_TYPE uint32_t
#define portBASE_TYPE int
typedef uint32_t portTickType;

#define portSTACK_GROWTH (-1)
#define portBYTE_ALIGNMENT 8

extern "C" {
void vPortYield(void);             /* pend the task switch; taken at once unless masked */
void vPortDisableInterrupts(void); /* mask everything, for good when followed by a spin */
void vPortEnableInterrupts(void);
unsigned long ulPortSetInterruptMask(void); /* returns the previous mask */
void vPortClearInterruptMask(unsigned long ulMask);
void vPortIdleWait(void); /* the CPU waits for the next hardware event */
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
