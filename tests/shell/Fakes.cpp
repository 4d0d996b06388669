#include "Fakes.h"

#include "FakeAS1.h"
#include "FakeCpu.h"
#include "FakeKernel.h"
#include "RecordingStdio.h"

void ResetFakes()
{
  rec::Reset();
  fake_kernel::Reset();
  fake_cpu::Reset();
  fake_as1::Reset(); /* after the CPU layer: it hooks into the busy wait */
}
