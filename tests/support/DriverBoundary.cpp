/*
 * Returns the state around a driver to its start between tests.
 */
#include "FakeKernel.h"
#include "PE_LDD.h"

namespace fakekernel {

void Reset()
{
  ResetHeap();
  ResetCritical();
  ResetEvents();
  for (auto &entry : PE_LDD_DeviceDataList) {
    entry = nullptr;
  }
}

} /* namespace fakekernel */
