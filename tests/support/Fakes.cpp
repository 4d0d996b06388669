#include "Fakes.h"

#include "FakeAS1.h"
#include "FakeCpu.h"
#include "FakeKernel.h"
#include "StdioRecord.h"

void ResetFakes()
{
  recording::Reset();
  fakekernel::ResetTasks();
  fakekernel::ResetHeap();
  fake_cpu::Reset();
  fake_as1::Reset(); /* after the CPU layer: it hooks into the busy wait */
}
