/* The kernel's task module: task creation, the fixed-priority preemptive scheduler, delays, the
 * scheduler lock, the tick, and the task list report. */
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <new>

#include "FRTOS1.h"
#include "FreeRTOS.h"
#include "UTIL1.h"
#include "list.h"
#include "task.h"
#include "task_internal.h"

tskTaskControlBlock *volatile pxCurrentTCB = nullptr;

xList pxReadyTasksLists[configMAX_PRIORITIES];
xList xDelayedTaskList1;
xList xDelayedTaskList2;
/* Valid (and empty) before the first task exists, so the report and the tick find lists. */
xList *volatile pxOverflowDelayedTaskList = &xDelayedTaskList2;
xList xSuspendedTaskList;

xKERNEL_TICK xKernelTick = {
    &xDelayedTaskList1, &pxReadyTasksLists[tskIDLE_PRIORITY], 0U, portMAX_DELAY, 0U, 0U};
xList *volatile &pxDelayedTaskList = xKernelTick.pxDelayedTaskList;
xList *&pxTopReadyList = xKernelTick.pxTopReadyList;

volatile unsigned portBASE_TYPE uxCurrentNumberOfTasks = 0U;
volatile portTickType &xTickCount = xKernelTick.xTickCount;
unsigned portBASE_TYPE uxTopUsedPriority = tskIDLE_PRIORITY;
volatile signed portBASE_TYPE xSchedulerRunning = pdFALSE;
volatile unsigned portBASE_TYPE &uxSchedulerSuspended = xKernelTick.uxSchedulerSuspended;
volatile unsigned portBASE_TYPE &uxMissedTicks = xKernelTick.uxMissedTicks;
volatile signed portBASE_TYPE xMissedYield = pdFALSE;

namespace {

unsigned portBASE_TYPE uxTaskNumber = 0U; /* tasks created so far: the next task's number */

/* Keeps the compiler from moving list accesses across a change of the scheduler lock, which the
 * tick interrupt reads. */
inline void prvCompilerBarrier()
{
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void prvInitialiseTaskLists()
{
  for (xList &xReadyList : pxReadyTasksLists) {
    vListInitialise(&xReadyList);
  }
  vListInitialise(&xDelayedTaskList1);
  vListInitialise(&xDelayedTaskList2);
  vListInitialise(&xSuspendedTaskList);
  pxDelayedTaskList = &xDelayedTaskList1;
  pxOverflowDelayedTaskList = &xDelayedTaskList2;
  pxTopReadyList = &pxReadyTasksLists[tskIDLE_PRIORITY];
  xKernelTick.xNextTaskUnblockTime = portMAX_DELAY;
}

/* The ready lists lie in priority order, so the higher list is the one at the higher address. */
void prvAddTaskToReadyList(tskTCB *pxTCB)
{
  xList *const pxList = pxTCB->pxReadyList;
  vListInsertEnd(pxList, &pxTCB->xGenericListItem);
  if (pxList > pxTopReadyList) {
    pxTopReadyList = pxList;
  }
}

/* A task left a list: when that emptied the highest ready list, the highest ready list drops to the
 * next one that holds a task (the idle task's at the latest, once it exists). */
void prvLowerTopReadyList()
{
  xList *pxList = pxTopReadyList;
  while ((pxList > &pxReadyTasksLists[tskIDLE_PRIORITY]) && listLIST_IS_EMPTY(pxList)) {
    --pxList;
  }
  pxTopReadyList = pxList;
}

/* The next task to run: the next entry of the highest non-empty ready list, NULL when none. */
tskTCB *prvNextReadyTask()
{
  tskTCB *pxTCB = nullptr;
  listGET_OWNER_OF_NEXT_ENTRY(pxTCB, pxTopReadyList);
  return pxTCB;
}

/* xNextTaskUnblockTime from the head of the delayed list of this period: the earliest wake-up tick
 * it holds, or portMAX_DELAY when it is empty. */
void prvResetNextTaskUnblockTime()
{
  xList *const pxList = pxDelayedTaskList;
  xKernelTick.xNextTaskUnblockTime =
      listLIST_IS_EMPTY(pxList) ? portMAX_DELAY : pxList->xListEnd.pxNext->xItemValue;
}

/* Takes the running task out of its ready list and files it under its wake-up tick. A wake-up tick
 * below the current count lies past the next wrap. */
void prvAddCurrentTaskToDelayedList(portTickType xTimeToWake)
{
  tskTCB *const pxTCB = pxCurrentTCB;
  vListRemove(&pxTCB->xGenericListItem);
  prvLowerTopReadyList();
  listSET_LIST_ITEM_VALUE(&pxTCB->xGenericListItem, xTimeToWake);
  if (xTimeToWake < xTickCount) {
    vListInsert(pxOverflowDelayedTaskList, &pxTCB->xGenericListItem);
  } else {
    vListInsert(pxDelayedTaskList, &pxTCB->xGenericListItem);
    if (xTimeToWake < xKernelTick.xNextTaskUnblockTime) {
      xKernelTick.xNextTaskUnblockTime = xTimeToWake;
    }
  }
}

/* One tick applied late, by xTaskResumeAll (the hook ran when it came). */
void prvProcessTick()
{
  const portTickType xCount = xTickCount + 1U;
  xTickCount = xCount;
  // cppcheck-suppress knownConditionTrueFalse ; the 32-bit count wraps to 0
  if (xCount == 0U) {
    vTaskTickWrapped();
  }
  if (xCount >= xKernelTick.xNextTaskUnblockTime) {
    vTaskWakeDelayedTasks();
  }
}

/* A task just became ready (created or resumed). Before the scheduler runs it becomes the task to
 * start when it outranks the chosen one; while the scheduler runs it preempts the caller then. */
void prvPreemptIfOutranking(tskTCB *pxTCB)
{
  if (xSchedulerRunning == pdFALSE) {
    if ((pxCurrentTCB == nullptr) || (pxTCB->uxPriority > pxCurrentTCB->uxPriority)) {
      pxCurrentTCB = pxTCB;
    }
  } else if (pxTCB->uxPriority > pxCurrentTCB->uxPriority) {
    portYIELD_WITHIN_API();
  }
}

/* Body of the idle task. */
void prvIdleTask(void *pvParameters)
{
  (void)pvParameters;
  for (;;) {
    /* The idle task is in the ready list of priority 0 itself: more than one entry means another
     * task of its priority waits for the processor. */
    if (listCURRENT_LIST_LENGTH(&pxReadyTasksLists[tskIDLE_PRIORITY]) > 1U) {
      taskYIELD();
    }
    FRTOS1_vApplicationIdleHook();
    portIDLE_WAIT();
  }
}

/* Never-used stack words: the fill bytes from the stack's lowest byte up to the first other byte,
 * counted in 16 bits, in whole words. */
unsigned short usTaskCheckFreeStackSpace(const uint8_t *pucStackByte)
{
  uint16_t usCount = 0U;
  while (*pucStackByte == tskSTACK_FILL_BYTE) {
    ++pucStackByte;
    ++usCount;
  }
  return static_cast<unsigned short>(usCount / sizeof(portSTACK_TYPE));
}

/* Appends one line per task of pxList with the status cStatus, walking the list with its own
 * next-entry step: the first line is the task two steps on, the last the task one step on, where
 * the list's current position stays. */
void prvListTaskWithinSingleList(signed char *pcWriteBuffer, size_t bufSize, xList *pxList,
                                 signed char cStatus)
{
  uint8_t *const pucBuffer = reinterpret_cast<uint8_t *>(pcWriteBuffer);
  tskTCB *pxFirstTCB = nullptr;
  tskTCB *pxNextTCB = nullptr;
  listGET_OWNER_OF_NEXT_ENTRY(pxFirstTCB, pxList);
  do {
    listGET_OWNER_OF_NEXT_ENTRY(pxNextTCB, pxList);
    const unsigned short usStackRemaining =
        usTaskCheckFreeStackSpace(reinterpret_cast<const uint8_t *>(pxNextTCB->pxStack));
    UTIL1_strcat(pucBuffer, bufSize, reinterpret_cast<const unsigned char *>(pxNextTCB->pcTaskName));
    UTIL1_strcat(pucBuffer, bufSize, "\t\t");
    UTIL1_chcat(pucBuffer, bufSize, static_cast<uint8_t>(cStatus));
    UTIL1_strcat(pucBuffer, bufSize, "\t");
    UTIL1_strcatNum32u(pucBuffer, bufSize, static_cast<uint32_t>(pxNextTCB->uxPriority));
    UTIL1_strcat(pucBuffer, bufSize, "\t");
    UTIL1_strcatNum32u(pucBuffer, bufSize, usStackRemaining);
    UTIL1_strcat(pucBuffer, bufSize, "\t");
    UTIL1_strcatNum32u(pucBuffer, bufSize, static_cast<uint32_t>(pxNextTCB->uxTCBNumber));
    UTIL1_strcat(pucBuffer, bufSize, "\r\n");
  } while (pxNextTCB != pxFirstTCB);
}

} // namespace

signed portBASE_TYPE xTaskCreate(pdTASK_CODE pvTaskCode, const signed char *pcName,
                                 unsigned short usStackDepth, void *pvParameters,
                                 unsigned portBASE_TYPE uxPriority, xTaskHandle *pxCreatedTask)
{
  configASSERT(pvTaskCode != nullptr);
  void *const pvTCBMemory = pvPortMalloc(sizeof(tskTCB));
  if (pvTCBMemory == nullptr) {
    return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
  }
  unsigned long ulAreaWords = 0U;
  portSTACK_TYPE *const pxStack = pxPortAllocateStack(usStackDepth, &ulAreaWords);
  if (pxStack == nullptr) {
    vPortFree(pvTCBMemory);
    return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
  }
  configASSERT(ulAreaWords > 0U);
  tskTCB *const pxNewTCB = new (pvTCBMemory) tskTCB();

  pxNewTCB->pxStack = pxStack;
  memset(pxStack, static_cast<int>(tskSTACK_FILL_BYTE), ulAreaWords * sizeof(portSTACK_TYPE));
  /* The stack grows down from the highest word of the area, aligned down as the port requires. */
  constexpr uintptr_t uxAlignmentMask = static_cast<uintptr_t>(portBYTE_ALIGNMENT) - 1U;
  static_assert((portBYTE_ALIGNMENT & uxAlignmentMask) == 0, "the stack alignment is a power of two");
  const uintptr_t uxTop = reinterpret_cast<uintptr_t>(pxStack + (ulAreaWords - 1U)) & ~uxAlignmentMask;
  pxNewTCB->pxTopOfStack =
      pxPortInitialiseStack(reinterpret_cast<portSTACK_TYPE *>(uxTop), pvTaskCode, pvParameters);

  if (pcName != nullptr) {
    strncpy(reinterpret_cast<char *>(pxNewTCB->pcTaskName), reinterpret_cast<const char *>(pcName),
            configMAX_TASK_NAME_LEN - 1U);
  }
  pxNewTCB->pcTaskName[configMAX_TASK_NAME_LEN - 1U] = 0;
  pxNewTCB->uxPriority = (uxPriority < configMAX_PRIORITIES) ? uxPriority : (configMAX_PRIORITIES - 1U);
  pxNewTCB->pxReadyList = &pxReadyTasksLists[pxNewTCB->uxPriority];
  vListInitialiseItem(&pxNewTCB->xGenericListItem);
  listSET_LIST_ITEM_OWNER(&pxNewTCB->xGenericListItem, pxNewTCB);

  taskENTER_CRITICAL();
  if (uxCurrentNumberOfTasks == 0U) {
    prvInitialiseTaskLists();
  }
  ++uxCurrentNumberOfTasks;
  pxNewTCB->uxTCBNumber = uxTaskNumber;
  ++uxTaskNumber;
  if (pxNewTCB->uxPriority > uxTopUsedPriority) {
    uxTopUsedPriority = pxNewTCB->uxPriority;
  }
  prvAddTaskToReadyList(pxNewTCB);
  taskEXIT_CRITICAL();

  if (pxCreatedTask != nullptr) {
    *pxCreatedTask = pxNewTCB;
  }
  prvPreemptIfOutranking(pxNewTCB);
  return pdPASS;
}

void vTaskStartScheduler(void)
{
  if (xTaskCreate(prvIdleTask, reinterpret_cast<const signed char *>("IDLE"), configMINIMAL_STACK_SIZE,
                  nullptr, tskIDLE_PRIORITY, nullptr) != pdPASS) {
    return;
  }
  /* No tick may come before the first task runs; the port starts it with interrupts enabled. */
  portDISABLE_INTERRUPTS();
  xSchedulerRunning = pdTRUE;
  xTickCount = 0U;
  /* Start with the next entry of the highest ready list, so that list's current position is the
   * running task, as after any switch. */
  pxCurrentTCB = prvNextReadyTask();
  (void)xPortStartScheduler();
}

void vTaskDelay(portTickType xTicksToDelay)
{
  configASSERT(uxSchedulerSuspended == 0U);
  signed portBASE_TYPE xAlreadyYielded = pdFALSE;
  if (xTicksToDelay > 0U) {
    /* The tick leaves the delayed lists alone while the scheduler is locked. */
    vTaskSuspendAll();
    prvAddCurrentTaskToDelayedList(xTickCount + xTicksToDelay);
    xAlreadyYielded = xTaskResumeAll();
  }
  if (xAlreadyYielded == pdFALSE) {
    portYIELD_WITHIN_API();
  }
}

void vTaskSuspend(xTaskHandle pxTaskToSuspend)
{
  taskENTER_CRITICAL();
  tskTCB *const pxTCB = (pxTaskToSuspend != nullptr) ? static_cast<tskTCB *>(pxTaskToSuspend) : pxCurrentTCB;
  const bool xWasSuspended = listIS_CONTAINED_WITHIN(&xSuspendedTaskList, &pxTCB->xGenericListItem);
  if (!xWasSuspended) {
    vListRemove(&pxTCB->xGenericListItem);
    prvLowerTopReadyList();
    vListInsertEnd(&xSuspendedTaskList, &pxTCB->xGenericListItem);
  }
  taskEXIT_CRITICAL();

  if (!xWasSuspended && (pxTCB == pxCurrentTCB)) {
    if (xSchedulerRunning != pdFALSE) {
      configASSERT(uxSchedulerSuspended == 0U);
      portYIELD_WITHIN_API();
    } else {
      pxCurrentTCB = prvNextReadyTask();
    }
  }
}

void vTaskResume(xTaskHandle pxTaskToResume)
{
  tskTCB *const pxTCB = static_cast<tskTCB *>(pxTaskToResume);
  if ((pxTCB == nullptr) || (pxTCB == pxCurrentTCB)) {
    return;
  }
  taskENTER_CRITICAL();
  const bool xWasSuspended = listIS_CONTAINED_WITHIN(&xSuspendedTaskList, &pxTCB->xGenericListItem);
  if (xWasSuspended) {
    vListRemove(&pxTCB->xGenericListItem);
    prvAddTaskToReadyList(pxTCB);
  }
  taskEXIT_CRITICAL();
  if (xWasSuspended) {
    prvPreemptIfOutranking(pxTCB);
  }
}

void vTaskSuspendAll(void)
{
  ++uxSchedulerSuspended;
  prvCompilerBarrier();
}

signed portBASE_TYPE xTaskResumeAll(void)
{
  configASSERT(uxSchedulerSuspended > 0U);
  signed portBASE_TYPE xAlreadyYielded = pdFALSE;
  taskENTER_CRITICAL();
  prvCompilerBarrier();
  --uxSchedulerSuspended;
  if (uxSchedulerSuspended == 0U) {
    /* The tick hook already ran for each of these ticks when it arrived. */
    while (uxMissedTicks > 0U) {
      prvProcessTick();
      --uxMissedTicks;
    }
    /* A task readied by them outranks the running one: the running one was the highest before. */
    if ((xSchedulerRunning != pdFALSE) &&
        ((pxTopReadyList > pxCurrentTCB->pxReadyList) || (xMissedYield != pdFALSE))) {
      xMissedYield = pdFALSE;
      xAlreadyYielded = pdTRUE;
      portYIELD_WITHIN_API();
    }
  }
  taskEXIT_CRITICAL();
  return xAlreadyYielded;
}

portTickType xTaskGetTickCount(void)
{
  taskENTER_CRITICAL();
  const portTickType xTicks = xTickCount;
  taskEXIT_CRITICAL();
  return xTicks;
}

unsigned portBASE_TYPE uxTaskGetNumberOfTasks(void)
{
  return uxCurrentNumberOfTasks;
}

PE_NAMED_FUNCTION void vTaskIncrementTick(void)
{
  /* The tick glue pends a switch at every tick, which also time-slices equal priorities and lets a
   * woken task preempt: the tick itself only readies tasks. With no task due: the count, one
   * comparison and the tick hook. */
  xKERNEL_TICK &xTick = xKernelTick;
  if (xTick.uxSchedulerSuspended == 0U) {
    const portTickType xPrevious = xTick.xTickCount;
    const portTickType xCount = xPrevious + 1U;
    xTick.xTickCount = xCount;
    /* One comparison for both rare cases: as the count before, 0xFFFFFFFF stands for a wrap to 0,
     * and xNextTaskUnblockTime - 1 for a task due (the next wake-up tick is never 0 here). The
     * wake-up compares the list's head with the count itself, so after a wrap with no task due at
     * 0 it only sets the next unblock time again. */
    if (xPrevious >= xTick.xNextTaskUnblockTime - 1U) {
      // cppcheck-suppress knownConditionTrueFalse ; the 32-bit count wraps to 0
      if (xCount == 0U) {
        vTaskTickWrapped();
      }
      vTaskWakeDelayedTasks();
    }
  } else {
    xTick.uxMissedTicks = xTick.uxMissedTicks + 1U;
  }
  FRTOS1_vApplicationTickHook();
}

void vTaskTickWrapped(void)
{
  /* Every wake-up tick of the old list has passed, so it is empty: it takes the next period. */
  xList *const pxTemp = pxDelayedTaskList;
  pxDelayedTaskList = pxOverflowDelayedTaskList;
  pxOverflowDelayedTaskList = pxTemp;
  prvResetNextTaskUnblockTime();
}

void vTaskWakeDelayedTasks(void)
{
  xList *const pxList = xKernelTick.pxDelayedTaskList;
  xMiniListItem *const pxEnd = &pxList->xListEnd;
  /* The list is sorted: the tasks due are at its head. Each leaves it as its head, which needs less
   * than a removal from anywhere. The end marker's value is portMAX_DELAY, so a head of a greater
   * value than the count is a task not due or the end; only at the count portMAX_DELAY is the end
   * tested. The count is read again on each pass rather than kept in a register. */
  for (;;) {
    xMiniListItem *const pxLink = pxEnd->pxNext;
    const portTickType xValue = pxLink->xItemValue;
    if ((xValue > xKernelTick.xTickCount) || (pxLink == pxEnd)) {
      xKernelTick.xNextTaskUnblockTime = xValue; /* portMAX_DELAY for an empty list */
      return;
    }
    xMiniListItem *const pxNext = pxLink->pxNext;
    pxEnd->pxNext = pxNext;
    pxNext->pxPrevious = pxEnd;
    if (pxList->pxIndex == pxLink) {
      pxList->pxIndex = pxEnd;
    }
    --pxList->uxNumberOfItems;
    xListItem *const pxItem = pxListItemOfLink(pxLink);
    xList *const pxReady = static_cast<tskTCB *>(pxItem->pvOwner)->pxReadyList;
    vListLinkAfter(pxReady, pxReady->pxIndex->pxPrevious, pxItem); /* vListInsertEnd, inline */
    if (pxReady > xKernelTick.pxTopReadyList) {
      xKernelTick.pxTopReadyList = pxReady;
    }
  }
}

void vTaskSwitchContext(void)
{
  if (uxSchedulerSuspended != 0U) {
    xMissedYield = pdTRUE;
    return;
  }
  tskTCB *const pxOutgoing = pxCurrentTCB;
  /* Its context is saved: a stack pointer at or below the stack's lowest word has overrun it. */
  if (pxOutgoing->pxTopOfStack <= pxOutgoing->pxStack) {
    xTaskHandle xHandle = pxOutgoing;
    FRTOS1_vApplicationStackOverflowHook(&xHandle, pxOutgoing->pcTaskName);
  }
  /* The next-entry step on the highest ready list, inline: that list is never empty while the
   * scheduler runs, since the idle task is always ready. */
  xList *const pxList = pxTopReadyList;
  xMiniListItem *pxNext = pxList->pxIndex->pxNext;
  if (pxNext == &pxList->xListEnd) {
    pxNext = pxNext->pxNext;
  }
  pxList->pxIndex = pxNext;
  pxCurrentTCB = static_cast<tskTCB *>(pxListItemOfLink(pxNext)->pvOwner);
}

void vTaskList(signed char *pcWriteBuffer, size_t bufSize)
{
  uint8_t *const pucBuffer = reinterpret_cast<uint8_t *>(pcWriteBuffer);
  vTaskSuspendAll();
  UTIL1_strcpy(pucBuffer, bufSize, "\r\n");
  unsigned portBASE_TYPE uxQueue = uxTopUsedPriority + 1U;
  do {
    --uxQueue;
    if (!listLIST_IS_EMPTY(&pxReadyTasksLists[uxQueue])) {
      prvListTaskWithinSingleList(pcWriteBuffer, bufSize, &pxReadyTasksLists[uxQueue], tskREADY_CHAR);
    }
  } while (uxQueue > tskIDLE_PRIORITY);
  if (!listLIST_IS_EMPTY(pxDelayedTaskList)) {
    prvListTaskWithinSingleList(pcWriteBuffer, bufSize, pxDelayedTaskList, tskBLOCKED_CHAR);
  }
  if (!listLIST_IS_EMPTY(pxOverflowDelayedTaskList)) {
    prvListTaskWithinSingleList(pcWriteBuffer, bufSize, pxOverflowDelayedTaskList, tskBLOCKED_CHAR);
  }
  if (!listLIST_IS_EMPTY(&xSuspendedTaskList)) {
    prvListTaskWithinSingleList(pcWriteBuffer, bufSize, &xSuspendedTaskList, tskSUSPENDED_CHAR);
  }
  (void)xTaskResumeAll();
}

void vTaskResetKernelForTest(void)
{
  pxCurrentTCB = nullptr;
  prvInitialiseTaskLists();
  uxCurrentNumberOfTasks = 0U;
  xTickCount = 0U;
  uxTopUsedPriority = tskIDLE_PRIORITY;
  xSchedulerRunning = pdFALSE;
  uxSchedulerSuspended = 0U;
  uxMissedTicks = 0U;
  xMissedYield = pdFALSE;
  uxTaskNumber = 0U;
  vPortResetHeapForTest();
}
