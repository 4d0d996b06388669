/* The application: its tasks and the start of the scheduler. */
#include "Application.h"

#include "Cpu.h"
#include "FreeRTOS.h"
#include "Shell.h"
#include "task.h"

namespace {

constexpr unsigned short TASK1_STACK_WORDS = 300U;
constexpr portTickType TASK1_PERIOD_TICKS = 100U; /* 1 s at the 100 Hz tick */

} /* namespace */

void Task1(void *pvParameters)
{
  (void)pvParameters;
  for (;;) {
    vTaskDelay(TASK1_PERIOD_TICKS);
  }
}

void APP_Run(void)
{
  SHELL_Init();
  if (xTaskCreate(Task1, reinterpret_cast<const signed char *>("Task1"), TASK1_STACK_WORDS, nullptr,
                  tskIDLE_PRIORITY, nullptr) != pdPASS) {
    for (;;) {
      Cpu_BusyWait();
    }
  }
  vTaskStartScheduler();
}
