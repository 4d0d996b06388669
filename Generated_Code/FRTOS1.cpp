/* The kernel's adaptation component: the tick glue and the stop of the unrecoverable conditions.
 * The kernel calls the FRTOS1_ hooks (Sources/Events) by their own names. */
#include "FRTOS1.h"

#include "Cpu.h"
#include "FreeRTOS.h"
#include "RTOSTICKLDD1.h"
#include "task.h"
#include "task_internal.h"

void RTOSTICKLDD1_OnCounterRestart(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  /* Pended first, the switch runs once this interrupt returns: it time-slices equal priorities and
   * lets a task woken by this tick preempt. */
  portYIELD_FROM_ISR(pdTRUE);
  const auto xSavedMask = portSET_INTERRUPT_MASK_FROM_ISR();
  vTaskIncrementTickInline(); /* vTaskIncrementTick, without a call */
  portCLEAR_INTERRUPT_MASK_FROM_ISR(xSavedMask);
}

/* The tick glue's body is the event's own, so that the SysTick interrupt reaches the kernel's tick
 * without a call between. */
void vOnCounterRestart(void)
{
  RTOSTICKLDD1_OnCounterRestart(nullptr);
}

[[noreturn]] void FRTOS1_Halt(void)
{
  taskDISABLE_INTERRUPTS();
  for (;;) {
    /* On the simulated board a busy-wait pass is where time passes and the stop is seen. */
    Cpu_BusyWait();
  }
}
