/*
 * Counts critical section depth and runs the hooks only at the outermost entry (0 to 1) and exit
 * (1 to 0), so calls must pair up.
 */
#include "FakeKernel.h"

namespace fakekernel {

Critical critical;

namespace {
unsigned nesting = 0U;
}

void ResetCritical()
{
  nesting = 0U;
  critical = Critical{};
}

unsigned Nesting()
{
  return nesting;
}

} /* namespace fakekernel */

using fakekernel::critical;

void vPortEnterCritical(void)
{
  if (fakekernel::nesting++ == 0U && critical.onOutermostEnter) {
    critical.onOutermostEnter();
  }
}

void vPortExitCritical(void)
{
  if (--fakekernel::nesting == 0U && critical.onOutermostExit) {
    critical.onOutermostExit();
  }
}
