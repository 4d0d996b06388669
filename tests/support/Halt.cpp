/*
 * Ends a test where the firmware would halt: by an exception if haltThrows is set, else by a
 * message and abort().
 */
#include <cstdio>
#include <cstdlib>

#include "FakeKernel.h"

namespace fakekernel {

bool haltThrows = false;

} /* namespace fakekernel */

void FRTOS1_Halt(void)
{
  if (fakekernel::haltThrows) {
    throw fakekernel::Halted{};
  }
  std::fprintf(stderr, "the firmware stopped (FRTOS1_Halt)\n");
  std::abort();
}
