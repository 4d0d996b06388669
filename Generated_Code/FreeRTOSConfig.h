/* Kernel settings of this firmware. The kernel implements one behaviour per switch: the switches are
 * kept under their usual names for the reader, and FreeRTOS.h checks each against it. */
#ifndef FREERTOS_CONFIG_H_
#define FREERTOS_CONFIG_H_

#define configTICK_RATE_HZ ((portTickType)100)
#define configMAX_PRIORITIES 6
#define configMINIMAL_STACK_SIZE 300 /* words: the idle task's stack */
#define configTOTAL_HEAP_SIZE ((size_t)8192)
#define configMAX_TASK_NAME_LEN 12 /* 11 characters and the NUL */
#define configUSE_16_BIT_TICKS 0

#define configUSE_PREEMPTION 1           /* preemptive, equal priorities time-sliced at every tick */
#define configIDLE_SHOULD_YIELD 1        /* the idle task yields to ready tasks of priority 0 */
#define configCHECK_FOR_STACK_OVERFLOW 1 /* method 1: the saved stack pointer, at each switch */
#define configUSE_TICK_HOOK 1
#define configUSE_IDLE_HOOK 1
#define configUSE_MALLOC_FAILED_HOOK 1
#define configUSE_TRACE_FACILITY 1           /* task numbers, for the task list */
#define configKERNEL_INTERRUPT_PRIORITY 0xC0 /* SysTick, PendSV: the lowest of the four levels */

#define INCLUDE_vTaskDelay 1
#define INCLUDE_vTaskSuspend 1
#define INCLUDE_vTaskDelete 0

/* A failed kernel assertion stops the system: interrupts masked, the processor spinning. */
#define configASSERT(x)                                                                                      \
  do {                                                                                                       \
    if (!(x)) {                                                                                              \
      FRTOS1_Halt();                                                                                         \
    }                                                                                                        \
  } while (0)

#endif /* FREERTOS_CONFIG_H_ */
