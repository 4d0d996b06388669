/* What the KL25Z drivers take from the kernel and give to their users, faked for the host tests:
 * the RTOS heap, the critical section, and the serial driver's events. */
#ifndef FAKEKERNEL_H_
#define FAKEKERNEL_H_

#include <stddef.h>

#include <functional>
#include <vector>

#include "PE_Types.h"

namespace fakekernel {

/* Frees what the drivers allocated, clears PE_LDD_DeviceDataList, the events and the nesting. */
void Reset();

/* Depth of vPortEnterCritical; the fake chip records it with each access once Reset has run. */
unsigned Nesting();

/* The sizes the drivers asked pvPortMalloc for, in order. */
const std::vector<size_t> &Allocations();

struct SerialEvents {
  std::vector<LDD_TUserData *> received; /* UserDataPtr of each AS1_OnBlockReceived */
  std::vector<LDD_TUserData *> sent;     /* UserDataPtr of each AS1_OnBlockSent */
  std::function<void()> onReceived;      /* run inside AS1_OnBlockReceived, when set */
};
SerialEvents &Events();

} // namespace fakekernel

#endif /* FAKEKERNEL_H_ */
