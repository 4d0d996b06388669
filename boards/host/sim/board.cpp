/*
 * Holds virtual time back to the wall clock and derives pin levels from the PWM counter. The board
 * calls Pace before a time jump, and Pace runs the front end's poll until the jump is due. Inject,
 * called from that poll, moves time on first and makes Pace return early. Both clocks are
 * converted from one anchor, a cycle count and a wall time taken together.
 */
#include "board.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>

namespace sim {

namespace {

constexpr long long FAST_POLL_NS = 10LL * 1000LL * 1000LL; /* as fast as possible: poll every 10 ms */
constexpr double NS_PER_CYCLE = 1e9 / static_cast<double>(CORE_HZ);

long long WallNs()
{
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

} // namespace

void Board::Finish(int status)
{
  EndRun(status);
  abort(); /* a board whose end of a run returned */
}

bool Board::PinLow(unsigned channel, Cycles at) const
{
  if (channel >= PWM_CHANNELS) {
    return false;
  }
  // With 48000 counts in 96000 cycles and a compare value of 12000, cycle 23999 is count 11999
  // (low) and cycle 24000 is count 12000 (high).
  const PwmChannel c = Pwm(channel);
  if (!c.running || (at < c.startedAt)) {
    return false;
  }
  const Cycles count = ((at - c.startedAt) % PWM_PERIOD_CYCLES) / PWM_CYCLES_PER_COUNT;
  return count < c.compare;
}

WallClock::WallClock(Board &board, Poll poll, void *context) : board_(board), poll_(poll), context_(context)
{
  board_.SetPacer(this);
  board_.AddListener(this);
  Restart();
}

WallClock::~WallClock()
{
  board_.RemoveListener(this);
  board_.SetPacer(nullptr);
}

void WallClock::Restart()
{
  anchorCycles_ = board_.Now();
  anchorNs_ = WallNs();
}

void WallClock::SetSpeed(double factor)
{
  // Without a new anchor, the wall time already spent at the old speed would be rescaled by the
  // new one, and virtual time would jump.
  factor_ = (factor > 0.0) ? factor : AS_FAST_AS_POSSIBLE;
  Restart();
}

void WallClock::Pause()
{
  paused_ = true;
}

void WallClock::Resume()
{
  // The paused wall time must not count as elapsed, hence the new anchor; a Resume while running
  // leaves it alone.
  if (paused_) {
    paused_ = false;
    Restart();
  }
}

/* The virtual time the wall clock has reached, within [now, next]. */
Cycles WallClock::VirtualNow(Cycles next) const
{
  const Cycles now = board_.Now();
  if (paused_ || (factor_ == AS_FAST_AS_POSSIBLE)) {
    return now;
  }
  // At factor 10, 1 ms of wall time gives 480000 cycles.
  const double elapsed = static_cast<double>(WallNs() - anchorNs_) * factor_ / NS_PER_CYCLE;
  const Cycles reached = anchorCycles_ + ((elapsed > 0.0) ? static_cast<Cycles>(elapsed) : 0U);
  return (reached < now) ? now : ((reached > next) ? next : reached);
}

void WallClock::Inject(const uint8_t *bytes, size_t size)
{
  board_.Advance(VirtualNow(next_));
  board_.Inject(bytes, size);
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
    // Clamped at 0 when already late, since a negative timeout would mean waiting for ever.
    timeoutNs = std::max(static_cast<long long>(due) - wall, 0LL);
  }
  return true;
}

Cycles WallClock::Pace(Cycles next)
{
  next_ = next;
  for (;;) {
    long long timeoutNs = -1;
    const long long wall = WallNs();
    if (!PollTimeout(next, wall, timeoutNs)) {
      return next;
    }
    lastPollNs_ = wall;
    poll_(context_, timeoutNs);
    if (injected_ || board_.PowerCycleRequested()) {
      injected_ = false;
      return board_.Now();
    }
    // The poll may return early or change speed or pause, so whether `next` is due is worked out
    // afresh.
    const bool due = (factor_ == AS_FAST_AS_POSSIBLE) || ((next != NEVER) && (VirtualNow(next) >= next));
    if (!paused_ && due) {
      return next;
    }
  }
}

} // namespace sim
