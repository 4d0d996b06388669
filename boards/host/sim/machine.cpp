#include "machine.h"

#include <stdio.h>
#include <stdlib.h>

#include "fiber.h"

namespace sim {

namespace {

constexpr size_t kMaxDeadlines = 8U;
constexpr unsigned kExceptions = 64U; /* numbers up to 16 + 47, the NVIC's reach on the M0+ */
constexpr size_t kResetStackBytes = size_t{1024U} * 1024U;

Cycles now = 0U;

Deadline *deadlines[kMaxDeadlines];
size_t deadlineCount = 0U;

Handler handlers[kExceptions];
uint64_t pending = 0U; /* bit n: exception n pending */
bool primask = false;
bool inHandler = false;
bool firing = false; /* a wait is firing deadlines: raised interrupts wait for its end */
bool stopped = false;

Observer observer = nullptr;
Pacer pacer = nullptr;

Statistics statistics{};

/* The reset context: start-up code and, on the board, the main stack. Kept for the whole process
 * and never freed, so that nothing on it counts as leaked and an exit from it keeps it. */
Fiber resetFiber;
unsigned char *resetStack = nullptr;
void (*resetEntry)() = nullptr;
int finishStatus = 0;

constexpr uint64_t Bit(Exception exception)
{
  return uint64_t{1} << static_cast<unsigned>(exception);
}

void TakePending()
{
  while ((pending != 0U) && !primask && !inHandler && !firing) {
    const unsigned number = static_cast<unsigned>(__builtin_ctzll(pending));
    pending &= ~(uint64_t{1} << number);
    if (handlers[number] == nullptr) {
      Fault("an exception without a handler was taken");
    }
    ++statistics.interrupts;
    inHandler = true;
    handlers[number]();
    /* A PendSV handler that switched tasks comes back here only when this context is resumed,
     * from another context's PendSV handler: the handler state is still the CPU's. */
    inHandler = false;
  }
}

Cycles Earliest()
{
  Cycles earliest = kNever;
  for (size_t i = 0U; i < deadlineCount; ++i) {
    if (deadlines[i]->When() < earliest) {
      earliest = deadlines[i]->When();
    }
  }
  return earliest;
}

void ResetEntry()
{
  FiberEntered();
  resetEntry();
  Fault("the firmware's main returned");
}

/* Fires every deadline due now, also those armed by a firing one for the same time. */
void FireDue()
{
  firing = true;
  bool fired = true;
  while (fired) {
    fired = false;
    for (size_t i = 0U; i < deadlineCount; ++i) {
      fired = deadlines[i]->FireIfDue(now) || fired;
    }
  }
  firing = false;
}

} // namespace

Cycles Now()
{
  return now;
}

Deadline::Deadline(Fire fire) : fire_(fire)
{
  if (deadlineCount == kMaxDeadlines) {
    Fault("too many hardware deadlines");
  }
  deadlines[deadlineCount++] = this;
}

bool Deadline::FireIfDue(Cycles at)
{
  if (when_ > at) {
    return false;
  }
  when_ = kNever;
  fire_();
  return true;
}

void Deadline::Arm(Cycles when)
{
  if (when < now) {
    Fault("a deadline was armed in the past");
  }
  when_ = when;
}

void Install(Exception exception, Handler handler)
{
  handlers[static_cast<unsigned>(exception)] = handler;
}

void Raise(Exception exception)
{
  pending |= Bit(exception);
  TakePending();
}

bool IsPending(Exception exception)
{
  return (pending & Bit(exception)) != 0U;
}

bool AnyPending()
{
  return pending != 0U;
}

bool Masked()
{
  return primask;
}

bool SetMask(bool masked)
{
  const bool was = primask;
  primask = masked;
  if (!masked) {
    TakePending();
  }
  return was;
}

bool InHandler()
{
  return inHandler;
}

void BeginHandler()
{
  inHandler = true;
}

void ReturnFromHandler()
{
  inHandler = false;
  TakePending();
}

void Wait()
{
  ++statistics.waits;
  if (primask) {
    stopped = true;
  }
  if (observer != nullptr) {
    observer();
  }
  const Cycles next = Earliest();
  if (pacer != nullptr) {
    if (pacer(next) < next) {
      return; /* something came from outside on the way: the caller's loop decides again */
    }
  }
  if (next == kNever) {
    Fault("the CPU waits for an event that can never come");
  }
  now = next;
  FireDue();
  TakePending();
}

bool Stopped()
{
  return stopped;
}

void SetObserver(Observer newObserver)
{
  observer = newObserver;
}

void SetPacer(Pacer newPacer)
{
  pacer = newPacer;
}

void Advance(Cycles to)
{
  if ((to < now) || (to > Earliest())) {
    Fault("time was moved past a deadline");
  }
  now = to;
}

int Run(void (*reset)())
{
  resetEntry = reset;
  resetStack = new unsigned char[kResetStackBytes];
  resetFiber.Create(resetStack, kResetStackBytes, ResetEntry);
  SwitchTo(resetFiber);
  return finishStatus;
}

void Finish(int status)
{
  finishStatus = status;
  AbandonTo(MainFiber());
}

void Fault(const char *what)
{
  fflush(stdout);
  fprintf(stderr, "corvane-sim: board fault at cycle %llu: %s\n", static_cast<unsigned long long>(now), what);
  exit(3);
}

const Statistics &Stats()
{
  return statistics;
}

} // namespace sim
