/* The shell engine: column rule, dispatcher and parser protocol, built-in group with its help
 * screen, status report, date and time commands, and the serial channel against a fake UART driver
 * (the line reader has its own file, FSSH1_reader_test.cpp). Outputs are compared whole, byte for byte and
 * channel by channel. */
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
#include "ShellFixture.h"
#include "StdioRecord.h"

using expected::DASHES;
using expected::Failed;
using expected::PROMPT;
using expected::SHELL_HELP;

namespace {

using namespace shell_fixture;

/* ---- Column rule and plain output ---- */

TEST_F(ShellTest, HelpAndStatusLinesPutTheSeparatorInItsColumn)
{
  // Each row picks one of the two line builders. The left text is padded or cut to a fixed width,
  // 26 characters for help and 13 for status, then comes "; " or ": ", and the right text follows
  // unchanged, including its line end if it has one. So a 30-character name loses its last four
  // characters in a help line, and 20 letters shrink to 13 in a status line.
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
    // The recording accumulates, so it is emptied per row; otherwise a row would be compared with
    // the output of the rows before it.
    recording::Reset();
    if (c.help) {
      FSSH1_SendHelpStr(c.a, c.b, recording::Io()->stdErr);
    } else {
      FSSH1_SendStatusStr(c.a, c.b, recording::Io()->stdErr);
    }
    // The functions were handed the stdErr callback, so the whole line has to arrive on that
    // channel and none of it on stdOut.
    EXPECT_EQ(recording::Output(), Err(c.line));
  }
}

TEST_F(ShellTest, SendStrSendsEveryByteUnchangedAndNothingForAnEmptyText)
{
  // Value 0 is left out because it terminates the text; the other 255 values, control characters
  // and those above 127 included, must pass through untouched.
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
  // The rows pin down how a command is matched. Help needs an exact, case-sensitive text, so a
  // trailing space makes it fail, while "timer" still counts as time because only its beginning is
  // compared. One leading "#" is removed and suppresses the prompt; a second one stays in the
  // command and in the failure text.
  struct Case {
    const char *cmd;
    Transcript output;
    byte result;
  };
  // An empty command is accepted silently without even a prompt, but "#" alone is not: what
  // remains after removing the "#" is an empty text that nobody handles, so the failure text
  // appears with nothing in it.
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
    // Every row starts from the same clock, 22.07.2012 17:51:31,00, and an empty recording, so
    // rows can be added or reordered freely.
    ResetAll();
    EXPECT_EQ(Dispatch(c.cmd), c.result);
    EXPECT_EQ(recording::Output(), c.output);
  }
}

TEST_F(ShellTest, EveryGroupSeesEveryCommandUnlessTheBuiltInGroupFails)
{
  // The first three fields set the command and how the recording group reacts; the last three are
  // what must follow. The output also fixes the order: built-in text first, then the group's text,
  // then the failure text if there is one, and the prompt last.
  struct Case {
    const char *cmd;
    bool handles;
    byte groupResult;
    // Each entry holds the command text the group received and the value of the handled flag on
    // entry. An empty list means that the group must not be called at all.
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
    // The group is configured after ResetAll so that the reset cannot undo it. The reset also has
    // to leave group.calls empty, since a row expects one call at most.
    group.handles = c.handles;
    group.result = c.groupResult;
    group.text = groupOut;
    EXPECT_EQ(Dispatch(c.cmd, RecordingGroup), c.result);
    EXPECT_EQ(group.calls, c.calls);
    EXPECT_EQ(recording::Output(), c.output);
  }
}

/* ---- Date and time ---- */

TEST_F(ShellTest, DateAndTimeShowAndSetTheClockOrPrintTheirErrorTexts)
{
  // An argument is read only after "date " or "time " with the space; "date05.03.2013" just shows
  // the clock. Text after a complete value is ignored, a two-digit year counts from 2000 (13 gives
  // 2013), and a single digit after the comma means tenths, so ",4" becomes 40 hundredths.
  struct Case {
    const char *cmd;
    Transcript output;
    byte result;
    DATEREC date; /* the clock afterwards */
    TIMEREC time;
  };
  const DATEREC start = {2012U, 7U, 22U};
  const TIMEREC startTime = {17U, 51U, 31U, 0U};
  // There are two kinds of failure. Text that cannot be read, such as "time 12:30" without
  // seconds, is echoed in the error message. A readable but impossible value, such as 31.02.2013
  // or 24:00:00, is turned down when the clock is set. Both leave the clock as it was and print no
  // prompt.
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
    // The clock is read back directly and not through the shell's answer, so a command that prints
    // the right text without setting the clock, or changes the clock despite an error, is caught.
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
  // "at " plus the date takes 13 characters and the time needs 11 more, 24 in all. With the
  // terminator that is one byte too many for this buffer, so the last digit of the hundredths is
  // dropped, yet the call still returns ERR_OK.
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
  // A separator of '\0' stands for none; it is used for the first field of the date and of the
  // time.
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
  // The values cover fields that need a leading zero, fields at their upper limit and fields that
  // are all zero.
  const DATEREC dates[] = {{2013, 2, 1}, {2099, 12, 31}};
  const TIMEREC times[] = {{9, 45, 3, 7}, {23, 59, 59, 99}, {0, 0, 0, 0}};
  for (const DATEREC &d : dates) {
    ASSERT_EQ(TmDt1_SetDate(d.Year, d.Month, d.Day), ERR_OK);
    for (const TIMEREC &t : times) {
      ASSERT_EQ(TmDt1_SetTime(t.Hour, t.Min, t.Sec, t.Sec100), ERR_OK);
      // Up to 24 bytes, so both outcomes occur: date and time together take 21 characters, which
      // fit after "" or "a" in the largest sizes but never after "at ", where 25 bytes would be
      // needed.
      for (word size = 0U; size <= 24U; ++size) {
        for (const char *initial : {"", "a", "at "}) {
          // The initial text must fit together with its terminator, so "at " is used from size 4
          // on. A size of 0 has no room even for a terminator and is tried only with the empty
          // text.
          if (size == 0U ? initial[0] != '\0' : std::strlen(initial) >= size) {
            continue;
          }
          SCOPED_TRACE(std::to_string(size) + " bytes after \"" + initial + "\"");
          byte got[MEM];
          byte want[MEM];
          std::memset(got, 0xA5, sizeof got);
          std::memset(want, 0xA5, sizeof want);
          // The terminator is copied too, except for size 0, where the array keeps its fill
          // pattern in every byte and any write at all would show.
          std::memcpy(got, initial, std::strlen(initial) + (size == 0U ? 0U : 1U));
          // Both arrays start out identical, fill pattern included, so any later difference comes
          // from the appending alone.
          std::memcpy(want, got, sizeof got);
          ASSERT_EQ(AddSWRTCDate(got, size), ERR_OK);
          AppendFieldAsFormatted(want, size, '\0', d.Day);
          AppendFieldAsFormatted(want, size, '.', d.Month);
          // The year is the one field without the two-digit format, so it is appended as a plain
          // number.
          UTIL1_chcat(want, size, '.');
          UTIL1_strcatNum16u(want, size, d.Year);
          // All 32 bytes are compared, not just the text. The largest size is 24, so at least
          // eight bytes past the bound must still hold the fill pattern.
          EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << "date";
          // The time goes into the same buffer after the date, so for small sizes this also checks
          // appending to a buffer that is already full.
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

// It ends without a line break because whatever follows brings its own: the task table, or the out
// of heap text when there is no buffer for the table.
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
  // The size passed on to vTaskList must equal the size allocated; a larger one would let the
  // table run past the block.
  EXPECT_EQ(fakekernel::tasks.taskListSizes, std::vector<size_t>{120U});
  EXPECT_TRUE(fakekernel::tasks.taskListGotMallocBuffer);
  EXPECT_EQ(fakekernel::OutstandingBlocks(), 0U);
}

TEST_F(ShellTest, StatusReportSizesTheTaskTableByTheNumberOfTasks)
{
  // Five tasks at 40 bytes each give the 200 bytes expected below, which shows that the size
  // follows the task count and is not a constant.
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
  EXPECT_EQ(group.calls, (std::vector<GroupCall>{{"status", true}}));
  // Only the out of heap text goes to the error channel. The report then carries on with ticks,
  // heap, build and clock, and the command still counts as successful.
  EXPECT_EQ(recording::Output(),
            Out(REPORT_HEAD) + Err("\r\n*** out of heap! ***\r\n") + Out(REPORT_TAIL + PROMPT));
  // Without a buffer, vTaskList must not be called at all.
  EXPECT_TRUE(fakekernel::tasks.taskListSizes.empty());
}

/* ---- Serial channel ---- */

TEST_F(ShellTest, InitOpensTheDriverEmptiesTheBufferAndArmsOneByteReception)
{
  // Clears the fake's counters so that the figures below belong to this one FSSH1_Init call. The
  // byte put into the buffer afterwards is there to be thrown away: if it survived,
  // FSSH1_KeyPressed would report it.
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
    // Receiving must be armed again after every byte, also once the buffer is full; otherwise a
    // burst would leave the line deaf after the 32nd byte.
    ASSERT_TRUE(fake_as1::Receive(static_cast<unsigned char>('A' + i)))
        << "reception not re-armed after byte " << i;
  }
  std::string got;
  while (FSSH1_KeyPressed()) {
    // The preset 0xEE shows that FSSH1_ReadChar really writes its result, also the 0 it delivers
    // when nothing is waiting.
    byte c = 0xEEU;
    FSSH1_ReadChar(&c);
    got += static_cast<char>(c);
  }
  // The bytes run from 'A' (65) to 'h' (104). The 32 kept end at the backquote (96), so it is the
  // newest eight, 'a' to 'h', that are dropped and not the oldest.
  EXPECT_EQ(got, "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`");
  byte c = 0xEEU;
  FSSH1_ReadChar(&c);
  EXPECT_EQ(c, 0U);
  EXPECT_FALSE(fake_as1::foreignRecord);
}

TEST_F(ShellTest, AReceivedNulIsWaitingButReadsLikeAnEmptyBuffer)
{
  ASSERT_TRUE(fake_as1::Receive(0U));
  // FSSH1_ReadChar gives 0 both for a received NUL and for an empty buffer, so only
  // FSSH1_KeyPressed, asked beforehand, can tell them apart.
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
    // The delay and the refusals are set after FSSH1_Init, because the fake's reset comes first
    // and would clear them.
    fake_as1::sendDelay = c.delay;
    fake_as1::sendRefusals = c.refusals;
    FSSH1_SentFlag = TRUE; /* left over from an earlier byte */
    FSSH1_SendChar('\n');
    EXPECT_FALSE(fake_as1::txPending);
    EXPECT_EQ(fake_as1::sentEvents, 1U);
    EXPECT_EQ(fake_as1::wire, std::vector<unsigned char>{0x0AU});
    // The flag must be cleared before the request. If it were still set, the wait would end at
    // once on the old event; if it were cleared after the request, an event with delay 0 would
    // already be gone and the wait would never end. There is a single entry even in the rows with
    // refusals.
    EXPECT_EQ(fake_as1::sentFlagAtRequest, std::vector<bool>{false});
    EXPECT_FALSE(fake_as1::foreignRecord);
    EXPECT_FALSE(fake_as1::sizeNotOne);
  }
}

TEST_F(ShellTest, SendCharSendsEveryByteValueUnchangedInOrder)
{
  fake_as1::sendDelay = 1U;
  std::vector<unsigned char> all;
  // Starts at 0, unlike the text test above, because a single character is sent without a
  // terminator and NUL is an ordinary value here.
  for (int b = 0; b <= 255; b++) {
    all.push_back(static_cast<unsigned char>(b));
    FSSH1_SendChar(static_cast<byte>(b));
  }
  EXPECT_EQ(fake_as1::wire, all);
  EXPECT_EQ(fake_as1::sentEvents, 256U);
}

TEST_F(ShellTest, DefaultStdioRunsTheShellOverTheSerialLine)
{
  // Repeated calls must hand out the same channel record.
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
    // The wire is collected across rows, so the first answer has to go before the second line is
    // sent.
    fake_as1::wire.clear();
    for (const char *p = c.line; *p != '\0'; p++) {
      // The complete line is received before the reader runs, so it waits in the receive buffer
      // and one call is enough to read and execute it.
      ASSERT_TRUE(fake_as1::Receive(static_cast<unsigned char>(*p)));
    }
    byte buf[32];
    buf[0] = '\0';
    (void)FSSH1_ReadAndParseLine(buf, sizeof buf, FSSH1_GetStdio(), nullptr);
    // The wire carries only the command's answer: the received characters are not echoed. Normal
    // and error output share the one line, in the order they were sent.
    EXPECT_EQ(std::string(fake_as1::wire.begin(), fake_as1::wire.end()), c.wire);
  }
}

} /* namespace */
