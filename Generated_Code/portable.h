/* What the kernel needs of its port, implemented once per board family (boards/armv6m for the
 * Cortex-M0 boards, boards/host for the simulated board), and the heap. The port's portmacro.h
 * gives the types: portSTACK_TYPE (32-bit words), portBASE_TYPE, portTickType (32 bits),
 * portBYTE_ALIGNMENT, portSTACK_GROWTH; the interrupt control below is a port's functions. */
#ifndef PORTABLE_H_
#define PORTABLE_H_

#include <stddef.h>

struct tskTaskControlBlock;

extern "C" {

/* The running task. Its first member is `volatile portSTACK_TYPE *pxTopOfStack`, where the port
 * saves the task's stack pointer when it switches away. */
extern tskTaskControlBlock *volatile pxCurrentTCB;

/* Takes the stack area for a new task of usStackDepth words and gives its lowest word, with the
 * area's size in words through pulAreaWords; NULL when the heap cannot give it. On the board the
 * area is those words from the RTOS heap. A port whose task code needs more room (the host) returns
 * a larger area of its own, but still takes usStackDepth words from the heap, so that the heap's
 * budget stays the board's. */
portSTACK_TYPE *pxPortAllocateStack(unsigned short usStackDepth, unsigned long *pulAreaWords);

/* Lays the first context of a task on its new stack, whose highest usable word is pxTopOfStack
 * (aligned to portBYTE_ALIGNMENT), and returns the stack pointer to save in pxTopOfStack. */
portSTACK_TYPE *pxPortInitialiseStack(portSTACK_TYPE *pxTopOfStack, pdTASK_CODE pxCode, void *pvParameters);

/* Gives PendSV and SysTick the lowest priority, starts the tick (RTOSTICKLDD1_Init and _Enable) and
 * the task in pxCurrentTCB. Does not return while the system runs. */
portBASE_TYPE xPortStartScheduler(void);

/* Nestable critical section masking the kernel's interrupts (SysTick, PendSV, UART0). The outermost
 * exit restores the mask the outermost entry found, so interrupts masked before the entry (as from
 * vTaskStartScheduler until the first task runs) stay masked. */
void vPortEnterCritical(void);
void vPortExitCritical(void);

/* Heap: best fit over configTOTAL_HEAP_SIZE bytes; each block is the request plus a 16-byte header,
 * rounded up to 8; freed blocks are never merged. A request that cannot be met, or of size 0, calls
 * the malloc-failed hook, which does not return. */
void *pvPortMalloc(size_t xWantedSize);
void vPortFree(void *pv);
size_t xPortGetFreeHeapSize(void);

/* Interrupt control. Every port implements these functions over its CPU's interrupt mask. */
void vPortYield(void);             /* pends the task switch: taken once unmasked and out of handlers */
void vPortDisableInterrupts(void); /* masks all maskable interrupts */
void vPortEnableInterrupts(void);
unsigned long ulPortSetInterruptMask(void);         /* masks, returns the previous mask */
void vPortClearInterruptMask(unsigned long ulMask); /* restores a mask of ulPortSetInterruptMask */
void vPortIdleWait(void); /* one pass of the idle task's wait: WFI, or virtual time on the host */

} /* extern "C" */

#define portYIELD() vPortYield()
#define portYIELD_WITHIN_API() vPortYield()
#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()
#define portDISABLE_INTERRUPTS() vPortDisableInterrupts()
#define portENABLE_INTERRUPTS() vPortEnableInterrupts()
/* The interrupt-context forms; a port's portmacro.h may give them inline instead. The mask pair
 * saves and restores, so it serves any context: a caller that found interrupts masked keeps them so. */
#ifndef portYIELD_FROM_ISR
#define portYIELD_FROM_ISR(x)                                                                                \
  do {                                                                                                       \
    if (x) {                                                                                                 \
      vPortYield();                                                                                          \
    }                                                                                                        \
  } while (0)
#endif
#ifndef portSET_INTERRUPT_MASK_FROM_ISR
#define portSET_INTERRUPT_MASK_FROM_ISR() ulPortSetInterruptMask()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortClearInterruptMask(x)
#endif
#define portIDLE_WAIT() vPortIdleWait()
#define portNOP()

#endif /* PORTABLE_H_ */
