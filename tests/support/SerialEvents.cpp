/*
 * Records the serial driver's callbacks: each keeps its user data in a list of its own and adds a
 * letter to one shared string, so a block received and then sent reads "rs".
 */
#include "AS1.h"
#include "FakeKernel.h"

namespace fakekernel {

namespace {
SerialEvents events;
}

SerialEvents &Events()
{
  return events;
}

void ResetEvents()
{
  events = SerialEvents{};
}

} /* namespace fakekernel */

void AS1_OnBlockReceived(LDD_TUserData *UserDataPtr)
{
  fakekernel::Events().received.push_back(UserDataPtr);
  fakekernel::Events().order += 'r';
  // The hook runs last and so finds this event already recorded.
  if (fakekernel::Events().onReceived) {
    fakekernel::Events().onReceived();
  }
}

void AS1_OnBlockSent(LDD_TUserData *UserDataPtr)
{
  fakekernel::Events().sent.push_back(UserDataPtr);
  fakekernel::Events().order += 's';
  if (fakekernel::Events().onSent) {
    fakekernel::Events().onSent();
  }
}

void AS1_OnError(LDD_TUserData *UserDataPtr)
{
  fakekernel::Events().errors.push_back(UserDataPtr);
  fakekernel::Events().order += 'e';
}
