// Scripts of corvane-sim: what a script line means, and when the player sends. The player runs
// against a fake firmware on the simulated board: a loop over the CPU's wait that takes the bytes
// out of the UART, waiting as the idle task does once it has nothing left to do.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_run.h"
#include "outside/script.h"
#include "sim/machine.h"
#include "sim/uart.h"

namespace {

using outside::ParseScript;
using outside::ScriptError;
using outside::Step;
using sim::Cycles;
using sim::kCharCycles;
using sim::Milliseconds;

// --- What a line means.

TEST(ScriptLines, SendTakesEverythingAfterTheSpaceWithItsEscapes)
{
  const struct {
    const char *line;
    std::string bytes;
  } cases[] = {
      {"send LEDR on\\r", "LEDR on\r"},
      {"send \\r\\n\\t\\\\", "\r\n\t\\"},
      {"send a\\0b", std::string("a\0b", 3U)},
      {"send \\x41\\xfF\\x00", std::string("A\xff\0", 3U)},
      {"send  two", " two"},
      {"send ", ""},
      {"send # not a comment", "# not a comment"},
  };
  for (const auto &c : cases) {
    std::vector<Step> steps;
    ScriptError error;
    ASSERT_TRUE(ParseScript(c.line, steps, error)) << c.line << ": " << error.message;
    ASSERT_EQ(steps.size(), 1U) << c.line;
    EXPECT_TRUE(steps[0].send) << c.line;
    EXPECT_EQ(steps[0].bytes, c.bytes) << c.line;
  }
}

TEST(ScriptLines, WaitTakesAWholeNumberAndAUnit)
{
  const struct {
    const char *line;
    Cycles duration;
  } cases[] = {
      {"wait 5ms", Milliseconds(5U)},     {"wait 0ms", 0U},
      {"wait 2 s", Milliseconds(2000U)},  {"wait 3min", Milliseconds(180000U)},
      {"wait 24h", Milliseconds(86400000U)},
  };
  for (const auto &c : cases) {
    std::vector<Step> steps;
    ScriptError error;
    ASSERT_TRUE(ParseScript(c.line, steps, error)) << c.line << ": " << error.message;
    ASSERT_EQ(steps.size(), 1U) << c.line;
    EXPECT_FALSE(steps[0].send) << c.line;
    EXPECT_EQ(steps[0].duration, c.duration) << c.line;
  }
  for (const char *bad : {"wait 5", "wait ms", "wait 1.5s", "wait 5 ms ", "wait 2d", "wait -1s", "wait 99999999999h"}) {
    std::vector<Step> steps;
    ScriptError error;
    EXPECT_FALSE(ParseScript(bad, steps, error)) << bad;
    EXPECT_EQ(error.line, 1U) << bad;
  }
}

TEST(ScriptLines, CommentsBlankLinesAndLineEndsAreSkippedAndLinesCounted)
{
  std::vector<Step> steps;
  ScriptError error;
  ASSERT_TRUE(ParseScript("# about\r\n\r\n   \nsend a\r\n# boards: host\nwait 1s", steps, error)) << error.message;
  ASSERT_EQ(steps.size(), 2U);
  EXPECT_EQ(steps[0].line, 4U);
  EXPECT_EQ(steps[0].bytes, "a") << "a CR before the LF is the line end's";
  EXPECT_EQ(steps[1].line, 6U);
  EXPECT_FALSE(ParseScript("send a\n\nsnd b\n", steps, error));
  EXPECT_EQ(error.line, 3U);
}

// --- When the player sends, against a fake firmware.

constexpr unsigned kMaxBytes = 16U;

struct Report {
  Cycles arrivals[kMaxBytes]; // when each byte completed on the line
  uint8_t bytes[kMaxBytes];
  unsigned count;
  Cycles endedAt;
};

Report *report = nullptr;
bool firmwareBusy = false; // the fake firmware has work left: it does not wait in its idle task
bool haltFirmware = false;
const char *scriptText = "";

void Arrived(uint8_t byte, Cycles at)
{
  if (report->count < kMaxBytes) {
    report->bytes[report->count] = byte;
    report->arrivals[report->count++] = at;
  }
}

void FirmwareReadsItsBuffer() { firmwareBusy = false; }
sim::Deadline firmwareReads{FirmwareReadsItsBuffer};

void Prepare()
{
  std::vector<Step> steps;
  ScriptError error;
  if (!ParseScript(scriptText, steps, error)) {
    _exit(100);
  }
  sim::uart::SetTrace(nullptr, Arrived);
  outside::PlayScript(std::move(steps));
}

void FakeFirmware()
{
  sim::uart::SetReceiver(true, false); // no interrupt: the loop below takes each byte
  (void)sim::SetMask(haltFirmware);
  for (;;) {
    report->endedAt = sim::Now();
    if (firmwareBusy) {
      sim::Wait();
    } else {
      sim::TheMachine().IdleWait();
    }
    if (!haltFirmware && sim::uart::ReceiveFull()) {
      (void)sim::uart::ReadData();
    }
  }
}

class Player : public ::testing::Test {
protected:
  int Play(const char *text)
  {
    report = board_.Shared();
    scriptText = text;
    return board_.Boot(Prepare, FakeFirmware);
  }

private:
  BoardRun<Report> board_;
};

TEST_F(Player, ASendWaitsUntilTheFirmwareWaitsInItsIdleTask)
{
  firmwareBusy = true;
  firmwareReads.Arm(Milliseconds(250U));
  ASSERT_EQ(Play("send ab\nsend c\n"), 0);
  ASSERT_EQ(report->count, 3U);
  EXPECT_EQ(report->arrivals[0], Milliseconds(250U) + kCharCycles) << "the firmware went idle at 250 ms";
  EXPECT_EQ(report->arrivals[1], Milliseconds(250U) + 2U * kCharCycles) << "back to back";
  EXPECT_EQ(report->arrivals[2], report->arrivals[1] + Milliseconds(100U) + kCharCycles)
      << "the next send once nothing was received for 100 ms";
  EXPECT_EQ(report->bytes[2], 'c');
}

TEST_F(Player, AWaitLetsTimePassFromWhereTheScriptIs)
{
  firmwareBusy = false;
  ASSERT_EQ(Play("wait 1s\nsend x\nwait 200ms\nsend y\n"), 0);
  ASSERT_EQ(report->count, 2U);
  EXPECT_EQ(report->arrivals[0], Milliseconds(1000U) + kCharCycles);
  EXPECT_EQ(report->arrivals[1], Milliseconds(1200U) + kCharCycles) << "the wait began when x was sent";
}

TEST_F(Player, AStoppedCpuCountsAsQuietWithBytesStillWaiting)
{
  firmwareBusy = true;
  haltFirmware = true;
  ASSERT_EQ(Play("send x\nsend y\n"), 0) << "the run ends although nothing is ever read";
  ASSERT_EQ(report->count, 2U);
  EXPECT_EQ(report->arrivals[0], Milliseconds(100U) + kCharCycles) << "100 ms after power-up";
  EXPECT_EQ(report->arrivals[1], Milliseconds(100U) + 2U * kCharCycles);
  EXPECT_EQ(report->endedAt, report->arrivals[1]);
}

} // namespace
