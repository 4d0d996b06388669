/* The kernel's adaptation component: the tick glue and the application hooks the kernel calls. */
#ifndef FRTOS1_H_
#define FRTOS1_H_

#include "FreeRTOS.h"
#include "task.h"

/* Tick glue: requests a task switch, then runs the kernel's tick with interrupts masked. Called by
 * RTOSTICKLDD1_OnCounterRestart in the SysTick interrupt. */
void vOnCounterRestart(void);

/* Hooks, implemented in Sources/Events. */
void FRTOS1_vApplicationTickHook(void);         /* SysTick interrupt, exactly once per tick */
void FRTOS1_vApplicationIdleHook(void);         /* idle task, every pass of its loop */
void FRTOS1_vApplicationMallocFailedHook(void); /* the allocating code; does not return */
void FRTOS1_vApplicationStackOverflowHook(xTaskHandle *pxTask, signed char *pcTaskName); /* PendSV */

#endif /* FRTOS1_H_ */
