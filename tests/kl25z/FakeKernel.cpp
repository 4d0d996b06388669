/* The kernel and event fakes of the KL25Z driver tests. */
#include "FakeKernel.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "AS1.h"
#include "FakeChip.h"
#include "FreeRTOS.h"
#include "PE_LDD.h"

namespace fakekernel {

namespace {

struct FreeDeleter {
  void operator()(void *p) const { free(p); }
};

std::vector<std::unique_ptr<void, FreeDeleter>> blocks;
std::vector<size_t> sizes;
unsigned nesting = 0U;
SerialEvents events;

} // namespace

void Reset()
{
  blocks.clear();
  sizes.clear();
  nesting = 0U;
  events = SerialEvents{};
  for (auto &entry : PE_LDD_DeviceDataList) {
    entry = nullptr;
  }
  fakechip::SetCriticalProbe([] { return nesting > 0U; });
}

unsigned Nesting()
{
  return nesting;
}

const std::vector<size_t> &Allocations()
{
  return sizes;
}

SerialEvents &Events()
{
  return events;
}

} // namespace fakekernel

using namespace fakekernel;

void *pvPortMalloc(size_t xWantedSize)
{
  sizes.push_back(xWantedSize);
  /* Filled with a pattern, as a reused heap block would be: a driver must set its record up. */
  void *const p = malloc(xWantedSize);
  memset(p, 0xA5, xWantedSize);
  blocks.emplace_back(p);
  return p;
}

void vPortEnterCritical(void)
{
  ++nesting;
}

void vPortExitCritical(void)
{
  --nesting;
}

void AS1_OnBlockReceived(LDD_TUserData *UserDataPtr)
{
  events.received.push_back(UserDataPtr);
  if (events.onReceived) {
    events.onReceived();
  }
}

void AS1_OnBlockSent(LDD_TUserData *UserDataPtr)
{
  events.sent.push_back(UserDataPtr);
}
