/* When the firmware counts as quiet (outside/quiet.h), judged through the face alone: a board of the
 * test's own stands behind sim::Board, with or without a probe. */
#include <stdint.h>

#include <gtest/gtest.h>

#include "outside/quiet.h"
#include "sim/board.h"

namespace {

using sim::Cycles;
using sim::Milliseconds;

// A probe that can tell the receive buffer's fill and nothing else: ReadClock reports failure, so
// a verdict cannot rest on the firmware's clock.
class Fill final : public sim::Probe {
public:
  unsigned fill = 0U;
  bool ReadClock(sim::FirmwareClock &) override { return false; }
  unsigned ReceiveBufferFill() override { return fill; }
};

/* What Quiet reads of a board, set by each case; nothing runs. */
class StillBoard final : public sim::Board {
public:
  Cycles now = 0U;
  sim::LineState line{};
  bool stopped = false;
  // The defaults describe a board at rest, with its CPU asleep and no probe. The test overwrites
  // every one of these fields for each case.
  bool asleep = true;
  sim::Probe *probe = nullptr;

  int Run() override { return 0; }
  void RequestPowerCycle() override {}
  bool PowerCycleRequested() const override { return false; }
  Cycles Now() const override { return now; }
  void WakeAt(Cycles) override {}
  void Advance(Cycles) override {}
  void SetPacer(sim::Pacer *) override {}
  void AddListener(sim::Listener *) override {}
  void RemoveListener(sim::Listener *) override {}
  using Board::Inject;
  void Inject(const uint8_t *, size_t) override {}
  sim::LineState Line() const override { return line; }
  bool Stopped() const override { return stopped; }
  bool Asleep() const override { return asleep; }
  sim::PwmChannel Pwm(unsigned) const override { return sim::PwmChannel{}; }
  sim::Statistics Stats() const override { return sim::Statistics{}; }
  sim::Probe *FirmwareProbe() override { return probe; }

private:
  void EndRun(int) override {}
};

// The two times lie 50 ms apart so that a case can tell which of them the quiet time is counted
// from. At SENT + QUIET a board with a probe is quiet, while one without still lacks 50 ms.
constexpr Cycles SENT = Milliseconds(1000U);    /* the last byte sent */
constexpr Cycles ARRIVED = Milliseconds(1050U); /* the last byte arrived */
constexpr Cycles QUIET = outside::QUIET_CYCLES;

TEST(Quiet, NeedsTheLineTheUartTheBufferAndTheCpuAtRestAndTheQuietTimeSinceTheLastByteSent)
{
  // Most rows change one thing against the first, so a wrong verdict points at the condition that
  // was missed. The row with a byte in the ring buffer sits at ten times the quiet time, to show
  // that waiting longer does not make up for it. The stopped rows show that a stopped CPU
  // overrides the buffer, the UART and the missing sleep, but not a byte still arriving.
  const struct {
    const char *what;
    bool withProbe;
    unsigned fill;
    bool arriving, receiveFull, transmitting, stopped, asleep;
    Cycles now;
    bool quiet;
  } cases[] = {
      {"all at rest, the quiet time since the last byte sent (not since the last arrived)", true, 0U, false,
       false, false, false, true, SENT + QUIET, true},
      {"just short of the quiet time", true, 0U, false, false, false, false, true, SENT + QUIET - 1U, false},
      {"a byte waits in the firmware's receive ring buffer", true, 1U, false, false, false, false, true,
       SENT + 10U * QUIET, false},
      {"a byte waits in the UART", true, 0U, false, true, false, false, true, SENT + QUIET, false},
      {"a byte is on its way to the board", true, 0U, true, false, false, false, true, SENT + QUIET, false},
      {"the board is sending", true, 0U, false, false, true, false, true, SENT + QUIET, false},
      {"a task has something left to do", true, 0U, false, false, false, false, false, SENT + QUIET, false},
      {"a stopped CPU never reads what waits for it", true, 5U, false, true, false, true, false, SENT + QUIET,
       true},
      {"stopped, the line still counts", true, 0U, true, false, false, true, false, SENT + QUIET, false},
      {"without a probe: the quiet time since the last byte arrived", false, 0U, false, false, false, false,
       true, SENT + QUIET, false},
      {"without a probe, after it", false, 0U, false, false, false, false, true, ARRIVED + QUIET, true},
  };
  for (const auto &c : cases) {
    Fill fill;
    fill.fill = c.fill;
    StillBoard board;
    // A null probe is how a board says that it cannot look into its firmware; the fill is then out
    // of reach.
    board.probe = c.withProbe ? &fill : nullptr;
    // The members are set by position: the three line flags, then the time of the last byte sent,
    // then that of the last byte arrived. Swapping the two times would compile and turn the probe
    // cases around.
    board.line = sim::LineState{c.arriving, c.receiveFull, c.transmitting, SENT, ARRIVED};
    board.stopped = c.stopped;
    board.asleep = c.asleep;
    board.now = c.now;
    EXPECT_EQ(outside::Quiet(board), c.quiet) << c.what;
    // Once the board is quiet, the moment it became so cannot lie in the future. For the other
    // rows QuietFrom is not checked.
    if (c.quiet) {
      EXPECT_LE(outside::QuietFrom(board), c.now) << c.what;
    }
  }
}

} // namespace
