/* Reset ends here, after the C runtime start-up has set the clocks and the RAM up. */
#include "Application.h"
#include "Cpu.h"
#include "task.h"

int main(void)
{
  PE_low_level_init();
  APP_Run();
  /* The scheduler could not start: one more try, then stay here. */
  vTaskStartScheduler();
  for (;;) {
    Cpu_BusyWait();
  }
}
