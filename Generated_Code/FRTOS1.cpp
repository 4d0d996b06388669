/* The kernel's adaptation component: the tick glue and the stop of the unrecoverable conditions.
 * The kernel calls the FRTOS1_ hooks (Sources/Events) by their own names. */
#include "FRTOS1.h"

#include "Cpu.h"
#include "FreeRTOS.h"
#include "RTOSTICKLDD1.h"
#include "task.h"

void RTOSTICKLDD1_OnCounterRestart(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  vOnCounterRestart(); /* a tail call: the interrupt returns from the glue */
}

PE_NAMED_FUNCTION void vOnCounterRestart(void)
{
  /* Pended first, the switch runs once this interrupt returns: it time-slices equal priorities and
   * lets a task woken by this tick preempt. */
  portYIELD_FROM_ISR(pdTRUE);
  const auto xSavedMask = portSET_INTERRUPT_MASK_FROM_ISR();
  vTaskIncrementTick();
  portCLEAR_INTERRUPT_MASK_FROM_ISR(xSavedMask);
}

[[noreturn]] void FRTOS1_Halt(void)
{
  taskDISABLE_INTERRUPTS();
  for (;;) {
    /* On the simulated board a busy-wait pass is where time passes and the stop is seen. */
    Cpu_BusyWait();
  }
}
