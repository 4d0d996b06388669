/* The kernel's interrupt mask in its saving form, for programs without a port: a flag, and what a
 * change of it does besides (a test on the simulated CPU masks and unmasks it there). */
#include "FakeKernel.h"

namespace fakekernel {

InterruptMask interruptMask;

void ResetInterruptMask()
{
  interruptMask = InterruptMask{};
}

} /* namespace fakekernel */

using fakekernel::interruptMask;

unsigned long ulPortSetInterruptMask(void)
{
  const unsigned long previous = interruptMask.masked ? 1UL : 0UL;
  interruptMask.masked = true;
  if (interruptMask.onChange) {
    interruptMask.onChange(true);
  }
  return previous;
}

void vPortClearInterruptMask(unsigned long ulMask)
{
  interruptMask.masked = (ulMask & 1UL) != 0UL;
  if (interruptMask.onChange) {
    interruptMask.onChange(interruptMask.masked);
  }
}
