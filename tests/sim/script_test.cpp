/* Scripts of corvane-sim: what a script line means (the table tests/sim/script_cases.tsv, which the
 * Python parser of tools/transcript.py obeys too), how a step is written back, and when the players
 * send. The players run against a fake firmware on the simulated board: a loop over the CPU's wait
 * that takes the bytes out of the UART, waiting as the idle task does once it has nothing left to do. */
#include <stdint.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_run.h"
#include "outside/player.h"
#include "outside/script.h"
#include "sim/machine.h"

namespace {

using outside::ParseScript;
using outside::ScriptError;
using outside::Step;
using sim::CHAR_CYCLES;
using sim::Cycles;
using sim::Milliseconds;

/* --- What a line means: the shared table. */

std::string Hex(const std::string &bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Char may be signed, and then a byte such as 0xFF would be negative and index outside digits.
    // As unsigned char it gives 15 and 15, hence "ff".
    out += digits[static_cast<unsigned char>(c) >> 4U];
    out += digits[static_cast<unsigned char>(c) & 15U];
  }
  return out;
}

// gives is the outcome in the notation that Gives writes: "none", "send" with the bytes in hex,
// "wait" with milliseconds, or "error" with a part of the message.
struct Case {
  unsigned tableLine;
  std::string script;
  std::string gives;
};

// Lines without a tab are passed over but still counted, so tableLine is the line an editor shows.
// A table that cannot be opened gives an empty list, which the test's size check catches.
std::vector<Case> SharedCases()
{
  // The table is looked up beside this source file. If the path has no slash, rfind gives npos,
  // adding 1 wraps to 0, and the bare file name is opened in the working directory.
  const std::string source = __FILE__;
  std::ifstream table(source.substr(0U, source.rfind('/') + 1U) + "script_cases.tsv", std::ios::binary);
  std::vector<Case> cases;
  std::string line;
  for (unsigned number = 1U; std::getline(table, line); ++number) {
    // The first tab separates the columns, so a script in the table cannot hold a raw tab.
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      cases.push_back(Case{number, line.substr(0U, tab), line.substr(tab + 1U)});
    }
  }
  return cases;
}

/* What the parser makes of one line, written as the table's second column. */
std::string Gives(const std::string &line)
{
  std::vector<Step> steps;
  ScriptError error;
  if (!ParseScript(line, steps, error)) {
    return "error " + error.message;
  }
  if (steps.empty()) {
    return "none";
  }
  // One table line is one script line and can give at most one step; more becomes a text that
  // shows up as a mismatch.
  if (steps.size() != 1U) {
    return "several steps";
  }
  if (steps[0].send) {
    return steps[0].bytes.empty() ? "send" : "send " + Hex(steps[0].bytes);
  }
  return "wait " + std::to_string(steps[0].ms);
}

TEST(ScriptLines, EveryCaseOfTheSharedTable)
{
  const std::vector<Case> cases = SharedCases();
  ASSERT_GT(cases.size(), 40U) << "the table beside this test was not found or is cut";
  for (const Case &c : cases) {
    const std::string got = Gives(c.script);
    // For an error the table holds just a part of the message, so the message has to contain it
    // and may say more. Every other outcome must match exactly.
    if (c.gives.compare(0U, 6U, "error ") == 0) {
      EXPECT_EQ(got.compare(0U, 6U, "error "), 0)
          << "table line " << c.tableLine << ": " << c.script << " gave " << got;
      EXPECT_NE(got.find(c.gives.substr(6U)), std::string::npos)
          << "table line " << c.tableLine << ": " << c.script << " gave " << got;
    } else {
      EXPECT_EQ(got, c.gives) << "table line " << c.tableLine << ": " << c.script;
    }
  }
}

TEST(ScriptLines, LinesAreCountedAcrossCommentsBlankLinesAndCrLfEnds)
{
  std::vector<Step> steps;
  ScriptError error;
  ASSERT_TRUE(ParseScript("# about\r\n\r\n   \nsend a\r\n# boards: host\nwait 1s", steps, error))
      << error.message;
  ASSERT_EQ(steps.size(), 2U);
  EXPECT_EQ(steps[0].line, 4U);
  EXPECT_EQ(steps[0].bytes, "a") << "a CR before the LF is the line end's";
  EXPECT_EQ(steps[1].line, 6U);
  // Ten years are 87660 hours here. That much alone is accepted and the 1 ms after it refused;
  // 43830 + 43830 hours reach the limit exactly, 0 ms still fits and 1 s does not. The error names
  // the line that goes over, not the first wait.
  const struct {
    const char *text;
    unsigned line;
    const char *message;
  } refused[] = {
      {"send a\n\nsnd b\n", 3U, "unknown directive"},
      {"# boards: host\nsend a\n# boards: qemu\n", 3U, "a second '# boards:' line"},
      {"wait 87660h\nsend a\nwait 1ms\n", 3U, "the waits add up to more than ten years"},
      {"wait 43830h\nwait 43830h\nwait 0ms\nwait 1s\n", 4U, "the waits add up to more than ten years"},
  };
  for (const auto &r : refused) {
    EXPECT_FALSE(ParseScript(r.text, steps, error)) << r.text;
    EXPECT_EQ(error.line, r.line) << r.text;
    EXPECT_NE(error.message.find(r.message), std::string::npos) << r.text << ": " << error.message;
  }
}

TEST(ScriptLines, AMessageQuotesAShortEscapedExcerpt)
{
  // The limit is 40 bytes of the text, not 40 characters shown: forty bytes of 0x80 become 160
  // characters and then the dots. The text with a zero byte needs its length given, or the string
  // would end there.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "plain"},
      {std::string("\x01\x7f\xff\0\r\n\t", 7U), "\\x01\\x7F\\xFF\\x00\\r\\n\\t"},
      {std::string(41U, 'x'), std::string(40U, 'x') + "..."},
      {std::string(10U * 1024U * 1024U, '\x80'),
       [] {
         std::string s;
         for (int i = 0; i < 40; ++i) {
           s += "\\x80";
         }
         return s + "...";
       }()},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(outside::Excerpt(c.text), c.shown);
  }
  std::vector<Step> steps;
  ScriptError error;
  EXPECT_FALSE(ParseScript(std::string(10U * 1024U * 1024U, 'q'), steps, error));
  EXPECT_LT(error.message.size(), 120U) << "a 10 MB line is not quoted whole";
}

TEST(ScriptLines, ALineIsAtMostItsLimitWithoutItsLineEnd)
{
  // "send " takes 5 bytes, so this line is exactly at the limit. A CR, LF or both at its end do
  // not count, but one more x does.
  const std::string send = "send " + std::string(outside::MAX_LINE_BYTES - 5U, 'x');
  const struct {
    std::string text;
    bool taken;
  } cases[] = {
      {send, true}, {send + "\r", true}, {send + "\r\n", true}, {send + "x", false}, {send + "x\r\n", false},
  };
  for (const auto &c : cases) {
    std::vector<Step> steps;
    ScriptError error;
    EXPECT_EQ(ParseScript("wait 1ms\n" + c.text, steps, error), c.taken) << c.text.size();
    if (!c.taken) {
      EXPECT_EQ(error.line, 2U);
      EXPECT_EQ(error.message.rfind("a line of more than 65536 bytes: 'send xxx", 0U), 0U) << error.message;
    }
  }
}

TEST(ScriptLines, AFormattedStepParsesBackToItself)
{
  std::string every;
  for (unsigned byte = 0U; byte < 256U; ++byte) {
    every += static_cast<char>(byte);
  }
  // The samples are what escaping could lose: all 256 byte values, spaces at either end, a literal
  // backslash sequence that must not come back as the letter A, and a send of nothing.
  for (const std::string &bytes :
       {every, std::string(" lead and trail "), std::string("\\x41"), std::string()}) {
    Step send;
    send.send = true;
    send.bytes = bytes;
    std::vector<Step> steps;
    ScriptError error;
    ASSERT_TRUE(ParseScript(outside::FormatStep(send), steps, error)) << error.message;
    ASSERT_EQ(steps.size(), 1U);
    EXPECT_EQ(steps[0].bytes, bytes);
  }
  Step wait;
  // The longest wait is the same 87660 hours, written out in milliseconds.
  wait.ms = outside::MAX_WAIT_MS;
  EXPECT_EQ(outside::FormatStep(wait), "wait 315576000000ms");
}

/* --- When the players send, against a fake firmware. */

constexpr unsigned MAX_BYTES = 16U;
// Arrived and Played drop what goes beyond these bounds, so a longer test would see its counts
// stop at 16 and 8.
constexpr unsigned MAX_STEPS = 8U;

// A Step with its bytes held inside at a fixed size, so that Report contains the data itself and
// no pointers to strings. PlayedSteps turns it back into a Step.
struct PlayedStep {
  bool send;
  uint64_t ms;
  char bytes[MAX_BYTES];
  unsigned size;
};

// What a run leaves for the test to check. The fake firmware and the listener write it through
// report, which Play and PlayLive set before the board boots.
struct Report {
  Cycles arrivals[MAX_BYTES]; /* when each byte completed on the line */
  uint8_t bytes[MAX_BYTES];
  unsigned count;
  Cycles endedAt;
  PlayedStep played[MAX_STEPS];
  unsigned playedCount;
};

Report *report = nullptr;
bool firmwareBusy = false; /* the fake firmware has work left: it does not wait in its idle task */
bool haltFirmware = false;
const char *scriptText = "";
// When not empty, these steps are played in place of scriptText.
std::vector<Step> replay;

char makesBusy = '\0'; /* a byte whose arrival gives the fake firmware work until firmwareReads */

// Both kinds of run record arrivals here. A byte equal to makesBusy also gives the fake firmware
// work, which lasts until firmwareReads fires.
void Arrived(uint8_t byte, Cycles at)
{
  if ((makesBusy != '\0') && (byte == static_cast<uint8_t>(makesBusy))) {
    firmwareBusy = true;
  }
  if (report->count < MAX_BYTES) {
    report->bytes[report->count] = byte;
    report->arrivals[report->count++] = at;
  }
}

// Clearing the flag is all the reading there is: on its next pass the firmware's loop calls
// IdleWait in place of Wait, and that is what the players are waiting for.
void FirmwareReadsItsBuffer(void *)
{
  firmwareBusy = false;
}
sim::Deadline firmwareReads{sim::TheMachine(), FirmwareReadsItsBuffer, nullptr};
Cycles firmwareReadsAt =
    0U; /* when the fake firmware has done its work (0: it has none); armed at power-up */

// Disarms first, so a time armed for an earlier run cannot fire in a run that has no work.
void ArmFirmwareReads()
{
  firmwareReads.Disarm();
  if (firmwareReadsAt != 0U) {
    firmwareReads.Arm(firmwareReadsAt);
  }
}

void ObserveLive();

/* The test's ear on the board: each byte that arrives, and the live player's observations. */
struct Line : sim::Listener {
  bool live = false;
  void Received(uint8_t byte, Cycles at) override { Arrived(byte, at); }
  void Waiting(Cycles) override
  {
    if (live) {
      ObserveLive();
    }
  }
} line;

void Listen(bool live)
{
  sim::Machine &machine = sim::TheMachine();
  line.live = live;
  // Removed before it is added, so a second run does not put the same listener on the machine
  // twice and record each byte double.
  machine.RemoveListener(&line);
  machine.AddListener(&line);
}

// Sets up a scripted run: listener, the firmware's work, then the player. A script that does not
// parse ends the process with status 100 before a step is played.
void Prepare()
{
  std::vector<Step> steps;
  ScriptError error;
  if (!ParseScript(scriptText, steps, error)) {
    _exit(100);
  }
  Listen(false);
  ArmFirmwareReads();
  outside::PlayScript(sim::TheMachine(), replay.empty() ? std::move(steps) : replay);
}

// Stands in for the real firmware. What matters to the players is which wait it uses: Wait while
// it has work, IdleWait once it has none. The loop has no exit; the run is ended by the script
// player or by ObserveLive. When halted it leaves the received bytes in the UART.
void FakeFirmware()
{
  sim::TheMachine().Uart0().SetReceiver(true, false); /* no interrupt: the loop below takes each byte */
  (void)sim::TheMachine().SetMask(haltFirmware);
  for (;;) {
    // Overwritten on every pass, so what remains is the time of the last pass before the run
    // ended.
    report->endedAt = sim::TheMachine().Now();
    if (firmwareBusy) {
      sim::TheMachine().Wait();
    } else {
      sim::TheMachine().IdleWait();
    }
    if (!haltFirmware && sim::TheMachine().Uart0().ReceiveFull()) {
      (void)sim::TheMachine().Uart0().ReadData();
    }
  }
}

/* Typing for the live player: at each time, these bytes, as the console hands them on. */
struct Typed {
  Cycles at;
  const char *bytes;
};
std::vector<Typed> typing;
size_t typedCount = 0U;
Cycles runEnd = 0U;

void Type(void *);
sim::Deadline typist{sim::TheMachine(), Type, nullptr};

// Hands over one entry each time it fires and arms itself for the next, so typing has to be in
// order of time.
void Type(void *)
{
  if (typedCount < typing.size()) {
    const Typed &t = typing[typedCount++];
    outside::LiveSend(reinterpret_cast<const uint8_t *>(t.bytes), strlen(t.bytes), sim::TheMachine().Now());
  }
  // After the last entry it arms once more for runEnd, to have the machine wake at that moment
  // even if nothing else is due. At runEnd it stops arming itself.
  if (typedCount < typing.size()) {
    typist.Arm(typing[typedCount].at);
  } else if (sim::TheMachine().Now() < runEnd) {
    typist.Arm(runEnd); /* the session's end, as a console's Ctrl-C */
  }
}

// The live player calls this with each step as it is settled. Bytes past MAX_BYTES are cut off,
// and size is the number kept.
void Played(const Step &step)
{
  if (report->playedCount < MAX_STEPS) {
    PlayedStep &p = report->played[report->playedCount++];
    p.send = step.send;
    p.ms = step.ms;
    p.size = static_cast<unsigned>(step.bytes.size() < MAX_BYTES ? step.bytes.size() : MAX_BYTES);
    memcpy(p.bytes, step.bytes.data(), p.size);
  }
}

// Runs whenever the board waits. The session ends once everything is typed, the player has nothing
// left to send and runEnd is reached; a send still held back thus delays the end. LiveEnd goes
// before Finish, while the run can still take the closing step.
void ObserveLive()
{
  outside::LiveObserve();
  if ((typedCount == typing.size()) && outside::LiveIdle() && (sim::TheMachine().Now() >= runEnd)) {
    outside::LiveEnd(sim::TheMachine().Now());
    sim::TheMachine().Finish(0);
  }
}

void PrepareLive()
{
  sim::Machine &machine = sim::TheMachine();
  Listen(true);
  ArmFirmwareReads();
  outside::StartLivePlayer(machine, Played);
  typedCount = 0U;
  // Reads the first entry without a check, so typing must not be empty.
  typist.Arm(typing[0].at);
}

// The tests describe the fake firmware through the globals above and then play. Each test sets the
// flags it depends on, because values from the test before remain.
class Player : public ::testing::Test {
protected:
  int Play(const char *text)
  {
    report = board_.Shared();
    scriptText = text;
    return board_.Boot(Prepare, FakeFirmware);
  }
  int PlayLive()
  {
    report = board_.Shared();
    return board_.Boot(PrepareLive, FakeFirmware);
  }
  /* The steps the live player reported, as a script's steps. */
  std::vector<Step> PlayedSteps() const
  {
    std::vector<Step> steps;
    for (unsigned i = 0U; i < report->playedCount; ++i) {
      Step step;
      step.send = report->played[i].send;
      step.ms = report->played[i].ms;
      step.bytes.assign(report->played[i].bytes, report->played[i].size);
      steps.push_back(step);
    }
    return steps;
  }

private:
  BoardRun<Report> board_;
};

TEST_F(Player, ASendWaitsUntilTheFirmwareWaitsInItsIdleTask)
{
  haltFirmware = false;
  // The firmware is busy from power-up and goes idle when the deadline fires at 250 ms. The 100 ms
  // of quiet since power-up are over by then, so the first send leaves at once.
  firmwareBusy = true;
  firmwareReadsAt = Milliseconds(250U);
  ASSERT_EQ(Play("send ab\nsend c\n"), 0);
  ASSERT_EQ(report->count, 3U);
  EXPECT_EQ(report->arrivals[0], Milliseconds(250U) + CHAR_CYCLES) << "the firmware went idle at 250 ms";
  EXPECT_EQ(report->arrivals[1], Milliseconds(250U) + 2U * CHAR_CYCLES) << "back to back";
  EXPECT_EQ(report->arrivals[2], report->arrivals[1] + Milliseconds(100U) + CHAR_CYCLES)
      << "the next send once nothing was received for 100 ms";
  EXPECT_EQ(report->bytes[2], 'c');
}

TEST_F(Player, AWaitLetsTimePassFromWhereTheScriptIs)
{
  haltFirmware = false;
  firmwareReadsAt = 0U;
  firmwareBusy = false;
  ASSERT_EQ(Play("wait 1s\nsend x\nwait 200ms\nsend y\n"), 0);
  ASSERT_EQ(report->count, 2U);
  EXPECT_EQ(report->arrivals[0], Milliseconds(1000U) + CHAR_CYCLES);
  // The 200 ms count from the send at 1000 ms, not from x's arrival one character time later. They
  // also outlast the 100 ms of quiet a send needs, so the wait alone decides when y goes out.
  EXPECT_EQ(report->arrivals[1], Milliseconds(1200U) + CHAR_CYCLES) << "the wait began when x was sent";
}

TEST_F(Player, AStoppedCpuCountsAsQuietWithBytesStillWaiting)
{
  firmwareReadsAt = 0U;
  firmwareBusy = true;
  haltFirmware = true;
  ASSERT_EQ(Play("send x\nsend y\n"), 0) << "the run ends although nothing is ever read";
  ASSERT_EQ(report->count, 2U);
  EXPECT_EQ(report->arrivals[0], Milliseconds(100U) + CHAR_CYCLES) << "100 ms after power-up";
  // y follows as soon as the line is free, without another 100 ms, because a stopped CPU has
  // nothing more to do with x.
  EXPECT_EQ(report->arrivals[1], Milliseconds(100U) + 2U * CHAR_CYCLES);
  EXPECT_EQ(report->endedAt, report->arrivals[1]);
}

TEST_F(Player, TypingGoesOutAsAScriptWouldSendItAndItsStepsReplayIt)
{
  haltFirmware = false;
  firmwareBusy = false;
  makesBusy = 'a'; /* the firmware is busy with it until 400 ms */
  firmwareReadsAt = Milliseconds(400U);
  // A quarter of a millisecond puts the typing between whole milliseconds, so the rounding shows:
  // 150.25 goes out at 151, and 1200.75 at 1201.
  const Cycles quarter = Milliseconds(1U) / 4U;
  typing = {
      {Milliseconds(150U) + quarter, "a"},  /* quiet: out at the next whole millisecond */
      {Milliseconds(300U) + quarter, "bc"}, /* the firmware is still busy until 400 ms */
      {Milliseconds(350U), "d"},            /* joins the send that waits */
      {Milliseconds(1200U) + 3U * quarter, "e"},
  };
  // Also off the whole millisecond: the last wait runs from 1201 to 2000 and leaves the quarter
  // out, giving 799 ms.
  runEnd = Milliseconds(2000U) + quarter;
  ASSERT_EQ(PlayLive(), 0);
  ASSERT_EQ(report->count, 5U);
  const Cycles expected[] = {Milliseconds(151U) + CHAR_CYCLES, Milliseconds(400U) + CHAR_CYCLES,
                             Milliseconds(400U) + 2U * CHAR_CYCLES, Milliseconds(400U) + 3U * CHAR_CYCLES,
                             Milliseconds(1201U) + CHAR_CYCLES};
  for (unsigned i = 0U; i < 5U; ++i) {
    EXPECT_EQ(report->arrivals[i], expected[i]) << "byte " << i;
  }
  const std::vector<Step> steps = PlayedSteps();
  std::string written;
  for (const Step &step : steps) {
    written += outside::FormatStep(step) + "\n";
  }
  // "bc" was typed at 300.25 ms, which rounds up to 301, 150 ms after the send at 151. The busy
  // firmware holds that send until 400 ms, and the next wait counts from there: 400 + 801 = 1201.
  EXPECT_EQ(written, "wait 151ms\nsend a\nwait 150ms\nsend bcd\nwait 801ms\nsend e\nwait 799ms\n")
      << "each wait counts from the step before, up to a whole millisecond; the last one to the end";

  // Copied out first, because the replay writes its arrivals into the same report.
  std::vector<Cycles> live(report->arrivals, report->arrivals + report->count);
  *report = Report{};
  // The replay has to meet the same firmware: idle at the start, made busy by the a, since
  // makesBusy is still set, and done at 400 ms.
  firmwareBusy = false;
  firmwareReadsAt = Milliseconds(400U);
  replay = steps;
  ASSERT_EQ(Play(""), 0);
  // Left in place, these steps would be played instead of the script of any later test, just as
  // makesBusy would go on reacting to an a.
  replay.clear();
  makesBusy = '\0';
  EXPECT_EQ(std::vector<Cycles>(report->arrivals, report->arrivals + report->count), live)
      << "the script replays the typing byte for byte, time for time";
}

} // namespace
