/* The kernel's task interface. */
#ifndef TASK_H_
#define TASK_H_

#include "FreeRTOS.h"

#define tskKERNEL_VERSION_NUMBER "V7.2.0"

typedef void *xTaskHandle;

#define tskIDLE_PRIORITY ((unsigned portBASE_TYPE)0U)

#define taskYIELD() portYIELD()
#define taskENTER_CRITICAL() portENTER_CRITICAL()
#define taskEXIT_CRITICAL() portEXIT_CRITICAL()
#define taskDISABLE_INTERRUPTS() portDISABLE_INTERRUPTS()
#define taskENABLE_INTERRUPTS() portENABLE_INTERRUPTS()

/* Status characters of the task list. */
#define tskREADY_CHAR ((signed char)'R')
#define tskBLOCKED_CHAR ((signed char)'B')
#define tskSUSPENDED_CHAR ((signed char)'S')
#define tskDELETED_CHAR ((signed char)'D')

extern "C" {

/* Creates a task with a stack of usStackDepth words; task numbers count from 0 in creation order.
 * pdPASS, or errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY. */
signed portBASE_TYPE xTaskCreate(pdTASK_CODE pvTaskCode, const signed char *pcName,
                                 unsigned short usStackDepth, void *pvParameters,
                                 unsigned portBASE_TYPE uxPriority, xTaskHandle *pxCreatedTask);

/* Creates "IDLE" (priority 0, configMINIMAL_STACK_SIZE words), starts the tick and the
 * highest-priority task. Returns only when the kernel cannot start. */
void vTaskStartScheduler(void);

/* Blocks the calling task for xTicksToDelay ticks. */
void vTaskDelay(portTickType xTicksToDelay);

/* Suspends a task until vTaskResume (NULL: the caller). */
void vTaskSuspend(xTaskHandle pxTaskToSuspend);
void vTaskResume(xTaskHandle pxTaskToResume);

/* Nestable scheduler lock. Interrupts keep running; ticks arriving meanwhile are counted and applied
 * by the outermost xTaskResumeAll, which returns pdTRUE when it switched tasks. */
void vTaskSuspendAll(void);
signed portBASE_TYPE xTaskResumeAll(void);

portTickType xTaskGetTickCount(void);

/* Number of tasks, the idle task included. */
unsigned portBASE_TYPE uxTaskGetNumberOfTasks(void);

/* Writes one line per task into pcWriteBuffer (bufSize bytes, never past them): "\r\n", then per
 * task name, "\t\t", status, "\t", priority, "\t", never-used stack words, "\t", task number, "\r\n". */
void vTaskList(signed char *pcWriteBuffer, size_t bufSize);

/* For the port: the tick (interrupts masked) and the choice of the next task (in PendSV, interrupts
 * masked; checks the outgoing task's saved stack pointer first). */
void vTaskIncrementTick(void);
void vTaskSwitchContext(void);

} /* extern "C" */

#endif /* TASK_H_ */
