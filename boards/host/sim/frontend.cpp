/*
 * Paces the machine's virtual time to the host's monotonic clock and puts typed bytes on UART0's
 * line. The machine passes its next deadline to Pace, which polls the front end until the wall
 * clock reaches that deadline or an event ends the wait early. Cycles and nanoseconds are
 * converted from a shared anchor, one moment in both times, retaken when the speed changes, a
 * pause ends or the board powers up.
 */
#include "frontend.h"

#include <time.h>

#include <algorithm>

#include "machine.h"

namespace sim {

namespace {

constexpr long long FAST_POLL_NS = 10LL * 1000LL * 1000LL; /* as fast as possible: poll every 10 ms */
constexpr double NS_PER_CYCLE = 1e9 / static_cast<double>(CORE_HZ);

WallClock *pacing = nullptr;

Cycles PaceTrampoline(Cycles next)
{
  return pacing->Pace(next);
}

long long WallNs()
{
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

} // namespace

void Inject(const uint8_t *bytes, size_t size)
{
  TheMachine().Uart0().Send(bytes, size);
}

void Inject(const std::string &bytes)
{
  Inject(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

bool PinLow(unsigned channel, Cycles at)
{
  if (channel >= pwm::LEDS) {
    return false;
  }
  const pwm::Channel &c = TheMachine().PwmChannels().Get(static_cast<pwm::Led>(channel));
  // Checked first because the unsigned subtraction below would wrap for a time before the start.
  if (!c.running || (at < c.startedAt)) {
    return false;
  }
  const Cycles count = ((at - c.startedAt) % pwm::PERIOD_CYCLES) / pwm::CYCLES_PER_COUNT;
  return count < c.compare;
}

WallClock::WallClock(Poll poll, void *context) : poll_(poll), context_(context)
{
  pacing = this;
  Machine &machine = TheMachine();
  machine.SetPacer(PaceTrampoline);
  machine.AddListener(this);
  Restart();
}

WallClock::~WallClock()
{
  Machine &machine = TheMachine();
  machine.RemoveListener(this);
  // A clock made later has taken over as pacer and must keep its hook.
  if (pacing == this) {
    machine.SetPacer(nullptr);
    pacing = nullptr;
  }
}

void WallClock::Restart()
{
  anchorCycles_ = TheMachine().Now();
  anchorNs_ = WallNs();
}

void WallClock::SetSpeed(double factor)
{
  factor_ = (factor > 0.0) ? factor : AS_FAST_AS_POSSIBLE;
  Restart();
}

void WallClock::Pause()
{
  paused_ = true;
}

void WallClock::Resume()
{
  // Without a new anchor the paused wall time would count as elapsed; resuming a running clock
  // changes nothing.
  if (paused_) {
    paused_ = false;
    Restart();
  }
}

/* The virtual time the wall clock has reached, within [now, next]. */
Cycles WallClock::VirtualNow(Cycles next) const
{
  const Cycles now = TheMachine().Now();
  if (paused_ || (factor_ == AS_FAST_AS_POSSIBLE)) {
    return now;
  }
  // At 48 MHz, 1 ms of wall time is 48000 cycles at 1x and 480000 at 10x.
  const double elapsed = static_cast<double>(WallNs() - anchorNs_) * factor_ / NS_PER_CYCLE;
  const Cycles reached = anchorCycles_ + ((elapsed > 0.0) ? static_cast<Cycles>(elapsed) : 0U);
  return (reached < now) ? now : ((reached > next) ? next : reached);
}

void WallClock::Inject(const uint8_t *bytes, size_t size)
{
  Machine &machine = TheMachine();
  // Advance faults past a deadline; VirtualNow's clamp to next_ prevents that.
  machine.Advance(VirtualNow(next_));
  machine.Uart0().Send(bytes, size);
  injected_ = true;
}

/* How long the poll may wait before virtual time is due at `next` (-1: for ever); false when the
 * machine should go on at once without a poll. */
bool WallClock::PollTimeout(Cycles next, long long wall, long long &timeoutNs) const
{
  timeoutNs = -1;
  if (paused_) {
    return true;
  }
  if (factor_ == AS_FAST_AS_POSSIBLE) {
    timeoutNs = 0;
    return wall - lastPollNs_ >= FAST_POLL_NS;
  }
  if (next != NEVER) {
    const double due =
        static_cast<double>(anchorNs_) + static_cast<double>(next - anchorCycles_) * NS_PER_CYCLE / factor_;
    // A late deadline gives 0, since a negative timeout would mean waiting for ever.
    timeoutNs = std::max(static_cast<long long>(due) - wall, 0LL);
  }
  return true;
}

Cycles WallClock::Pace(Cycles next)
{
  const Machine &machine = TheMachine();
  next_ = next;
  for (;;) {
    long long timeoutNs = -1;
    const long long wall = WallNs();
    if (!PollTimeout(next, wall, timeoutNs)) {
      return next;
    }
    lastPollNs_ = wall;
    poll_(context_, timeoutNs);
    if (injected_ || machine.PowerCycleRequested()) {
      injected_ = false;
      // Stopping short of `next` makes the machine look up its earliest deadline again.
      return machine.Now();
    }
    // A poll that returns early just loops with a fresh timeout.
    const bool due = (factor_ == AS_FAST_AS_POSSIBLE) || ((next != NEVER) && (VirtualNow(next) >= next));
    if (!paused_ && due) {
      return next;
    }
  }
}

} // namespace sim
