#include "machine.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "frontend.h"
#include "image.h"

namespace sim {

namespace {

constexpr size_t RESET_STACK_BYTES = size_t{256U} * 1024U;

constexpr uint64_t Bit(Exception exception)
{
  return uint64_t{1} << static_cast<unsigned>(exception);
}

} // namespace

Machine *theMachine = nullptr;

Machine &MakeTheMachine()
{
  if (theMachine == nullptr) {
    theMachine = new Machine;
  }
  return *theMachine;
}

Machine::Machine() : uart_(*this), systick_(*this), pwm_(*this) {}

/* ---- Deadlines ---- */

Deadline::Deadline(Fire fire) : machine_(TheMachine()), fire_(fire)
{
  machine_.Register(this);
}

Deadline::Deadline(Machine &machine, FireFor fire, void *owner)
    : machine_(machine), fireFor_(fire), owner_(owner)
{
  machine_.Register(this);
}

void Deadline::Arm(Cycles when)
{
  if (when < machine_.Now()) {
    Fault("a deadline was armed in the past");
  }
  machine_.Disarmed(when_);
  when_ = when;
  machine_.Armed(when);
}

void Deadline::Disarm()
{
  machine_.Disarmed(when_);
  when_ = NEVER;
}

bool Deadline::FireIfDue(Cycles at)
{
  if (when_ > at) {
    return false;
  }
  machine_.Disarmed(when_);
  when_ = NEVER;
  if (fireFor_ != nullptr) {
    fireFor_(owner_);
  } else {
    fire_();
  }
  return true;
}

void Machine::Register(Deadline *deadline)
{
  if (deadlineCount_ == MAX_DEADLINES) {
    Fault("too many hardware deadlines");
  }
  deadlines_[deadlineCount_++] = deadline;
}

void Machine::Armed(Cycles when)
{
  if (when < earliest_) {
    earliest_ = when;
  }
  if (firing_ && (when == now_)) {
    armedWhileFiring_ = true;
  }
}

Cycles Machine::Earliest() const
{
  if (earliestStale_) {
    Cycles earliest = NEVER;
    for (size_t i = 0U; i < deadlineCount_; ++i) {
      earliest = std::min(earliest, deadlines_[i]->When());
    }
    earliest_ = earliest;
    earliestStale_ = false;
  }
  return earliest_;
}

/* Fires every deadline due now, in the order they were made, also those armed by a firing one for
 * the same time (in a further pass). */
void Machine::FireDue()
{
  firing_ = true;
  do {
    armedWhileFiring_ = false;
    for (size_t i = 0U; i < deadlineCount_; ++i) {
      if (deadlines_[i]->When() <= now_) {
        (void)deadlines_[i]->FireIfDue(now_);
      }
    }
  } while (armedWhileFiring_);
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
  if (next == NEVER) {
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

void Machine::PowerUp()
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
  finishStatus_ = 0;
  ++powerUps_;
  for (Listener *listener : listeners_) {
    listener->PoweredUp();
  }
  resetFiber_.Create(StackMemory(RESET_STACK_BYTES), RESET_STACK_BYTES, ResetEntry);
}

int Machine::Run(void (*reset)())
{
  if (running_) {
    Fault("the machine was run from inside its own run");
  }
  resetEntry_ = reset;
  PowerUp();
  return RunFrom(resetFiber_);
}

int Machine::RunFromCheckpoint()
{
  if (running_ || !checkpoint_) {
    Fault("a run from a checkpoint without one, or from inside a run");
  }
  Restore();
  return RunFrom(*checkpointFiber_);
}

/* The run as the calling context sees it: the board runs until it hands back, for a checkpoint to
 * be taken, a power cycle or the end. */
int Machine::RunFrom(Fiber &first)
{
  running_ = true;
  SwitchTo(first);
  for (;;) {
    if (checkpointRequested_) {
      checkpointRequested_ = false;
      Capture();
      SwitchTo(*checkpointFiber_);
    } else if (powerCycleRequested_) {
      powerCycleRequested_ = false;
      PowerUp();
      SwitchTo(resetFiber_);
    } else {
      break;
    }
  }
  running_ = false;
  return finishStatus_;
}

/* ---- Checkpoints ---- */

struct Machine::Checkpoint {
  std::unique_ptr<unsigned char[]> image;
  std::vector<std::unique_ptr<unsigned char[]>> ram; /* the blocks in use from firstBlock on */
  size_t firstBlock = 0U;
  size_t ramUsed = 0U;
  Cycles now = 0U;
  Cycles deadlines[MAX_DEADLINES] = {};
  Handler handlers[EXCEPTIONS] = {};
  uint64_t pending = 0U;
  bool primask = false;
  bool inHandler = false;
  bool stopped = false;
  bool waitingInIdle = false;
  Statistics statistics{};
  Uart::State uart;
  Cycles systickPeriod = 0U;
  Pwm::State pwm{};
};

Machine::~Machine() = default;

void Machine::SaveCheckpoint()
{
  checkpointRequested_ = true;
  checkpointFiber_ = &CurrentFiber();
  SwitchTo(MainFiber()); /* the run's context takes the copy, then resumes this one */
}

void Machine::Capture()
{
  checkpoint_ = std::make_unique<Checkpoint>();
  Checkpoint &c = *checkpoint_;
  c.image = std::make_unique<unsigned char[]>(image::Bytes());
  image::SaveTo(c.image.get());
  /* Block 0 is the reset context's stack, given up once the scheduler runs: kept only when the
   * checkpoint was saved from the reset context itself. */
  c.firstBlock = (checkpointFiber_ == &resetFiber_) ? 0U : 1U;
  c.ramUsed = ramUsed_;
  for (size_t i = c.firstBlock; i < ramUsed_; ++i) {
    c.ram.emplace_back(std::make_unique<unsigned char[]>(ram_[i].bytes));
    image::CopyUnchecked(c.ram.back().get(), ram_[i].memory.get(), ram_[i].bytes);
  }
  c.now = now_;
  for (size_t i = 0U; i < deadlineCount_; ++i) {
    c.deadlines[i] = deadlines_[i]->When();
  }
  std::copy(std::begin(handlers_), std::end(handlers_), std::begin(c.handlers));
  c.pending = pending_;
  c.primask = primask_;
  c.inHandler = inHandler_;
  c.stopped = stopped_;
  c.waitingInIdle = waitingInIdle_;
  c.statistics = statistics_;
  uart_.Save(c.uart);
  c.systickPeriod = systick_.Period();
  pwm_.Save(c.pwm);
}

void Machine::Restore()
{
  const Checkpoint &c = *checkpoint_;
  image::LoadFrom(c.image.get());
  ramUsed_ = c.ramUsed;
  for (size_t i = c.firstBlock; i < ramUsed_; ++i) {
    image::CopyUnchecked(ram_[i].memory.get(), c.ram[i - c.firstBlock].get(), ram_[i].bytes);
    /* Its frames are those of the checkpoint now, whose redzones the frames poison again as they
     * are entered. */
    image::Unpoison(ram_[i].memory.get(), ram_[i].bytes);
  }
  now_ = c.now;
  for (size_t i = 0U; i < deadlineCount_; ++i) {
    if (c.deadlines[i] == NEVER) {
      deadlines_[i]->Disarm();
    } else {
      deadlines_[i]->Arm(c.deadlines[i]);
    }
  }
  std::copy(std::begin(c.handlers), std::end(c.handlers), std::begin(handlers_));
  pending_ = c.pending;
  primask_ = c.primask;
  inHandler_ = c.inHandler;
  firing_ = false;
  stopped_ = c.stopped;
  waitingInIdle_ = c.waitingInIdle;
  statistics_ = c.statistics;
  uart_.Load(c.uart);
  systick_.LoadPeriod(c.systickPeriod);
  pwm_.Load(c.pwm);
  finishStatus_ = 0;
  powerCycleRequested_ = false;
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
    block.memory = std::make_unique<unsigned char[]>(bytes);
    block.bytes = bytes;
  }
  /* Memory a given-up context used still carries the redzones of its frames. */
  image::Unpoison(block.memory.get(), bytes);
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
  fprintf(stderr, "corvane-sim: board fault at cycle %llu: %s\n",
          static_cast<unsigned long long>(TheMachine().Now()), what);
  /* No exit handlers: they would run on a context's stack in the middle of the run. */
  fflush(nullptr);
  _exit(3);
}

} // namespace sim
