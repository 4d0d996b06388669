/* The shell engine: column rule, dispatcher and parser protocol, built-in group with its help
 * screen, status report, date and time commands, line reader, and the serial channel against a fake
 * UART driver. Outputs are compared whole, byte for byte and channel by channel. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FSSH1.h"
#include "RxBuf3.h"
#include "TmDt1.h"
#include "UTIL1.h"
#include "ExpectedTexts.h"
#include "FakeAS1.h"
#include "FakeCpu.h"
#include "FakeKernel.h"
#include "Fakes.h"
#include "StdioRecord.h"

using expected::DASHES;
using expected::Failed;
using expected::PROMPT;
using expected::SHELL_HELP;

namespace {

const unsigned char *U(const std::string &text)
{
  return reinterpret_cast<const unsigned char *>(text.c_str());
}

/* A command group for the protocol tests: records what it was offered and answers as told. */
struct GroupCall {
  std::string cmd;
  bool handledOnEntry;
  bool operator==(const GroupCall &other) const
  {
    return cmd == other.cmd && handledOnEntry == other.handledOnEntry;
  }
};
std::vector<GroupCall> groupCalls;
bool groupHandles;
byte groupResult;
std::string groupText; /* what it prints on stdOut when called */

byte RecordingGroup(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  groupCalls.push_back({reinterpret_cast<const char *>(cmd), *handled});
  for (char ch : groupText) {
    io->stdOut(static_cast<byte>(ch));
  }
  if (groupHandles) {
    *handled = TRUE;
  }
  return groupResult;
}

void PrintTo(const GroupCall &call, std::ostream *os)
{
  *os << "{\"" << call.cmd << "\", handled " << call.handledOnEntry << "}";
}

class ShellTest : public ::testing::Test {
protected:
  void SetUp() override { ResetAll(); }

  static void ResetAll()
  {
    ResetFakes();
    FSSH1_Init(); /* also starts the line reader at the beginning of a line */
    TmDt1_Init();
    groupCalls.clear();
    groupHandles = false;
    groupResult = ERR_OK;
    groupText.clear();
  }

  static byte Dispatch(const std::string &cmd, FSSH1_ParseCommandCallback callback = nullptr)
  {
    return FSSH1_ParseCommand(U(cmd), recording::Io(), callback);
  }
};

/* ---- Column rule and plain output ---- */

TEST_F(ShellTest, HelpAndStatusLinesPutTheSeparatorInItsColumn)
{
  struct Case {
    bool help;
    const char *a;
    const char *b;
    const char *line;
  };
  const Case cases[] = {
      {true, "FSSH1", "Group of FSSH1 commands\r\n",
       "FSSH1                     ; Group of FSSH1 commands\r\n"},
      {true, "  help|status", "x\r\n", "  help|status             ; x\r\n"},
      {true, "", "x", "                          ; x"},
      {true, "abcdefghijklmnopqrstuvwxyz", "x", "abcdefghijklmnopqrstuvwxyz; x"},
      {true, "abcdefghijklmnopqrstuvwxyz0123", "x", "abcdefghijklmnopqrstuvwxyz; x"},
      {false, "Free heap", "", "Free heap    : "},
      {false, "SW RTC", "v\r\n", "SW RTC       : v\r\n"},
      {false, "abcdefghijklmnopqrst", "", "abcdefghijklm: "},
      {false, "", "", "             : "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a);
    recording::Reset();
    if (c.help) {
      FSSH1_SendHelpStr(c.a, c.b, recording::Io()->stdErr);
    } else {
      FSSH1_SendStatusStr(c.a, c.b, recording::Io()->stdErr);
    }
    EXPECT_EQ(recording::Output(), Err(c.line));
  }
}

TEST_F(ShellTest, SendStrSendsEveryByteUnchangedAndNothingForAnEmptyText)
{
  std::string all;
  for (int b = 1; b <= 255; b++) {
    all += static_cast<char>(b);
  }
  FSSH1_SendStr(U(all), recording::Io()->stdOut);
  EXPECT_EQ(recording::Output(), Out(all));
  recording::Reset();
  FSSH1_SendStr("", recording::Io()->stdOut);
  EXPECT_TRUE(recording::Output().Empty());
}

/* ---- Dispatcher and built-in group ---- */

TEST_F(ShellTest, DispatcherAnswersBuiltInCommandsFailuresAndPromptRules)
{
  struct Case {
    const char *cmd;
    Transcript output;
    byte result;
  };
  const Case cases[] = {
      {"", Transcript(), ERR_OK},
      {"help", Out(SHELL_HELP + PROMPT), ERR_OK},
      {"FSSH1 help", Out(SHELL_HELP + PROMPT), ERR_OK},
      {"#help", Out(SHELL_HELP), ERR_OK},
      {"help ", Failed("help ") + Out(PROMPT), ERR_FAILED},
      {"Help", Failed("Help") + Out(PROMPT), ERR_FAILED},
      {"FSSH1 date", Failed("FSSH1 date") + Out(PROMPT), ERR_FAILED},
      {"FSSH1", Failed("FSSH1") + Out(PROMPT), ERR_FAILED},
      {"#", Failed(""), ERR_FAILED},
      {"#nothing", Failed("nothing"), ERR_FAILED},
      {"##help", Failed("#help"), ERR_FAILED},
      {"date", Out("SW date 22.07.2012\r\n" + PROMPT), ERR_OK},
      {"#time", Out("SW time 17:51:31,00\r\n"), ERR_OK},
      {"timer", Out("SW time 17:51:31,00\r\n" + PROMPT), ERR_OK},
      /* an error of the built-in group: its own text only, no failure text, no prompt */
      {"date 99", Err("*** error while reading command! ***date 99\r\n"), ERR_FAILED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmd);
    ResetAll();
    EXPECT_EQ(Dispatch(c.cmd), c.result);
    EXPECT_EQ(recording::Output(), c.output);
  }
}

TEST_F(ShellTest, EveryGroupSeesEveryCommandUnlessTheBuiltInGroupFails)
{
  struct Case {
    const char *cmd;
    bool handles;
    byte groupResult;
    std::vector<GroupCall> calls;
    Transcript output;
    byte result;
  };
  const std::string groupOut = "[group]";
  const std::string statusHead = DASHES + "\r\nSYSTEM STATUS\r\n";
  const Case cases[] = {
      /* nobody handles it: the failure text and the prompt */
      {"foo", false, ERR_OK, {{"foo", false}}, Out(groupOut) + Failed("foo") + Out(PROMPT), ERR_FAILED},
      /* the group handles it */
      {"foo", true, ERR_OK, {{"foo", false}}, Out(groupOut + PROMPT), ERR_OK},
      /* the group gets the text after the "#"; silent, so no prompt */
      {"#foo", true, ERR_OK, {{"foo", false}}, Out(groupOut), ERR_OK},
      /* an error of the group counts even when it set handled: failure text and prompt */
      {"foo", true, ERR_RANGE, {{"foo", false}}, Out(groupOut) + Failed("foo") + Out(PROMPT), ERR_FAILED},
      {"#foo", false, ERR_FAILED, {{"foo", false}}, Out(groupOut) + Failed("foo"), ERR_FAILED},
      /* handled by the built-in group, still offered to the group, which sees handled TRUE */
      {"help", false, ERR_OK, {{"help", true}}, Out(SHELL_HELP + groupOut + PROMPT), ERR_OK},
      {"date", true, ERR_OK, {{"date", true}}, Out("SW date 22.07.2012\r\n" + groupOut + PROMPT), ERR_OK},
      /* the built-in group fails: the group is not asked */
      {"time x", true, ERR_OK, {}, Err("*** error while reading command: time x\r\n"), ERR_FAILED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmd);
    ResetAll();
    groupHandles = c.handles;
    groupResult = c.groupResult;
    groupText = groupOut;
    EXPECT_EQ(Dispatch(c.cmd, RecordingGroup), c.result);
    EXPECT_EQ(groupCalls, c.calls);
    EXPECT_EQ(recording::Output(), c.output);
  }
}

/* ---- Date and time ---- */

TEST_F(ShellTest, DateAndTimeShowAndSetTheClockOrPrintTheirErrorTexts)
{
  struct Case {
    const char *cmd;
    Transcript output;
    byte result;
    DATEREC date; /* the clock afterwards */
    TIMEREC time;
  };
  const DATEREC start = {2012U, 7U, 22U};
  const TIMEREC startTime = {17U, 51U, 31U, 0U};
  const Case cases[] = {
      {"date", Out("SW date 22.07.2012\r\n" + PROMPT), ERR_OK, start, startTime},
      {"date05.03.2013", Out("SW date 22.07.2012\r\n" + PROMPT), ERR_OK, start, startTime},
      {"date 05.03.2013", Out("SW date 05.03.2013\r\n" + PROMPT), ERR_OK, {2013U, 3U, 5U}, startTime},
      {"date 5-3-13 and more", Out("SW date 05.03.2013\r\n" + PROMPT), ERR_OK, {2013U, 3U, 5U}, startTime},
      {"date 31.12.2099", Out("SW date 31.12.2099\r\n" + PROMPT), ERR_OK, {2099U, 12U, 31U}, startTime},
      {"date 31.02.2013", Err("***Failed to set date\r\n"), ERR_FAILED, start, startTime},
      {"date 1.1.100", Err("***Failed to set date\r\n"), ERR_FAILED, start, startTime},
      {"date ", Err("*** error while reading command! ***date \r\n"), ERR_FAILED, start, startTime},
      {"date 22/07/2012", Err("*** error while reading command! ***date 22/07/2012\r\n"), ERR_FAILED, start,
       startTime},
      {"time", Out("SW time 17:51:31,00\r\n" + PROMPT), ERR_OK, start, startTime},
      {"time12:00:00", Out("SW time 17:51:31,00\r\n" + PROMPT), ERR_OK, start, startTime},
      {"time 09:07:02,4", Out("SW time 09:07:02,40\r\n" + PROMPT), ERR_OK, start, {9U, 7U, 2U, 40U}},
      {"time 9:7:2", Out("SW time 09:07:02,00\r\n" + PROMPT), ERR_OK, start, {9U, 7U, 2U, 0U}},
      {"time 23:59:59,99 rest", Out("SW time 23:59:59,99\r\n" + PROMPT), ERR_OK, start, {23U, 59U, 59U, 99U}},
      {"time 24:00:00", Err("***Failed to set SW RTC time\r\n"), ERR_FAILED, start, startTime},
      {"time ", Err("*** error while reading command: time \r\n"), ERR_FAILED, start, startTime},
      {"time 12:30", Err("*** error while reading command: time 12:30\r\n"), ERR_FAILED, start, startTime},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmd);
    ResetAll();
    EXPECT_EQ(Dispatch(c.cmd), c.result);
    EXPECT_EQ(recording::Output(), c.output);
    DATEREC date;
    TIMEREC time;
    ASSERT_EQ(TmDt1_GetDate(&date), ERR_OK);
    ASSERT_EQ(TmDt1_GetTime(&time), ERR_OK);
    EXPECT_EQ(date.Year, c.date.Year);
    EXPECT_EQ(date.Month, c.date.Month);
    EXPECT_EQ(date.Day, c.date.Day);
    EXPECT_EQ(time.Hour, c.time.Hour);
    EXPECT_EQ(time.Min, c.time.Min);
    EXPECT_EQ(time.Sec, c.time.Sec);
    EXPECT_EQ(time.Sec100, c.time.Sec100);
  }
}

TEST_F(ShellTest, ClockTextsAppendToWhatTheBufferHolds)
{
  byte buf[24] = "at ";
  ASSERT_EQ(AddSWRTCDate(buf, sizeof buf), ERR_OK);
  EXPECT_STREQ(reinterpret_cast<const char *>(buf), "at 22.07.2012");
  ASSERT_EQ(AddSWRTCTime(buf, sizeof buf), ERR_OK);
  EXPECT_STREQ(reinterpret_cast<const char *>(buf), "at 22.07.201217:51:31,0"); /* cut to 23 characters */
}

/* The clock texts as the bounded text operations build them: each two-digit field is
 * UTIL1_strcatNum16uFormatted(buf, size, value, '0', 2) after its separator's UTIL1_chcat. */
void AppendFieldAsFormatted(byte *buf, word size, char separator, byte value)
{
  if (separator != '\0') {
    UTIL1_chcat(buf, size, static_cast<uint8_t>(separator));
  }
  UTIL1_strcatNum16uFormatted(buf, size, value, '0', 2U);
}

TEST_F(ShellTest, ClockTextsInBuffersOfEverySizeAreTheFormattedOperations)
{
  /* Also in the smallest buffers, where the conversion's bound leaves a field's "0" alone, and with
   * nothing written past the buffer's size. */
  constexpr size_t MEM = 32U;
  const DATEREC dates[] = {{2013, 2, 1}, {2099, 12, 31}};
  const TIMEREC times[] = {{9, 45, 3, 7}, {23, 59, 59, 99}, {0, 0, 0, 0}};
  for (const DATEREC &d : dates) {
    ASSERT_EQ(TmDt1_SetDate(d.Year, d.Month, d.Day), ERR_OK);
    for (const TIMEREC &t : times) {
      ASSERT_EQ(TmDt1_SetTime(t.Hour, t.Min, t.Sec, t.Sec100), ERR_OK);
      for (word size = 0U; size <= 24U; ++size) {
        for (const char *initial : {"", "a", "at "}) {
          if (size == 0U ? initial[0] != '\0' : std::strlen(initial) >= size) {
            continue;
          }
          SCOPED_TRACE(std::to_string(size) + " bytes after \"" + initial + "\"");
          byte got[MEM];
          byte want[MEM];
          std::memset(got, 0xA5, sizeof got);
          std::memset(want, 0xA5, sizeof want);
          std::memcpy(got, initial, std::strlen(initial) + (size == 0U ? 0U : 1U));
          std::memcpy(want, got, sizeof got);
          ASSERT_EQ(AddSWRTCDate(got, size), ERR_OK);
          AppendFieldAsFormatted(want, size, '\0', d.Day);
          AppendFieldAsFormatted(want, size, '.', d.Month);
          UTIL1_chcat(want, size, '.');
          UTIL1_strcatNum16u(want, size, d.Year);
          EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << "date";
          ASSERT_EQ(AddSWRTCTime(got, size), ERR_OK);
          AppendFieldAsFormatted(want, size, '\0', t.Hour);
          AppendFieldAsFormatted(want, size, ':', t.Min);
          AppendFieldAsFormatted(want, size, ':', t.Sec);
          AppendFieldAsFormatted(want, size, ',', t.Sec100);
          EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << "time";
        }
      }
    }
  }
}

/* ---- Status report ---- */

const std::string TASK_TABLE = "\r\nShell\t\tR\t1\t380\t0\r\n"
                               "IDLE\t\tR\t0\t276\t2\r\n"
                               "Task1\t\tB\t0\t270\t1\r\n";

/* The report's lines after the task table, with the build stamp this test is compiled with
 * (SOURCE_DATE_EPOCH of 5 March 2013, 09:07:02). */
const std::string REPORT_TAIL = "RTOS ticks   : 100 Hz, 10 ms\r\n"
                                "Free heap    : 6000 bytes\r\n"
                                "Firmware     : Mar  5 2013 09:07:02\r\n"
                                "SW RTC       : 22.07.2012 17:51:31,00\r\n";

const std::string REPORT_HEAD = DASHES + "\r\nSYSTEM STATUS\r\n" + DASHES +
                                "\r\nTASK LIST:\r\nName\t\tStatus\tPrio\tStack\tTCB#\r\n" + DASHES;

TEST_F(ShellTest, StatusReportPrintsTheFramedTaskTableTicksHeapBuildAndClock)
{
  fakekernel::tasks.taskList = TASK_TABLE;
  fakekernel::heap.freeBytes = 6000U;
  EXPECT_EQ(Dispatch("FSSH1 status"), ERR_OK);
  EXPECT_EQ(recording::Output(), Out(REPORT_HEAD + TASK_TABLE + REPORT_TAIL + PROMPT));
  /* 40 bytes per task; the buffer went to vTaskList and back to the heap before the heap figure */
  EXPECT_EQ(fakekernel::Allocations(), std::vector<size_t>{120U});
  EXPECT_EQ(fakekernel::tasks.taskListSizes, std::vector<size_t>{120U});
  EXPECT_TRUE(fakekernel::tasks.taskListGotMallocBuffer);
  EXPECT_EQ(fakekernel::OutstandingBlocks(), 0U);
}

TEST_F(ShellTest, StatusReportSizesTheTaskTableByTheNumberOfTasks)
{
  fakekernel::tasks.numberOfTasks = 5U;
  EXPECT_EQ(FSSH1_PrintStatus(recording::Io()), ERR_OK);
  EXPECT_EQ(fakekernel::Allocations(), std::vector<size_t>{200U});
  EXPECT_EQ(fakekernel::tasks.taskListSizes, std::vector<size_t>{200U});
}

TEST_F(ShellTest, StatusReportWithoutHeapPrintsOutOfHeapInPlaceOfTheTable)
{
  fakekernel::heap.fails = true;
  fakekernel::heap.freeBytes = 6000U;
  /* handled by the built-in group: the next group sees handled TRUE and no failure text follows */
  EXPECT_EQ(Dispatch("status", RecordingGroup), ERR_OK);
  EXPECT_EQ(groupCalls, (std::vector<GroupCall>{{"status", true}}));
  EXPECT_EQ(recording::Output(),
            Out(REPORT_HEAD) + Err("\r\n*** out of heap! ***\r\n") + Out(REPORT_TAIL + PROMPT));
  EXPECT_TRUE(fakekernel::tasks.taskListSizes.empty());
}

/* ---- Line reader ---- */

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

TEST_F(ShellTest, LineReaderExecutesOneCompleteLinePerCallAndNeverAPieceOfAnOverlongOne)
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
       {{"LE" + nul + "D", ERR_OK, {}, "LE", nothing}, {"R\r", ERR_OK, {"LEDR"}, "", prompt}}},
      {"NUL first", {{nul, ERR_FAILED, {}, "", nothing}}},
      {"two lines in one burst",
       {{"a\rb\r", ERR_OK, {"a"}, "", prompt},
        {"", ERR_OK, {"b"}, "", prompt},
        {"", ERR_OK, {}, "", nothing}}},
      {"CR LF pair", {{"x\r\n", ERR_OK, {"x"}, "", prompt}, {"", ERR_OK, {}, "", nothing}}},
      {"LF alone", {{"y\n", ERR_OK, {"y"}, "", prompt}}},
      {"empty lines", {{"\r", ERR_OK, {}, "", nothing}, {"\n", ERR_OK, {}, "", nothing}}},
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
      {"40 characters, then a line",
       {{L31 + "567890123\rok\r", ERR_OVERFLOW, {}, "", Failed(L31) + prompt},
        {"", ERR_OK, {"ok"}, "", prompt}}},
      {"rest of an overlong line across calls",
       {{L31, ERR_OVERFLOW, {}, "", Failed(L31) + prompt},
        {"abc", ERR_OK, {}, "", nothing},
        {"de\r\nok\r", ERR_OK, {}, "", nothing},
        {"", ERR_OK, {"ok"}, "", prompt}}},
      {"silent overlong line", {{"#" + L30, ERR_OVERFLOW, {}, "", Failed(L30)}}},
      {"partial line runs over",
       {{"abc", ERR_OK, {}, "abc", nothing},
        {L29.substr(0, 28) + "XYZ", ERR_OVERFLOW, {}, "", Failed("abc" + L29.substr(0, 28)) + prompt},
        {"Z\r", ERR_OK, {}, "", nothing}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    groupHandles = true;
    byte buf[32];
    buf[0] = '\0';
    for (size_t i = 0; i < c.polls.size(); i++) {
      const Poll &poll = c.polls[i];
      SCOPED_TRACE("poll " + std::to_string(i + 1));
      recording::Feed(poll.arrives);
      recording::Clear();
      groupCalls.clear();
      EXPECT_EQ(FSSH1_ReadAndParseLine(buf, sizeof buf, recording::Io(), RecordingGroup), poll.result);
      std::vector<std::string> executed;
      for (const GroupCall &call : groupCalls) {
        executed.push_back(call.cmd);
      }
      EXPECT_EQ(executed, poll.executed);
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(buf)), poll.bufferAfter);
      EXPECT_EQ(recording::Output(), poll.output);
    }
  }
}

/* The line reader over the serial line, when the receive buffer overflows: bytes arrive through the
 * UART driver into the 32-byte ring buffer, back to back within a step, with the given number of
 * ticks of silence before them. No command runs that was not received whole; a line that lost
 * bytes is refused like an overlong one, and ends at its next line end received or at the first
 * byte after a silence of more than a tick (two ticks since the byte before). */
struct LineStep {
  unsigned ticks;      /* of silence before the bytes arrive */
  std::string arrives; /* back to back */
  bool poll;           /* then one call of the reader, with what it must give */
  byte result;
  std::vector<std::string> executed;
  Transcript output;
};

/* Bytes arriving without a call of the reader. */
LineStep Arrive(unsigned ticks, const std::string &bytes)
{
  return {ticks, bytes, false, ERR_OK, {}, Transcript()};
}

TEST_F(ShellTest, LineReaderOnTheSerialLineNeverRunsALineThatLostBytesAndRunsTheWholeOneAfterIt)
{
  struct Case {
    const char *name;
    std::vector<LineStep> steps;
  };
  const Transcript prompt = Out(PROMPT);
  const Transcript nothing;
  const std::string on4 = "LEDR on\rLEDR on\rLEDR on\rLEDR on\r"; /* fills the buffer */
  const LineStep ranOn = {0U, "", true, ERR_OK, {"LEDR on"}, prompt};
  const std::string B29(29, 'B');
  const Case cases[] = {
      /* A paste of 40 characters and its line end: 32 kept, the rest lost, line end included. */
      {"overlong paste, then a command after a silence",
       {{0U, L31 + "567890123\r", true, ERR_OVERFLOW, {}, Failed(L31) + prompt},
        {2U, "LEDG status\r", true, ERR_OK, {"LEDG status"}, prompt}}},
      {"overlong paste, then a command after a single tick: still the damaged line",
       {{0U, L31 + "567890123\r", true, ERR_OVERFLOW, {}, Failed(L31) + prompt},
        {1U, "LEDG status\r", true, ERR_OK, {}, nothing},
        {5U, "next\r", true, ERR_OK, {"next"}, prompt}}},
      /* The tail of a damaged line: bytes lost between two lines' worth of the same stream. */
      {"tail after a loss in one stream",
       {{0U, "A\r" + B29 + "\rxyz", true, ERR_OK, {"A"}, prompt},
        {0U, "", true, ERR_OK, {B29}, prompt},
        {0U, "LEDR on\r", true, ERR_OVERFLOW, {}, Failed("LEDR on") + prompt},
        {3U, "LEDR on\r", true, ERR_OK, {"LEDR on"}, prompt}}},
      /* Five commands in 43 bytes: "LEDR neg" loses its tail, the "status" after it is lost whole;
       * then another command. */
      {"line cut by the buffer, then the same command sent again",
       {{0U, "LEDR off\rLEDG off\rLEDB off\rLEDR neg\rstatus\r", true, ERR_OK, {"LEDR off"}, prompt},
        {0U, "", true, ERR_OK, {"LEDG off"}, prompt},
        {0U, "", true, ERR_OK, {"LEDB off"}, prompt},
        {0U, "", true, ERR_OK, {}, nothing},
        {2U, "later\r", true, ERR_OVERFLOW, {}, Failed("LEDR ") + prompt},
        {0U, "", true, ERR_OK, {"later"}, prompt}}},
      {"line cut by the buffer, the rest sent before a silence",
       {{0U, "LEDR off\rLEDG off\rLEDB off\rLEDR neg\rstatus\r", true, ERR_OK, {"LEDR off"}, prompt},
        {0U, "", true, ERR_OK, {"LEDG off"}, prompt},
        {0U, "", true, ERR_OK, {"LEDB off"}, prompt},
        {0U, "later\r", true, ERR_OVERFLOW, {}, Failed("LEDR later") + prompt}}},
      /* Typed by hand, a silence after every key: nothing changes without a loss. */
      {"silences without a loss",
       {{0U, "LE", true, ERR_OK, {}, nothing},
        Arrive(9U, "DR"),
        Arrive(9U, " on\r"),
        {0U, "", true, ERR_OK, {"LEDR on"}, prompt}}},
      /* A whole line lost after whole lines: nothing received of it, nothing reported; the line
       * typed after it runs, also across silences. */
      {"line lost whole, the next typed by hand",
       {{0U, on4 + "LEDG on\r", true, ERR_OK, {"LEDR on"}, prompt},
        ranOn,
        ranOn,
        ranOn,
        Arrive(4U, "LEDB o"),
        {4U, "n\r", true, ERR_OK, {"LEDB on"}, prompt}}},
      /* A loss, then a line end received: the damaged line ends there; a silence inside the line
       * after it does not cut that one. */
      {"damaged line ended by its line end, the next across a silence",
       {{0U, on4 + "yy", true, ERR_OK, {"LEDR on"}, prompt},
        Arrive(0U, "z\rLEDG o"),
        ranOn,
        ranOn,
        ranOn,
        {0U, "", true, ERR_OVERFLOW, {}, Failed("z") + prompt},
        {3U, "n\r", true, ERR_OK, {"LEDG on"}, prompt}}},
      /* The first bytes after the silence find the buffer still full: that line is damaged too. */
      {"line start lost as well",
       {Arrive(0U, on4 + "x"),
        {2U, "ab", true, ERR_OK, {"LEDR on"}, prompt},
        Arrive(0U, "c\r"),
        ranOn,
        ranOn,
        ranOn,
        {0U, "", true, ERR_OVERFLOW, {}, Failed("c") + prompt},
        {0U, "", true, ERR_OK, {}, nothing}}},
      /* A silent line is refused without its "#" and without the prompt; the line end after the
       * silence is an empty line. */
      {"silent damaged line, then an empty line",
       {{0U, "LEDR on\rLEDR on\rLEDR on\r#LEDR offf", true, ERR_OK, {"LEDR on"}, prompt},
        ranOn,
        ranOn,
        {0U, "", true, ERR_OK, {}, nothing},
        {2U, "\r", true, ERR_OVERFLOW, {}, Failed("LEDR of")},
        {0U, "ok\r", true, ERR_OK, {"ok"}, prompt}}},
  };
  static const FSSH1_StdIOType serial = {FSSH1_ReadChar, recording::Io()->stdOut, recording::Io()->stdErr,
                                         FSSH1_KeyPressed};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    groupHandles = true;
    byte buf[32];
    buf[0] = '\0';
    for (size_t i = 0; i < c.steps.size(); i++) {
      const LineStep &step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      for (unsigned t = 0U; t < step.ticks; t++) {
        FSSH1_OnTick();
      }
      for (char ch : step.arrives) {
        ASSERT_TRUE(fake_as1::Receive(static_cast<unsigned char>(ch)));
      }
      if (!step.poll) {
        continue;
      }
      recording::Clear();
      groupCalls.clear();
      EXPECT_EQ(FSSH1_ReadAndParseLine(buf, sizeof buf, &serial, RecordingGroup), step.result);
      std::vector<std::string> executed;
      for (const GroupCall &call : groupCalls) {
        executed.push_back(call.cmd);
      }
      EXPECT_EQ(executed, step.executed);
      EXPECT_EQ(recording::Output(), step.output);
    }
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
  for (int i = 0; i < 32; i++) {
    FSSH1_ReadChar(&c);
  }
  FSSH1_OnTick();
  FSSH1_OnTick();
  for (char ch : std::string("bc\r")) {
    ASSERT_TRUE(fake_as1::Receive(static_cast<unsigned char>(ch)));
  }
  byte buf[8] = "x";
  ASSERT_TRUE(FSSH1_ReadLine(buf + 1, sizeof buf - 1U, &serial));
  EXPECT_STREQ(reinterpret_cast<const char *>(buf), "xbc\r");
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

/* ---- Serial channel ---- */

TEST_F(ShellTest, InitOpensTheDriverEmptiesTheBufferAndArmsOneByteReception)
{
  fake_as1::Reset();
  fake_as1::receiveRefusals = 2U;
  (void)RxBuf3_Put('x');
  FSSH1_Init();
  EXPECT_EQ(fake_as1::initCalls, 1U);
  EXPECT_TRUE(fake_as1::initWithNull);
  EXPECT_EQ(fake_as1::receiveCalls, 3U); /* refused twice, then armed */
  EXPECT_TRUE(fake_as1::rxArmed);
  EXPECT_FALSE(FSSH1_KeyPressed());
  EXPECT_FALSE(fake_as1::foreignRecord);
  EXPECT_FALSE(fake_as1::sizeNotOne);
}

TEST_F(ShellTest, FortyBytesAtOnceKeepTheFirstThirtyTwoInOrder)
{
  for (int i = 0; i < 40; i++) {
    ASSERT_TRUE(fake_as1::Receive(static_cast<unsigned char>('A' + i)))
        << "reception not re-armed after byte " << i;
  }
  std::string got;
  while (FSSH1_KeyPressed()) {
    byte c = 0xEEU;
    FSSH1_ReadChar(&c);
    got += static_cast<char>(c);
  }
  EXPECT_EQ(got, "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`");
  byte c = 0xEEU;
  FSSH1_ReadChar(&c);
  EXPECT_EQ(c, 0U);
  EXPECT_FALSE(fake_as1::foreignRecord);
}

TEST_F(ShellTest, AReceivedNulIsWaitingButReadsLikeAnEmptyBuffer)
{
  ASSERT_TRUE(fake_as1::Receive(0U));
  EXPECT_TRUE(FSSH1_KeyPressed());
  byte c = 0xEEU;
  FSSH1_ReadChar(&c);
  EXPECT_EQ(c, 0U);
  EXPECT_FALSE(FSSH1_KeyPressed());
}

TEST_F(ShellTest, SendCharReturnsOnlyAfterTheEventOfItsOwnByte)
{
  struct Case {
    unsigned delay;    /* busy waits until the event */
    unsigned refusals; /* ERR_BUSY replies first */
  };
  const Case cases[] = {{0U, 0U}, {1U, 0U}, {4U, 0U}, {0U, 3U}, {2U, 2U}};
  for (const Case &c : cases) {
    SCOPED_TRACE("delay " + std::to_string(c.delay) + ", refusals " + std::to_string(c.refusals));
    fake_as1::Reset();
    FSSH1_Init();
    fake_as1::sendDelay = c.delay;
    fake_as1::sendRefusals = c.refusals;
    FSSH1_SentFlag = TRUE; /* left over from an earlier byte */
    FSSH1_SendChar('\n');
    EXPECT_FALSE(fake_as1::txPending);
    EXPECT_EQ(fake_as1::sentEvents, 1U);
    EXPECT_EQ(fake_as1::wire, std::vector<unsigned char>{0x0AU});
    EXPECT_EQ(fake_as1::sentFlagAtRequest, std::vector<bool>{false});
    EXPECT_FALSE(fake_as1::foreignRecord);
    EXPECT_FALSE(fake_as1::sizeNotOne);
  }
}

TEST_F(ShellTest, SendCharSendsEveryByteValueUnchangedInOrder)
{
  fake_as1::sendDelay = 1U;
  std::vector<unsigned char> all;
  for (int b = 0; b <= 255; b++) {
    all.push_back(static_cast<unsigned char>(b));
    FSSH1_SendChar(static_cast<byte>(b));
  }
  EXPECT_EQ(fake_as1::wire, all);
  EXPECT_EQ(fake_as1::sentEvents, 256U);
}

TEST_F(ShellTest, DefaultStdioRunsTheShellOverTheSerialLine)
{
  EXPECT_EQ(FSSH1_GetStdio(), FSSH1_GetStdio());
  struct Case {
    const char *line;
    std::string wire;
  };
  const Case cases[] = {
      {"date\r", "SW date 22.07.2012\r\n" + PROMPT},
      {"#x\r", Failed("x").Bytes()}, /* error text on the same line */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    fake_as1::wire.clear();
    for (const char *p = c.line; *p != '\0'; p++) {
      ASSERT_TRUE(fake_as1::Receive(static_cast<unsigned char>(*p)));
    }
    byte buf[32];
    buf[0] = '\0';
    (void)FSSH1_ReadAndParseLine(buf, sizeof buf, FSSH1_GetStdio(), nullptr);
    EXPECT_EQ(std::string(fake_as1::wire.begin(), fake_as1::wire.end()), c.wire);
  }
}

} /* namespace */
