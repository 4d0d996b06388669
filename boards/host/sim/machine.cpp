#include "machine.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "frontend.h"
#include "image.h"

#if defined(__SANITIZE_ADDRESS__)
#define SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ASAN 1
#endif
#endif
#ifdef SIM_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace sim {

namespace {

constexpr size_t kResetStackBytes = size_t{256U} * 1024U;

constexpr uint64_t Bit(Exception exception)
{
  return uint64_t{1} << static_cast<unsigned>(exception);
}

} // namespace

Machine &TheMachine()
{
  /* Never destroyed: an exit from inside the run must not free the stack it runs on. */
  static Machine *const machine = new Machine;
  return *machine;
}

Machine::Machine() : uart_(*this), systick_(*this), pwm_(*this) {}

/* ---- Deadlines ---- */

Deadline::Deadline(Fire fire) : machine_(TheMachine()), fire_(fire)
{
  machine_.Register(this);
}

Deadline::Deadline(Machine &machine, FireFor fire, void *owner) : machine_(machine), fireFor_(fire), owner_(owner)
{
  machine_.Register(this);
}

void Deadline::Arm(Cycles when)
{
  if (when < machine_.Now()) {
    Fault("a deadline was armed in the past");
  }
  when_ = when;
}

bool Deadline::FireIfDue(Cycles at)
{
  if (when_ > at) {
    return false;
  }
  when_ = kNever;
  if (fireFor_ != nullptr) {
    fireFor_(owner_);
  } else {
    fire_();
  }
  return true;
}

void Machine::Register(Deadline *deadline)
{
  if (deadlineCount_ == kMaxDeadlines) {
    Fault("too many hardware deadlines");
  }
  deadlines_[deadlineCount_++] = deadline;
}

Cycles Machine::Earliest() const
{
  Cycles earliest = kNever;
  for (size_t i = 0U; i < deadlineCount_; ++i) {
    earliest = std::min(earliest, deadlines_[i]->When());
  }
  return earliest;
}

/* Fires every deadline due now, also those armed by a firing one for the same time. */
void Machine::FireDue()
{
  firing_ = true;
  bool fired = true;
  while (fired) {
    fired = false;
    for (size_t i = 0U; i < deadlineCount_; ++i) {
      fired = deadlines_[i]->FireIfDue(now_) || fired;
    }
  }
  firing_ = false;
}

void Machine::Advance(Cycles to)
{
  if ((to < now_) || (to > Earliest())) {
    Fault("time was moved past a deadline");
  }
  now_ = to;
}

/* ---- Exceptions ---- */

void Machine::TakePending()
{
  while ((pending_ != 0U) && !primask_ && !inHandler_ && !firing_) {
    const unsigned number = static_cast<unsigned>(__builtin_ctzll(pending_));
    pending_ &= ~(uint64_t{1} << number);
    if (handlers_[number] == nullptr) {
      Fault("an exception without a handler was taken");
    }
    ++statistics_.interrupts;
    inHandler_ = true;
    handlers_[number]();
    /* A PendSV handler that switched tasks comes back here only when this context is resumed,
     * from another context's PendSV handler: the handler state is still the CPU's. */
    inHandler_ = false;
  }
}

void Machine::Install(Exception exception, Handler handler)
{
  handlers_[static_cast<unsigned>(exception)] = handler;
}

void Machine::Raise(Exception exception)
{
  pending_ |= Bit(exception);
  TakePending();
}

bool Machine::IsPending(Exception exception) const
{
  return (pending_ & Bit(exception)) != 0U;
}

bool Machine::SetMask(bool masked)
{
  const bool was = primask_;
  primask_ = masked;
  if (!masked) {
    TakePending();
  }
  return was;
}

void Machine::ReturnFromHandler()
{
  inHandler_ = false;
  TakePending();
}

/* ---- Waits ---- */

void Machine::Wait()
{
  waitingInIdle_ = false;
  OneWait();
}

void Machine::IdleWait()
{
  waitingInIdle_ = true;
  if (idleObserver_ != nullptr) {
    idleObserver_();
  }
  OneWait();
}

/* True when the pacer stopped short of `next`, having injected something on the way (a power
 * cycle it asked for is no such stop). */
bool Machine::Paced(Cycles next)
{
  if (pacer_ == nullptr) {
    return false;
  }
  const Cycles reached = pacer_(next);
  return (reached < next) && !powerCycleRequested_;
}

void Machine::OneWait()
{
  ++statistics_.waits;
  if (primask_) {
    stopped_ = true;
  }
  if (observer_ != nullptr) {
    observer_();
  }
  const Cycles next = Earliest();
  if (!PowerCycleRequested() && Paced(next)) {
    return; /* something came from outside on the way: the caller's loop decides again */
  }
  if (PowerCycleRequested()) {
    /* Power off: the CPU's contexts are given up where they are, as a reset gives them up. */
    AbandonTo(MainFiber());
  }
  if (next == kNever) {
    Fault("the CPU waits for an event that can never come");
  }
  now_ = next;
  FireDue();
  TakePending();
}

/* ---- Power ---- */

void Machine::ResetEntry()
{
  FiberEntered();
  Machine &machine = TheMachine();
  machine.resetEntry_();
  Fault("the firmware's main returned");
}

void Machine::PowerUp(void (*reset)())
{
  image::Restore();
  now_ = 0U;
  std::fill(std::begin(handlers_), std::end(handlers_), nullptr);
  pending_ = 0U;
  primask_ = false;
  inHandler_ = false;
  firing_ = false;
  stopped_ = false;
  waitingInIdle_ = false;
  statistics_ = Statistics{};
  uart_.Reset();
  systick_.Reset();
  pwm_.Reset();
  ramUsed_ = 0U;
  resetEntry_ = reset;
  finishStatus_ = 0;
  ++powerUps_;
  for (Listener *listener : listeners_) {
    listener->PoweredUp();
  }
  resetFiber_.Create(StackMemory(kResetStackBytes), kResetStackBytes, ResetEntry);
}

int Machine::Run(void (*reset)())
{
  if (running_) {
    Fault("the machine was run from inside its own run");
  }
  running_ = true;
  do {
    powerCycleRequested_ = false;
    PowerUp(reset);
    SwitchTo(resetFiber_);
  } while (powerCycleRequested_);
  running_ = false;
  return finishStatus_;
}

void Machine::Finish(int status)
{
  finishStatus_ = status;
  powerCycleRequested_ = false;
  AbandonTo(MainFiber());
}

unsigned char *Machine::StackMemory(size_t bytes)
{
  bytes = (bytes + 15U) & ~size_t{15U};
  if (ramUsed_ == ram_.size()) {
    ram_.push_back(Block{nullptr, 0U});
  }
  Block &block = ram_[ramUsed_++];
  if (block.bytes != bytes) {
    block.memory.reset(new unsigned char[bytes]);
    block.bytes = bytes;
  }
#ifdef SIM_ASAN
  /* Memory a given-up context used still carries the redzones of its frames. */
  ASAN_UNPOISON_MEMORY_REGION(block.memory.get(), bytes);
#endif
  return block.memory.get();
}

/* ---- The outside ---- */

void Machine::AddListener(Listener *listener)
{
  listeners_.push_back(listener);
}

void Machine::RemoveListener(Listener *listener)
{
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Fault(const char *what)
{
  fprintf(stderr, "corvane-sim: board fault at cycle %llu: %s\n", static_cast<unsigned long long>(TheMachine().Now()),
          what);
  /* No exit handlers: they would run on a context's stack in the middle of the run. */
  fflush(nullptr);
  _exit(3);
}

} // namespace sim
