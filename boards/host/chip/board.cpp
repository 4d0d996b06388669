#include "board.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "chip/peripherals.h"
#include "core.h"
#include "image.h"

namespace chip {
namespace {

/* The face counts 48 MHz cycles: 62500 / 3 picoseconds each. */
constexpr Picoseconds PS_NUM = 62500U, PS_DEN = 3U;
/* A deadline in cycles: the first cycle not before it. */
::sim::Cycles CyclesUp(Picoseconds t)
{
  return t == NEVER ? ::sim::NEVER : (t * PS_DEN + PS_NUM - 1U) / PS_NUM;
}
::sim::Cycles CyclesOf(Picoseconds t)
{
  return t == NEVER ? ::sim::NEVER : t * PS_DEN / PS_NUM;
}
Picoseconds PsOf(::sim::Cycles c)
{
  return c == ::sim::NEVER ? NEVER : (c * PS_NUM + PS_DEN - 1U) / PS_DEN;
}

/* The board's status when the chip halts (the simulated board's fault status). */
constexpr int HALTED_STATUS = 3;
constexpr size_t MAX_LISTENERS = 16U;
/* The idle task's wait, whose WFI is the idle wait the face tells of. */
constexpr const char *IDLE_WAIT = "vPortIdleWait";

class Board final : public ::sim::Board, private Listener {
public:
  Board() : peripherals_(core_), models_(peripherals_)
  {
    core_.Attach(&models_);
    peripherals_.SetListener(this);
  }
  bool Load(const std::string &path, std::string &error)
  {
    if (!image_.Load(path, error)) {
      return false;
    }
    core_.Load(image_);
    /* The idle wait's code, found once: the waits are many. */
    idleWait_ = 0U;
    idleWaitSize_ = 0U;
    if (image_.Find(IDLE_WAIT, idleWait_)) {
      while (image_.InFunction(idleWait_ + idleWaitSize_, IDLE_WAIT)) {
        idleWaitSize_ += 2U;
      }
    }
    return true;
  }

  int Run() override;
  void RequestPowerCycle() override { powerCycle_ = true; }
  bool PowerCycleRequested() const override { return powerCycle_; }

  ::sim::Cycles Now() const override { return telling_ ? tellAt_ : std::max(CyclesOf(core_.Now()), shown_); }
  void WakeAt(::sim::Cycles when) override
  {
    wakes_.insert(std::upper_bound(wakes_.begin(), wakes_.end(), when), when);
  }
  void Advance(::sim::Cycles to) override { advanceTo_ = std::max(advanceTo_, to); }
  void SetPacer(::sim::Pacer *pacer) override { pacer_ = pacer; }
  void AddListener(::sim::Listener *listener) override
  {
    if (listeners_.size() == MAX_LISTENERS) {
      (void)fprintf(stderr, "corvane-sim: more than %zu listeners on the simulated KL25Z\n", MAX_LISTENERS);
      abort();
    }
    listeners_.push_back(listener);
  }
  void RemoveListener(::sim::Listener *listener) override
  {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  }

  void Inject(const uint8_t *bytes, size_t size) override
  {
    SleepTo(advanceTo_);
    peripherals_.Inject(bytes, size);
    injected_ += size;
  }
  ::sim::LineState Line() const override
  {
    const Uart0 &uart = peripherals_.Uart0Model();
    return {injected_ > received_, uart.ReceiveFull(), uart.Transmitting(), lastSent_, lastArrived_};
  }

  bool Stopped() const override { return stopped_; }
  bool Asleep() const override { return asleep_; }
  ::sim::PwmChannel Pwm(unsigned channel) const override;
  ::sim::Statistics Stats() const override { return {waits_, core_.Exceptions(), 0U, overruns_}; }

protected:
  void EndRun(int status) override
  {
    status_ = status;
    _longjmp(end_, 1);
  }

private:
  struct Event {
    enum Kind { SENT, RECEIVED, PWM } kind;
    uint8_t byte;
    unsigned channel;
    uint16_t compare;
    ::sim::Cycles at;
  };
  /* chip::Listener: kept until the run is back out of the core, then told in order. */
  void Sent(const LineByte &byte) override { Queue({Event::SENT, byte.data, 0U, 0U, CyclesOf(byte.at)}); }
  void Received(const LineByte &byte) override
  {
    if ((byte.errors & LINE_OR) != 0U) {
      ++overruns_;
    }
    Queue({Event::RECEIVED, byte.data, 0U, 0U, CyclesOf(byte.at)});
  }
  void PwmChanged(unsigned led, uint16_t compare, Picoseconds at) override
  {
    Queue({Event::PWM, 0U, led, compare, CyclesOf(at)});
  }
  void Queue(const Event &event)
  {
    events_.push_back(event);
    core_.Break();
  }

  /* Tells every listener, from a copy of the list (one may remove itself), on the stack: Finish
   * leaves from inside a listener without unwinding. */
  template <class F> void Tell(::sim::Cycles at, F tell)
  {
    telling_ = true;
    tellAt_ = std::max(at, shown_);
    shown_ = tellAt_;
    ::sim::Listener *listeners[MAX_LISTENERS];
    const size_t count = std::min(listeners_.size(), MAX_LISTENERS);
    std::copy(listeners_.begin(), listeners_.begin() + static_cast<long>(count), listeners);
    for (size_t i = 0U; i < count; ++i) {
      tell(*listeners[i], tellAt_);
    }
    telling_ = false;
  }
  void TellEvents();
  void PowerUp();
  void Sleep();
  void Execute();
  void SleepTo(::sim::Cycles to);
  void Halted();
  /* A wait of the CPU (WFI: `cpuWaits`; the idle task's: `idle`), or a pause of a busy CPU. */
  void Wait(bool cpuWaits, bool idle);
  ::sim::Cycles NextWake() const { return wakes_.empty() ? ::sim::NEVER : wakes_.front(); }
  void DropWakes()
  {
    const ::sim::Cycles now = Now();
    wakes_.erase(wakes_.begin(), std::upper_bound(wakes_.begin(), wakes_.end(), now));
  }

  Image image_;
  Core core_;
  Peripherals peripherals_;
  ModelsOf<Peripherals> models_;
  std::vector<::sim::Listener *> listeners_;
  ::sim::Pacer *pacer_ = nullptr;
  std::vector<::sim::Cycles> wakes_;
  std::deque<Event> events_;
  uint32_t idleWait_ = 0U, idleWaitSize_ = 0U;
  jmp_buf end_{};
  int status_ = 0;
  bool powerCycle_ = false, telling_ = false, stopped_ = false, asleep_ = false;
  ::sim::Cycles tellAt_ = 0U, shown_ = 0U, advanceTo_ = 0U;
  ::sim::Cycles lastSent_ = 0U, lastArrived_ = 0U;
  uint64_t injected_ = 0U, received_ = 0U, waits_ = 0U, overruns_ = 0U;
  struct Compare {
    uint16_t value = 0U;
    ::sim::Cycles changedAt = 0U;
    bool known = false;
  } compare_[::sim::PWM_CHANNELS];
};

::sim::PwmChannel Board::Pwm(unsigned channel) const
{
  const Compare &c = compare_[channel];
  const bool running = c.known && peripherals_.PwmRunning(channel);
  const ::sim::Cycles started = running ? CyclesOf(peripherals_.PwmPeriodStart(channel, core_.Now())) : 0U;
  return {running, c.value, c.changedAt, started};
}

void Board::TellEvents()
{
  while (!events_.empty()) {
    const Event e = events_.front();
    events_.pop_front();
    switch (e.kind) {
    case Event::SENT:
      lastSent_ = e.at;
      Tell(e.at, [&](::sim::Listener &l, ::sim::Cycles at) { l.Sent(e.byte, at); });
      break;
    case Event::RECEIVED:
      ++received_;
      lastArrived_ = e.at;
      Tell(e.at, [&](::sim::Listener &l, ::sim::Cycles at) { l.Received(e.byte, at); });
      break;
    case Event::PWM:
      if (e.channel < ::sim::PWM_CHANNELS) {
        compare_[e.channel] = Compare{e.compare, e.at, true};
        Tell(e.at, [&](::sim::Listener &l, ::sim::Cycles at) { l.PwmChanged(e.channel, e.compare, at); });
      }
      break;
    }
  }
}

void Board::PowerUp()
{
  powerCycle_ = false;
  wakes_.clear();
  events_.clear();
  shown_ = advanceTo_ = lastSent_ = lastArrived_ = 0U;
  injected_ = received_ = waits_ = overruns_ = 0U;
  stopped_ = asleep_ = false;
  for (Compare &c : compare_) {
    c = Compare{};
  }
  core_.PowerOn();
  events_.clear(); /* the reset's own compare changes are the power-up's state */
  Tell(0U, [](::sim::Listener &l, ::sim::Cycles) { l.PoweredUp(); });
}

/* Lets the chip's time move on to `to` while the CPU sleeps (an injection after the pacer's Advance). */
void Board::SleepTo(::sim::Cycles to)
{
  if (to > Now() && core_.Sleeping()) {
    (void)core_.Run(PsOf(to));
    TellEvents();
  }
}

void Board::Halted()
{
  (void)fprintf(stderr, "corvane-sim: the simulated KL25Z stopped: %s\n", core_.Report().c_str());
  Finish(HALTED_STATUS);
}

/* The outside acts; then, while the CPU sleeps, time jumps to the next event (paced). */
void Board::Wait(bool cpuWaits, bool idle)
{
  ++waits_;
  asleep_ = idle;
  stopped_ = cpuWaits && core_.InterruptsMasked();
  if (idle) {
    Tell(Now(), [](::sim::Listener &l, ::sim::Cycles at) { l.Idle(at); });
  }
  Tell(Now(), [](::sim::Listener &l, ::sim::Cycles at) { l.Waiting(at); });
}

/* The CPU asleep: the pacer sees the time jump to the next event; a wake-up asked for is a wait. */
void Board::Sleep()
{
  const ::sim::Cycles next = std::min(CyclesUp(core_.NextEvent()), NextWake());
  advanceTo_ = Now();
  ::sim::Cycles to = pacer_ != nullptr ? pacer_->Pace(next) : next;
  if (powerCycle_) {
    return;
  }
  to = std::max(to, advanceTo_);
  if (to == ::sim::NEVER) {
    (void)fprintf(stderr, "corvane-sim: the simulated KL25Z sleeps with nothing to wake it\n");
    Finish(HALTED_STATUS);
  }
  const Outcome outcome = core_.Run(PsOf(to));
  TellEvents();
  if (outcome == Outcome::HALTED) {
    Halted();
  }
  if (outcome == Outcome::REACHED && to == NextWake()) {
    Wait(true, asleep_);
  }
}

/* The CPU running: a wait at its sleep, and one at least every millisecond and at each wake-up. */
void Board::Execute()
{
  const ::sim::Cycles horizon = std::min(Now() + ::sim::Milliseconds(1), NextWake());
  const Outcome outcome = core_.Run(PsOf(horizon));
  TellEvents();
  if (outcome == Outcome::HALTED) {
    Halted();
  }
  if (outcome == Outcome::WAITING) {
    Wait(true, core_.Pc() - 2U - idleWait_ < idleWaitSize_);
  } else if (Now() >= horizon) {
    Wait(false, false);
  }
}

int Board::Run()
{
  if (_setjmp(end_) != 0) {
    return status_;
  }
  PowerUp();
  for (;;) {
    if (powerCycle_) {
      PowerUp();
    }
    DropWakes();
    if (core_.Sleeping()) {
      Sleep();
    } else {
      Execute();
    }
  }
}

} // namespace

::sim::Board *ChipBoard(const std::string &path, std::string &error)
{
  static std::unique_ptr<Board> board;
  if (!board) {
    board = std::make_unique<Board>();
  }
  return board->Load(path, error) ? board.get() : nullptr;
}

} // namespace chip
