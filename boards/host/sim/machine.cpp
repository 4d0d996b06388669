#include "machine.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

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

Machine::Machine()
    : uart_(*this, state_.uart), systick_(*this, state_.systick), pwm_(*this, state_.pwm),
      wake_(*this, WakeFired, this)
{
}

/* ---- Deadlines ---- */

Deadline::Deadline(Machine &machine, Fire fire, void *owner)
    : machine_(machine), fire_(fire), owner_(owner), index_(machine.Register(this))
{
}

void Deadline::Arm(Cycles when)
{
  if (when < machine_.Now()) {
    Fault("a deadline was armed in the past");
  }
  Cycles &at = machine_.state_.deadlines[index_];
  machine_.Disarmed(at);
  at = when;
  machine_.Armed(when);
}

void Deadline::Disarm()
{
  Cycles &at = machine_.state_.deadlines[index_];
  machine_.Disarmed(at);
  at = NEVER;
}

size_t Machine::Register(Deadline *deadline)
{
  if (deadlineCount_ == MAX_DEADLINES) {
    Fault("too many hardware deadlines");
  }
  deadlines_[deadlineCount_] = deadline;
  return deadlineCount_++;
}

void Machine::Armed(Cycles when)
{
  if (when < earliest_) {
    earliest_ = when;
  }
  if (firing_ && (when == state_.now)) {
    armedWhileFiring_ = true;
  }
}

Cycles Machine::Earliest() const
{
  if (earliestStale_) {
    Cycles earliest = NEVER;
    for (size_t i = 0U; i < deadlineCount_; ++i) {
      earliest = std::min(earliest, state_.deadlines[i]);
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
      Cycles &at = state_.deadlines[i];
      if (at <= state_.now) {
        Disarmed(at);
        at = NEVER;
        deadlines_[i]->fire_(deadlines_[i]->owner_);
      }
    }
  } while (armedWhileFiring_);
  firing_ = false;
}

void Machine::Advance(Cycles to)
{
  if ((to < state_.now) || (to > Earliest())) {
    Fault("time was moved past a deadline");
  }
  state_.now = to;
}

void Machine::WakeAt(Cycles when)
{
  if (when < state_.now) {
    Fault("a wake-up was asked for in the past");
  }
  std::vector<Cycles> &wakes = state_.wakes;
  const auto at = std::lower_bound(wakes.begin(), wakes.end(), when);
  if ((at != wakes.end()) && (*at == when)) {
    return; /* asked for already */
  }
  wakes.insert(at, when);
  if (when < wake_.When()) {
    wake_.Arm(when);
  }
}

/* A wake-up only stops time, for the listeners' Waiting at the next wait: the next one is armed. */
void Machine::WakeFired(void *self)
{
  Machine &m = *static_cast<Machine *>(self);
  std::vector<Cycles> &wakes = m.state_.wakes;
  wakes.erase(wakes.begin(), std::upper_bound(wakes.begin(), wakes.end(), m.state_.now));
  if (!wakes.empty()) {
    m.wake_.Arm(wakes.front());
  }
}

/* ---- Exceptions ---- */

void Machine::TakePending()
{
  while ((state_.pending != 0U) && !state_.primask && !state_.inHandler && !firing_) {
    const unsigned number = static_cast<unsigned>(__builtin_ctzll(state_.pending));
    state_.pending &= ~(uint64_t{1} << number);
    if (state_.handlers[number] == nullptr) {
      Fault("an exception without a handler was taken");
    }
    ++state_.statistics.interrupts;
    state_.inHandler = true;
    state_.handlers[number]();
    /* A PendSV handler that switched tasks comes back here only when this context is resumed,
     * from another context's PendSV handler: the handler state is still the CPU's. */
    state_.inHandler = false;
  }
}

void Machine::Install(Exception exception, Handler handler)
{
  state_.handlers[static_cast<unsigned>(exception)] = handler;
}

void Machine::Raise(Exception exception)
{
  state_.pending |= Bit(exception);
  TakePending();
}

bool Machine::IsPending(Exception exception) const
{
  return (state_.pending & Bit(exception)) != 0U;
}

bool Machine::SetMask(bool masked)
{
  const bool was = state_.primask;
  state_.primask = masked;
  if (!masked) {
    TakePending();
  }
  return was;
}

void Machine::ReturnFromHandler()
{
  state_.inHandler = false;
  TakePending();
}

/* ---- Waits ---- */

void Machine::Wait()
{
  state_.waitingInIdle = false;
  OneWait();
}

void Machine::IdleWait()
{
  state_.waitingInIdle = true;
  Tell([](Listener &listener, Cycles at) { listener.Idle(at); });
  OneWait();
}

/* True when the pacer stopped short of `next`, having injected something on the way (a power
 * cycle it asked for is no such stop). */
bool Machine::Paced(Cycles next)
{
  if (pacer_ == nullptr) {
    return false;
  }
  const Cycles reached = pacer_->Pace(next);
  return (reached < next) && !powerCycleRequested_;
}

void Machine::OneWait()
{
  ++state_.statistics.waits;
  if (state_.primask) {
    state_.stopped = true;
  }
  Tell([](Listener &listener, Cycles at) { listener.Waiting(at); });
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
  state_.now = next;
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
  state_ = State{};
  earliest_ = NEVER;
  earliestStale_ = false;
  firing_ = false;
  finishStatus_ = 0;
  ++powerUps_;
  Tell([](Listener &listener, Cycles) { listener.PoweredUp(); });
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
  State state;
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
  for (size_t i = c.firstBlock; i < state_.ramUsed; ++i) {
    c.ram.emplace_back(std::make_unique<unsigned char[]>(ram_[i].bytes));
    image::CopyUnchecked(c.ram.back().get(), ram_[i].memory.get(), ram_[i].bytes);
  }
  c.state = state_;
}

void Machine::Restore()
{
  const Checkpoint &c = *checkpoint_;
  image::LoadFrom(c.image.get());
  state_ = c.state;
  earliestStale_ = true;
  firing_ = false;
  for (size_t i = c.firstBlock; i < state_.ramUsed; ++i) {
    image::CopyUnchecked(ram_[i].memory.get(), c.ram[i - c.firstBlock].get(), ram_[i].bytes);
    /* Its frames are those of the checkpoint now, whose redzones the frames poison again as they
     * are entered. */
    image::Unpoison(ram_[i].memory.get(), ram_[i].bytes);
  }
  finishStatus_ = 0;
  powerCycleRequested_ = false;
}

void Machine::EndRun(int status)
{
  finishStatus_ = status;
  powerCycleRequested_ = false;
  AbandonTo(MainFiber());
}

unsigned char *Machine::StackMemory(size_t bytes)
{
  bytes = (bytes + 15U) & ~size_t{15U};
  if (state_.ramUsed == ram_.size()) {
    ram_.push_back(Block{nullptr, 0U});
  }
  Block &block = ram_[state_.ramUsed++];
  if (block.bytes != bytes) {
    block.memory = std::make_unique<unsigned char[]>(bytes);
    block.bytes = bytes;
  }
  /* Memory a given-up context used still carries the redzones of its frames. */
  image::Unpoison(block.memory.get(), bytes);
  return block.memory.get();
}

/* ---- The outside ---- */

void Machine::SetFirmware(void (*reset)(), Probe *probe)
{
  firmwareReset_ = reset;
  probe_ = probe;
}

LineState Machine::Line() const
{
  return LineState{uart_.LineBusy(), uart_.ReceiveFull(), uart_.Transmitting(), uart_.LastSentAt(),
                   uart_.LastReceivedAt()};
}

PwmChannel Machine::Pwm(unsigned channel) const
{
  if (channel >= PWM_CHANNELS) {
    Fault("a PWM channel the board does not have");
  }
  return pwm_.Get(static_cast<Led>(channel));
}

Statistics Machine::Stats() const
{
  Statistics figures = state_.statistics;
  figures.overruns = uart_.Overruns();
  return figures;
}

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
          static_cast<unsigned long long>((theMachine != nullptr) ? theMachine->Now() : 0U), what);
  /* No exit handlers: they would run on a context's stack in the middle of the run. */
  fflush(nullptr);
  _exit(3);
}

} // namespace sim
