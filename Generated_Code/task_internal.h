/* The task module's private data: the task control block and the kernel's lists and counters.
 * Only the task module changes them; the port reads pxTopOfStack through pxCurrentTCB, and host
 * tests read the rest to check the kernel's state. */
#ifndef TASK_INTERNAL_H_
#define TASK_INTERNAL_H_

#include <stddef.h>

#include <type_traits>

#include "FRTOS1.h"
#include "FreeRTOS.h"
#include "list.h"
#include "task.h"

/* Byte written over a whole stack area at task creation; the task list counts it as never used. */
#define tskSTACK_FILL_BYTE 0xA5U

struct tskTaskControlBlock {
  volatile portSTACK_TYPE *pxTopOfStack; /* FIRST: the port saves the stack pointer here */
  xListItem xGenericListItem;            /* in a ready, delayed or suspended list; value: wake-up tick */
  unsigned portBASE_TYPE uxPriority;
  xList *pxReadyList;      /* pxReadyTasksLists[uxPriority]: where the task goes when it is ready */
  portSTACK_TYPE *pxStack; /* lowest word of the stack area */
  signed char pcTaskName[configMAX_TASK_NAME_LEN];
  unsigned portBASE_TYPE uxTCBNumber; /* creation order, from 0 */
};
typedef tskTaskControlBlock tskTCB;

static_assert(std::is_standard_layout<tskTCB>::value && offsetof(tskTCB, pxTopOfStack) == 0,
              "the port finds the saved stack pointer at the start of the TCB");

/* One ready list per priority; the running task is in the list of its priority. */
extern xList pxReadyTasksLists[configMAX_PRIORITIES];
/* Tasks delayed until a tick of the current 32-bit tick count period, and until a tick past its
 * next wrap; the two lists swap roles when the tick count wraps to 0. */
extern xList xDelayedTaskList1;
extern xList xDelayedTaskList2;
extern xList *volatile &pxDelayedTaskList;
extern xList *volatile pxOverflowDelayedTaskList;
extern xList xSuspendedTaskList;

/* What every tick reads, in one record so that the tick reaches it from one address. */
struct xKERNEL_TICK {
  xList *volatile pxDelayedTaskList;
  /* The ready list of the highest priority that holds a task: where the choice of the next task
   * looks. The idle task's list at the lowest, once the idle task exists. */
  xList *pxTopReadyList;
  volatile portTickType xTickCount;
  /* The earliest wake-up tick in pxDelayedTaskList, portMAX_DELAY when it is empty (possibly earlier
   * than its head after a suspension took a task out): the tick looks at the list only from then on. */
  portTickType xNextTaskUnblockTime;
  volatile unsigned portBASE_TYPE uxSchedulerSuspended; /* depth of the scheduler lock */
  volatile unsigned portBASE_TYPE uxMissedTicks;        /* ticks counted while locked */
};
extern xKERNEL_TICK xKernelTick;
extern xList *&pxTopReadyList;

extern volatile unsigned portBASE_TYPE uxCurrentNumberOfTasks;
extern volatile portTickType &xTickCount;
extern unsigned portBASE_TYPE uxTopUsedPriority; /* highest priority any task was created with */
extern volatile signed portBASE_TYPE xSchedulerRunning;
extern volatile unsigned portBASE_TYPE &uxSchedulerSuspended;
extern volatile unsigned portBASE_TYPE &uxMissedTicks;
extern volatile signed portBASE_TYPE xMissedYield; /* a switch asked for while locked */

/* The steps of a tick that are out of line: the delayed lists' swap when the count wraps to 0, and
 * the readying of the tasks whose wake-up tick the count has reached. */
void vTaskTickWrapped(void);
void vTaskWakeDelayedTasks(void);

/* TEST ONLY (host tests): forget every task and the heap, as after reset. The TCBs and stacks are
 * not freed one by one; the heap starts again from scratch. */
void vTaskResetKernelForTest(void);
void vPortResetHeapForTest(void);

#endif /* TASK_INTERNAL_H_ */
