/* Events of the application: the RTOS hooks and the NMI event. */
#include "Events.h"

#include "FSSH1.h"
#include "TmDt1.h"

void FRTOS1_vApplicationTickHook(void)
{
  /* Once per 10 ms tick, also while the scheduler is locked: the clock never lags the tick, and the
   * serial channel's silences are timed by the tick itself, never by a lagging tick count. */
  TmDt1_AddTick();
  FSSH1_OnTick();
}

void FRTOS1_vApplicationIdleHook(void) {}

void FRTOS1_vApplicationMallocFailedHook(void)
{
  FRTOS1_Halt();
}

/* The signature is the kernel's, which hands over the name without const. */
void FRTOS1_vApplicationStackOverflowHook(
    xTaskHandle *pxTask, signed char *pcTaskName) /* NOLINT(readability-non-const-parameter) */
{
  (void)pxTask;
  (void)pcTaskName;
  FRTOS1_Halt();
}

void Cpu_OnNMIINT(void) {}
