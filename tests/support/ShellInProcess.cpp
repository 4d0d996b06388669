/*
 * Brings the fakes, then the firmware, to the state a shell test starts from.
 */
#include "ShellInProcess.h"

#include "Cpu.h"
#include "FSSH1.h"
#include "FakeKernel.h"
#include "FakePwm.h"
#include "Fakes.h"

namespace shell_in_process {

void Start()
{
  ResetFakes();
  fake_pwm::Reset();
  // Set after ResetFakes(), which would put the task list and the heap figure back to their
  // defaults.
  fakekernel::tasks.taskList =
      "\r\nShell\t\tR\t1\t380\t0\r\nIDLE\t\tR\t0\t276\t2\r\nTask1\t\tB\t0\t270\t1\r\n";
  fakekernel::heap.freeBytes = 1400U;
  PE_low_level_init();
  FSSH1_Init();
}

} /* namespace shell_in_process */
