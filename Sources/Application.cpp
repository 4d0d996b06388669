/* The application: its tasks and the start of the scheduler. */
#include "Application.h"

#include "Cpu.h"
#include "FreeRTOS.h"
#include "Shell.h"
#include "task.h"

namespace {

constexpr unsigned short TASK1_STACK_WORDS = 300U;
constexpr portTickType TASK1_PERIOD_MS = 1000U;
constexpr portTickType TASK1_PERIOD_TICKS = TASK1_PERIOD_MS / portTICK_RATE_MS;
// Integer division drops any remainder: a 10 ms tick gives 100 ticks, but a 3 ms tick would give
// 333, and 333 * 3 = 999 fails here.
static_assert(TASK1_PERIOD_TICKS * portTICK_RATE_MS == TASK1_PERIOD_MS, "the period is whole ticks");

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
  // Shares the idle task's priority, so the idle loop yields whenever this task is ready too.
  if (xTaskCreate(Task1, reinterpret_cast<const signed char *>("Task1"), TASK1_STACK_WORDS, nullptr,
                  tskIDLE_PRIORITY, nullptr) != pdPASS) {
    for (;;) {
      Cpu_BusyWait();
    }
  }
  vTaskStartScheduler();
}
