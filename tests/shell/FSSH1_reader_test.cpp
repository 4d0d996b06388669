/* The shell engine's line reader: the reading pass, the line rules over any stdio record, and the
 * serial line's losses, where bytes arrive through the UART driver into the 32-byte receive buffer
 * with the ticks of silence between them. Outputs are compared whole, channel by channel. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FSSH1.h"
#include "ExpectedTexts.h"
#include "FakeAS1.h"
#include "ShellFixture.h"
#include "StdioRecord.h"

using expected::Failed;
using expected::PROMPT;

namespace {

using namespace shell_fixture;

struct Poll {
  std::string arrives; /* bytes that arrive before this call */
  byte result;
  std::vector<std::string> executed; /* commands dispatched by this call */
  std::string bufferAfter;
  Transcript output; /* printed by this call */
};

const std::string L29 = "abcdefghijklmnopqrstuvwxyz012";
const std::string L30 = L29 + "3";
const std::string L31 = L30 + "4";

Transcript Times(const Transcript &text, unsigned n)
{
  Transcript all;
  for (unsigned i = 0U; i < n; i++) {
    all = all + text;
  }
  return all;
}

/* One call of the reader on the 32-byte line buffer buf, and what it must give. */
void ExpectCall(byte (&buf)[32], FSSH1_ConstStdIOTypePtr io, byte result,
                const std::vector<std::string> &executed, const Transcript &output)
{
  recording::Clear();
  group.calls.clear();
  EXPECT_EQ(FSSH1_ReadAndParseLine(buf, sizeof buf, io, RecordingGroup), result);
  EXPECT_EQ(group.Commands(), executed);
  EXPECT_EQ(recording::Output(), output);
}

TEST_F(ShellTest, LineReaderExecutesEveryCompleteLineWaitingAndNeverAPieceOfAnOverlongOne)
{
  struct Case {
    const char *name;
    std::vector<Poll> polls;
  };
  const Transcript prompt = Out(PROMPT);
  const Transcript nothing;
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"nothing waiting", {{"", ERR_OK, {}, "", nothing}}},
      {"line across calls",
       {{"LE", ERR_OK, {}, "LE", nothing}, {"DR on\r", ERR_OK, {"LEDR on"}, "", prompt}}},
      {"NUL inside a line is dropped",
       {{"LE" + nul + "D", ERR_OK, {}, "LED", nothing}, {"R\r", ERR_OK, {"LEDR"}, "", prompt}}},
      {"NUL first", {{nul, ERR_FAILED, {}, "", nothing}}},
      {"NUL first leaves the line after it for the next call",
       {{nul + "a\r", ERR_FAILED, {}, "", nothing}, {"", ERR_OK, {"a"}, "", prompt}}},
      {"two lines in one burst, both in one call",
       {{"a\rb\r", ERR_OK, {"a", "b"}, "", prompt + prompt}, {"", ERR_OK, {}, "", nothing}}},
      {"lines and the start of one more", {{"a\rb\rc", ERR_OK, {"a", "b"}, "c", prompt + prompt}}},
      {"the result is the last line's",
       {{"a\r" + L31 + "\r", ERR_OVERFLOW, {"a"}, "", prompt + Failed(L31) + prompt},
        {L31 + "\rb\r", ERR_OK, {"b"}, "", Failed(L31) + prompt + prompt}}},
      {"CR LF pair", {{"x\r\n", ERR_OK, {"x"}, "", prompt}, {"", ERR_OK, {}, "", nothing}}},
      {"LF alone", {{"y\n", ERR_OK, {"y"}, "", prompt}}},
      {"empty lines", {{"\r", ERR_OK, {}, "", nothing}, {"\n\r\n", ERR_OK, {}, "", nothing}}},
      {"backspace is text", {{"LEDR ox\bn\r", ERR_OK, {"LEDR ox\bn"}, "", prompt}}},
      {"29 characters", {{L29 + "\r", ERR_OK, {L29}, "", prompt}}},
      {"30 characters", {{L30 + "\r", ERR_OK, {L30}, "", prompt}}},
      {"30 characters, line end later", {{L30, ERR_OK, {}, L30, nothing}, {"\n", ERR_OK, {L30}, "", prompt}}},
      {"31 characters",
       {{L31, ERR_OVERFLOW, {}, "", Failed(L31) + prompt},
        {"tail\r", ERR_OK, {}, "", nothing},
        {"next\r", ERR_OK, {"next"}, "", prompt}}},
      {"31 characters and a line end",
       {{L31 + "\r", ERR_OVERFLOW, {}, "", Failed(L31) + prompt}, {"", ERR_OK, {}, "", nothing}}},
      {"40 characters, then a line in the same call",
       {{L31 + "567890123\rok\r", ERR_OK, {"ok"}, "", Failed(L31) + prompt + prompt}}},
      {"rest of an overlong line across calls",
       {{L31, ERR_OVERFLOW, {}, "", Failed(L31) + prompt},
        {"abc", ERR_OK, {}, "", nothing},
        {"de\r\nok\r", ERR_OK, {"ok"}, "", prompt}}},
      {"silent overlong line", {{"#" + L30, ERR_OVERFLOW, {}, "", Failed(L30)}}},
      {"partial line runs over",
       {{"abc", ERR_OK, {}, "abc", nothing},
        {L29.substr(0, 28) + "XYZ", ERR_OVERFLOW, {}, "", Failed("abc" + L29.substr(0, 28)) + prompt},
        {"Z\r", ERR_OK, {}, "", nothing}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    group.handles = true;
    byte buf[32];
    buf[0] = '\0';
    for (size_t i = 0; i < c.polls.size(); i++) {
      const Poll &poll = c.polls[i];
      SCOPED_TRACE("poll " + std::to_string(i + 1));
      recording::Feed(poll.arrives);
      ExpectCall(buf, recording::Io(), poll.result, poll.executed, poll.output);
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(buf)), poll.bufferAfter);
    }
  }
}

/* The line reader over the serial line, when bytes are lost: bytes arrive through the UART driver
 * into the 32-byte ring buffer, back to back within a step, after the given number of ticks of
 * silence; LOST_IN_UART stands for a byte the UART lost to a line error. No command runs that was
 * not received whole. A line that lost bytes is refused like an overlong one, at once when its line
 * end is read, and at the first call after a silence of more than a tick (two tick hooks since the
 * byte before) when its end was lost: that silence ends it, and a line lost whole in it is reported
 * with an empty head. */
struct LineStep {
  unsigned ticks;      /* of silence before the bytes arrive */
  std::string arrives; /* back to back */
  bool poll;           /* then one call of the reader, with what it must give */
  byte result;
  std::vector<std::string> executed;
  Transcript output;
};

constexpr char LOST_IN_UART = '\xFF';

/* Bytes arriving without a call of the reader. */
LineStep Arrive(unsigned ticks, const std::string &bytes)
{
  return {ticks, bytes, false, ERR_OK, {}, Transcript()};
}

TEST_F(ShellTest, LineReaderOnTheSerialLineRunsNoLineThatLostBytesAndReportsEveryLoss)
{
  struct Case {
    const char *name;
    std::vector<LineStep> steps;
  };
  const Transcript prompt = Out(PROMPT);
  const Transcript nothing;
  const Transcript lostWhole = Failed("") + prompt;               /* a line of which nothing arrived */
  const std::string on4 = "LEDR on\rLEDR on\rLEDR on\rLEDR on\r"; /* fills the buffer */
  const std::vector<std::string> ranOn4(4U, "LEDR on");
  const std::string B29(29, 'B');
  const std::string x39(39, 'x');
  const std::string x31(31, 'x');
  const std::string returns32(32, '\r');
  /* Five commands in 43 bytes: "LEDR neg" loses its tail, the "status" after it is lost whole. */
  const LineStep cutLine = {0U,
                            "LEDR off\rLEDG off\rLEDB off\rLEDR neg\rstatus\r",
                            true,
                            ERR_OK,
                            {"LEDR off", "LEDG off", "LEDB off"},
                            Times(prompt, 3U)};
  const Case cases[] = {
      /* A paste of 40 characters and its line end: 32 kept, the rest lost, line end included. */
      {"overlong paste, then a command after a silence",
       {{0U, L31 + "567890123\r", true, ERR_OVERFLOW, {}, Failed(L31) + prompt},
        {2U, "LEDG status\r", true, ERR_OK, {"LEDG status"}, prompt}}},
      /* Without a silence the command is the damaged line's tail, which came after the head's
       * report: its line end ends the line, and the loss is reported again. */
      {"overlong paste, then a command after a single tick",
       {{0U, L31 + "567890123\r", true, ERR_OVERFLOW, {}, Failed(L31) + prompt},
        {1U, "LEDG status\r", true, ERR_OVERFLOW, {}, lostWhole},
        {5U, "next\r", true, ERR_OK, {"next"}, prompt}}},
      /* 40 bytes, then a command 30 ms later, before the shell has read any: with no report nor
       * line end between, that command is the damaged line's rest, whose report comes after it;
       * or the shell reads between, reports, and the command after the silence runs. */
      {"paste, then a command lost whole",
       {Arrive(0U, x39 + "\r"),
        Arrive(3U, "LEDB on\r"),
        {2U, "", true, ERR_OVERFLOW, {}, Failed(x31) + prompt},
        {200U, "LEDB status\r", true, ERR_OK, {"LEDB status"}, prompt}}},
      {"paste, then a command after a read",
       {{0U, x39 + "\r", true, ERR_OVERFLOW, {}, Failed(x31) + prompt},
        {3U, "LEDB on\r", true, ERR_OK, {"LEDB on"}, prompt}}},
      /* The tail of a damaged line: bytes lost between two lines' worth of the same stream. */
      {"tail after a loss in one stream",
       {{0U, "A\r" + B29 + "\rxyz", true, ERR_OK, {"A", B29}, prompt + prompt},
        {0U, "LEDR on\r", true, ERR_OVERFLOW, {}, Failed("LEDR on") + prompt},
        {3U, "LEDR on\r", true, ERR_OK, {"LEDR on"}, prompt}}},
      /* The silence after the cut line ends it: it is reported at the next call. */
      {"line cut by the buffer, reported after the silence",
       {cutLine,
        {1U, "", true, ERR_OK, {}, nothing},
        {1U, "", true, ERR_OVERFLOW, {}, Failed("LEDR ") + prompt},
        {3U, "later\r", true, ERR_OK, {"later"}, prompt}}},
      /* Only a line end received or the report ends a damaged line: a line sent in the silence,
       * before the shell has read, is its rest. */
      {"line cut by the buffer, the next line before the report joins it",
       {cutLine, {2U, "later\r", true, ERR_OVERFLOW, {}, Failed("LEDR later") + prompt}}},
      {"line cut by the buffer, the rest sent before a silence",
       {cutLine, {0U, "later\r", true, ERR_OVERFLOW, {}, Failed("LEDR later") + prompt}}},
      /* Typed by hand, a silence after every key: nothing changes without a loss. */
      {"silences without a loss",
       {{0U, "LE", true, ERR_OK, {}, nothing},
        Arrive(9U, "DR"),
        Arrive(9U, " on\r"),
        {0U, "", true, ERR_OK, {"LEDR on"}, prompt}}},
      /* A whole line lost after whole lines: reported with an empty head after the silence; the
       * line typed after it runs, also across silences. */
      {"line lost whole, the next typed by hand",
       {{0U, on4 + "LEDG on\r", true, ERR_OK, ranOn4, Times(prompt, 4U)},
        {2U, "", true, ERR_OVERFLOW, {}, lostWhole},
        Arrive(4U, "LEDB o"),
        {4U, "n\r", true, ERR_OK, {"LEDB on"}, prompt}}},
      /* Lost whole, a silence, then lines before the shell reads: the report comes first. */
      {"line lost whole, reported in the silence, the rest of it runs after the report",
       {{0U, returns32 + "LEDB ", true, ERR_OK, {}, nothing},
        {2U, "", true, ERR_OVERFLOW, {}, lostWhole},
        {48U, "later\r", true, ERR_OK, {"later"}, prompt}}},
      {"a line cut at the end of the buffer, the next sent after the report",
       {{0U, "\r\rLEDR duty 12345\rLEDG duty 3000\r", true, ERR_OK, {"LEDR duty 12345"}, prompt},
        {2U, "", true, ERR_OVERFLOW, {}, Failed("LEDG duty 3000") + prompt},
        {10U, "LEDB duty 777\r", true, ERR_OK, {"LEDB duty 777"}, prompt}}},
      /* A loss, then a line end received: the damaged line ends there; a silence inside the line
       * after it does not cut that one. */
      {"damaged line ended by its line end, the next across a silence",
       {{0U, on4 + "yy", true, ERR_OK, ranOn4, Times(prompt, 4U)},
        Arrive(0U, "z\rLEDG o"),
        {0U, "", true, ERR_OVERFLOW, {}, Failed("z") + prompt},
        {3U, "n\r", true, ERR_OK, {"LEDG on"}, prompt}}},
      /* The first bytes after the silence find the buffer still full: the line of which nothing
       * was kept is reported when the shell reads, and what arrives on without a silence is its
       * rest, dropped and reported (its loss may have held more). */
      {"line start lost as well",
       {Arrive(0U, on4 + "x"),
        {2U, "ab", true, ERR_OVERFLOW, ranOn4, Times(prompt, 4U) + lostWhole},
        Arrive(0U, "c\r"),
        {0U, "", true, ERR_OVERFLOW, {}, lostWhole},
        {0U, "", true, ERR_OK, {}, nothing}}},
      /* A silent line is refused without its "#" and without the prompt, at the line end that
       * comes in the silence before the shell reads. */
      {"silent damaged line, then an empty line",
       {{0U, "LEDR on\rLEDR on\rLEDR on\r#LEDR offf", true, ERR_OK, std::vector<std::string>(3U, "LEDR on"),
         Times(prompt, 3U)},
        {2U, "\r", true, ERR_OVERFLOW, {}, Failed("LEDR of")},
        {0U, "ok\r", true, ERR_OK, {"ok"}, prompt}}},
      /* A received NUL before a line leaves nothing waiting for the next call. */
      {"NUL first, the line after it read on",
       {{0U, std::string(1, '\0') + "LEDR on\r", true, ERR_OK, {"LEDR on"}, prompt}}},
      /* Bytes the UART lost are lost bytes: "345" garbled on the wire. */
      {"UART loss inside a line",
       {{0U,
         std::string("LEDR duty 12") + LOST_IN_UART + LOST_IN_UART + LOST_IN_UART + "\r",
         true,
         ERR_OVERFLOW,
         {},
         Failed("LEDR duty 12") + prompt},
        {0U, "LEDR duty 12345\r", true, ERR_OK, {"LEDR duty 12345"}, prompt}}},
      {"UART loss of a line end, reported after the silence",
       {{0U, std::string("LEDR on") + LOST_IN_UART, true, ERR_OK, {}, nothing},
        {2U, "", true, ERR_OVERFLOW, {}, Failed("LEDR on") + prompt},
        {0U, "LEDG on\r", true, ERR_OK, {"LEDG on"}, prompt}}},
      {"UART loss of a line end, the next line in the same stream",
       {{0U,
         std::string("LEDR on") + LOST_IN_UART + "LEDG on\r",
         true,
         ERR_OVERFLOW,
         {},
         Failed("LEDR onLEDG on") + prompt}}},
      {"UART loss of a whole line after a line",
       {{0U,
         std::string("LEDR on\r") + LOST_IN_UART + LOST_IN_UART + "\r",
         true,
         ERR_OVERFLOW,
         {"LEDR on"},
         prompt + lostWhole}}},
  };
  static const FSSH1_StdIOType serial = {FSSH1_ReadChar, recording::Io()->stdOut, recording::Io()->stdErr,
                                         FSSH1_KeyPressed};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    group.handles = true;
    byte buf[32];
    buf[0] = '\0';
    for (size_t i = 0; i < c.steps.size(); i++) {
      const LineStep &step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      for (unsigned t = 0U; t < step.ticks; t++) {
        FSSH1_OnTick();
      }
      for (char ch : step.arrives) {
        if (ch == LOST_IN_UART) {
          fake_as1::LineError();
        } else {
          ASSERT_TRUE(fake_as1::Receive(static_cast<unsigned char>(ch)));
        }
      }
      if (!step.poll) {
        continue;
      }
      ExpectCall(buf, &serial, step.result, step.executed, step.output);
    }
  }
}

/* The report of a loss at a silence is the boundary the user sees. A byte that arrives before its
 * first character is on the wire (the driver takes the second character only once the first has
 * left) was sent before the report could be seen: the damaged line's rest, dropped up to its line
 * end. One that arrives after it starts a new line, which runs: a line typed after a pause is not
 * lost because the board is still printing the report of what came before the pause. */
const char *typedDuringReport = nullptr; /* received as the report's character typedAt is printed */
size_t typedAt = 0U;
size_t silenceAt = 0U; /* the report's character at which the line's silence comes (0: none) */
size_t errCharacters = 0U;
void ErrTypingDuringReport(byte ch)
{
  if (++errCharacters == silenceAt) {
    FSSH1_OnTick();
    FSSH1_OnTick();
  }
  if (errCharacters == typedAt) {
    for (const char *p = typedDuringReport; p != nullptr && *p != '\0'; p++) {
      EXPECT_TRUE(fake_as1::Receive(static_cast<unsigned char>(*p)));
    }
  }
  recording::Io()->stdErr(ch);
}

TEST_F(ShellTest, LineReaderTakesTheReportOfASilentLossAsTheBoundaryOnceItIsOnTheWire)
{
  static const FSSH1_StdIOType serial = {FSSH1_ReadChar, recording::Io()->stdOut, ErrTypingDuringReport,
                                         FSSH1_KeyPressed};
  const Transcript prompt = Out(PROMPT);
  const std::string q40(40, 'q');
  enum Loss { IN_UART, LINES_IN_A_REST, PASTE, PASTE_READ_AT_ONCE, REST_GOES_ON };
  struct Case {
    const char *name;
    Loss loss;
    size_t at; /* the report's character at which "LEDG on\r" arrives */
    std::vector<std::string> executed;
    Transcript output;
  };
  const Case cases[] = {
      {"UART loss, typed before the report's first character",
       IN_UART,
       1U,
       {},
       Failed("L") + prompt + Failed("") + prompt},
      {"UART loss, typed while the first character is on the wire",
       IN_UART,
       2U,
       {},
       Failed("L") + prompt + Failed("") + prompt},
      {"UART loss, typed once the report is on the wire",
       IN_UART,
       3U,
       {"LEDG on"},
       Failed("L") + prompt + prompt},
      {"lines lost in a rest, typed before the report's first character",
       LINES_IN_A_REST,
       1U,
       {},
       Failed("") + prompt},
      {"lines lost in a rest, typed once the report is on the wire",
       LINES_IN_A_REST,
       3U,
       {"LEDG on"},
       Failed("") + prompt + prompt},
      /* the head of a paste that lost its tail, read at the silence after it */
      {"overlong paste, typed before the report's first character",
       PASTE,
       1U,
       {},
       Failed(q40.substr(0, 31)) + prompt + Failed("") + prompt},
      {"overlong paste, typed once the report is on the wire",
       PASTE,
       3U,
       {"LEDG on"},
       Failed(q40.substr(0, 31)) + prompt + prompt},
      /* read before its silence, which comes at the report's tenth character */
      {"overlong paste read at once, typed before its silence",
       PASTE_READ_AT_ONCE,
       5U,
       {},
       Failed(q40.substr(0, 31)) + prompt + Failed("") + prompt},
      {"overlong paste read at once, typed after its silence",
       PASTE_READ_AT_ONCE,
       20U,
       {"LEDG on"},
       Failed(q40.substr(0, 31)) + prompt + prompt},
      /* lines lost in a rest, its silence, then bytes before the reader reads: the rest goes on
       * after the report of those lines (which covers what came before the silence at the report's
       * tenth character), and the line typed after that silence runs */
      {"rest going on after its report, typed before the silence", REST_GOES_ON, 5U, {}, Failed("") + prompt},
      {"rest going on after its report, typed after the silence",
       REST_GOES_ON,
       20U,
       {"LEDG on"},
       Failed("") + prompt + prompt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    group.handles = true;
    byte buf[32];
    buf[0] = '\0';
    typedDuringReport = nullptr;
    if (c.loss == IN_UART) {
      /* a line that lost a byte in the UART */
      ASSERT_TRUE(fake_as1::Receive('L'));
      fake_as1::LineError();
    } else if (c.loss == PASTE || c.loss == PASTE_READ_AT_ONCE) {
      for (char ch : q40 + "\r") {
        (void)fake_as1::Receive(static_cast<unsigned char>(ch));
      }
    } else {
      /* an overlong line whose rest loses whole lines after its head's report (the flood case: two
       * overlong lines back to back) */
      for (char ch : q40) {
        (void)fake_as1::Receive(static_cast<unsigned char>(ch));
      }
      ExpectCall(buf, &serial, ERR_OVERFLOW, {}, Failed(q40.substr(0, 31)) + prompt);
      for (char ch : q40) {
        (void)fake_as1::Receive(static_cast<unsigned char>(ch));
      }
      if (c.loss == REST_GOES_ON) {
        FSSH1_OnTick();
        FSSH1_OnTick();
        ASSERT_TRUE(fake_as1::Receive('L'));
        ASSERT_TRUE(fake_as1::Receive('E'));
      }
    }
    silenceAt = c.loss == PASTE_READ_AT_ONCE || c.loss == REST_GOES_ON ? 10U : 0U;
    if (silenceAt == 0U) {
      FSSH1_OnTick();
      FSSH1_OnTick(); /* the line is silent: its report is due */
    }
    typedDuringReport = "LEDG on\r";
    typedAt = c.at;
    errCharacters = 0U;
    ExpectCall(buf, &serial, c.executed.empty() ? ERR_OVERFLOW : ERR_OK, c.executed, c.output);
    typedDuringReport = nullptr;
    silenceAt = 0U;
    /* whatever came of it, the line after the next silence runs */
    FSSH1_OnTick();
    FSSH1_OnTick();
    ASSERT_TRUE(fake_as1::Receive('x'));
    ASSERT_TRUE(fake_as1::Receive('\r'));
    ExpectCall(buf, &serial, ERR_OK, {"x"}, prompt);
  }
}

TEST_F(ShellTest, ReadLineReadsMarkedCharactersLikeAnyOther)
{
  static const FSSH1_StdIOType serial = {FSSH1_ReadChar, recording::Io()->stdOut, recording::Io()->stdErr,
                                         FSSH1_KeyPressed};
  for (int i = 0; i < 33; i++) { /* the last one dropped */
    ASSERT_TRUE(fake_as1::Receive('a'));
  }
  byte c = 0U;
  for (int i = 0; i < 31; i++) {
    FSSH1_ReadChar(&c);
  }
  ASSERT_TRUE(fake_as1::Receive('b')); /* after the drop */
  FSSH1_OnTick();
  FSSH1_OnTick();
  ASSERT_TRUE(fake_as1::Receive('c'));
  byte buf[8] = "x";
  ASSERT_TRUE(FSSH1_ReadLine(buf + 1, sizeof buf - 1U, &serial));
  EXPECT_STREQ(reinterpret_cast<const char *>(buf), "xabc");
}

TEST_F(ShellTest, LineReaderReadsNothingWhenNothingWaitsAndPassesTheCommandsResult)
{
  byte buf[32] = "LE";
  EXPECT_EQ(FSSH1_ReadAndParseLine(buf, sizeof buf, recording::Io(), RecordingGroup), ERR_OK);
  EXPECT_EQ(recording::StdInCalls(), 0U);
  EXPECT_STREQ(reinterpret_cast<const char *>(buf), "LE");

  recording::Feed("DR\r");
  EXPECT_EQ(FSSH1_ReadAndParseLine(buf, sizeof buf, recording::Io(), nullptr), ERR_FAILED);
  EXPECT_EQ(recording::Output(), Failed("LEDR") + Out(PROMPT));
}

TEST_F(ShellTest, ReadLineWithoutRoomForACharacterReadsNothing)
{
  std::vector<byte> one(1U, 'q'); /* on the heap, so that a write past it is caught */
  recording::Feed("ab\r");
  EXPECT_FALSE(FSSH1_ReadLine(one.data(), one.size(), recording::Io()));
  EXPECT_EQ(one[0], 'q');
  EXPECT_EQ(recording::Waiting(), 3U);
}

} /* namespace */
