/*
 * Keeps signals as flags that the run polls. CatchSignals must come first: it fills `handled`, the
 * set that BlockSignals and AwaitReadable block, and `waitMask`, the mask for waits. A signal that
 * arrives while blocked stays pending until a wait lets it through.
 */
#include "signals.h"

#include <poll.h>

#include <initializer_list>

namespace outside {

namespace {

volatile sig_atomic_t caught = 0;
volatile sig_atomic_t powerCycles = 0;
sigset_t handled; /* the signals above */
sigset_t waitMask;

void OnEnd(int number)
{
  caught = number;
}

void OnPowerCycle(int)
{
  powerCycles = 1;
}

} // namespace

void CatchSignals()
{
  struct sigaction action {};
  (void)sigemptyset(&action.sa_mask);
  action.sa_handler = OnEnd; /* no SA_RESTART: a blocking call returns with EINTR */
  (void)sigemptyset(&handled);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    (void)sigaction(number, &action, nullptr);
    (void)sigaddset(&handled, number);
  }
  action.sa_handler = OnPowerCycle;
  (void)sigaction(SIGUSR1, &action, nullptr);
  (void)sigaddset(&handled, SIGUSR1);
  (void)signal(SIGPIPE, SIG_IGN);
  (void)sigprocmask(SIG_BLOCK, nullptr, &waitMask);
  // Taken out one by one, so that waits admit these signals even if the process started with them
  // blocked.
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
    (void)sigdelset(&waitMask, number);
  }
}

void BlockSignals()
{
  (void)sigprocmask(SIG_BLOCK, &handled, nullptr);
}

int CaughtSignal()
{
  return caught;
}

bool TakePowerCycleRequest()
{
  if (powerCycles == 0) {
    return false;
  }
  powerCycles = 0;
  return true;
}

const sigset_t &WaitMask()
{
  return waitMask;
}

bool AwaitReadable(int fd)
{
  sigset_t before;
  (void)sigprocmask(SIG_BLOCK, &handled, &before); /* no signal between the check and the wait */
  pollfd wanted{fd, POLLIN, 0};
  bool readable = false;
  while (!readable && (caught == 0)) {
    // A SIGUSR1 also interrupts ppoll, but leaves `caught` at 0, so the loop waits again.
    readable = ppoll(&wanted, 1U, nullptr, &waitMask) > 0;
  }
  (void)sigprocmask(SIG_SETMASK, &before, nullptr);
  return readable;
}

} // namespace outside
