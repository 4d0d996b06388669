/* The shell engine's texts for a software clock that cannot be read: the date and time commands
 * and the status report's clock line, over a clock stand-in whose reads fail on demand. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FSSH1.h"
#include "ExpectedTexts.h"
#include "FakeClock.h"
#include "FakeKernel.h"
#include "StdioRecord.h"

using expected::DASHES;
using expected::PROMPT;

namespace {

// Feeds commands to the shell engine while the fake clock refuses to give its date, its time or
// both, and compares the output, the result and the clock settings made. This counter shows
// whether the dispatch went on to the command group after the built-in commands, and is zeroed for
// each case.
unsigned groupCalls;

// Claims whatever command it gets and succeeds, so a built-in command that worked ends with the
// prompt and ERR_OK, without the dispatcher's failure text.
byte CountingGroup(const unsigned char *, bool *handled, FSSH1_ConstStdIOTypePtr)
{
  groupCalls++;
  *handled = TRUE;
  return ERR_OK;
}

TEST(UnreadableClock, CommandsPrintTheirTextAndStopTheDispatch)
{
  // Stops right after the clock label, because what follows differs by case and may switch to the
  // error channel.
  const std::string report = DASHES + "\r\nSYSTEM STATUS\r\n" + DASHES +
                             "\r\nTASK LIST:\r\nName\t\tStatus\tPrio\tStack\tTCB#\r\n" + DASHES +
                             "\r\n"
                             "RTOS ticks   : 100 Hz, 10 ms\r\n"
                             "Free heap    : 8192 bytes\r\n"
                             "Firmware     : Mar  5 2013 09:07:02\r\n"
                             "SW RTC       : ";
  struct Case {
    const char *cmd;
    bool dateFails;
    bool timeFails;
    Transcript output;
    byte result;
    // Settings the fake clock recorded. Setting is separate from reading back: "date 05.03.2013"
    // still sets the date and fails only when the new date is read for printing.
    std::vector<std::string> sets;
  };
  // A single digit after the comma counts as tenths, so "time 09:07:02,4" sets 40 hundredths. In
  // the status cases one failed read does not stop the other: with only the date failing, the time
  // is still printed after the error text, yet the result is ERR_FAILED.
  const Case cases[] = {
      {"date", true, false, Err("***Failed to get SW RTC date\r\n"), ERR_FAILED, {}},
      {"date 05.03.2013",
       true,
       false,
       Err("***Failed to get SW RTC date\r\n"),
       ERR_FAILED,
       {"date 2013-3-5"}},
      {"time", false, true, Err("***Failed to get SW RTC time\r\n"), ERR_FAILED, {}},
      {"time 09:07:02,4",
       false,
       true,
       Err("***Failed to get SW RTC time\r\n"),
       ERR_FAILED,
       {"time 9:7:2,40"}},
      {"time", true, false, Out("SW time 17:51:31,00\r\n" + PROMPT), ERR_OK, {}},
      {"date", false, true, Out("SW date 22.07.2012\r\n" + PROMPT), ERR_OK, {}},
      {"status",
       true,
       false,
       Out(report) + Err("***Failed to get SW RTC date! ") + Out(" 17:51:31,00\r\n"),
       ERR_FAILED,
       {}},
      {"status",
       false,
       true,
       Out(report + "22.07.2012") + Err("***Failed to get SW RTC time! ") + Out("\r\n"),
       ERR_FAILED,
       {}},
      {"status",
       true,
       true,
       Out(report) + Err("***Failed to get SW RTC date! ***Failed to get SW RTC time! ") + Out("\r\n"),
       ERR_FAILED,
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + (c.dateFails ? ", date fails" : "") +
                 (c.timeFails ? ", time fails" : ""));
    recording::Reset();
    fakekernel::ResetTasks();
    fakekernel::ResetHeap();
    fake_clock::Reset();
    // Set after the reset, so that it cannot undo them.
    fake_clock::dateFails = c.dateFails;
    fake_clock::timeFails = c.timeFails;
    groupCalls = 0U;
    EXPECT_EQ(
        FSSH1_ParseCommand(reinterpret_cast<const unsigned char *>(c.cmd), recording::Io(), CountingGroup),
        c.result);
    EXPECT_EQ(recording::Output(), c.output);
    EXPECT_EQ(fake_clock::sets, c.sets);
    // A failed built-in command ends the dispatch before the group is called; a successful one
    // still passes the command on.
    EXPECT_EQ(groupCalls, c.result == ERR_OK ? 1U : 0U);
  }
}

TEST(UnreadableClock, ClockTextsLeaveTheBufferAsItWas)
{
  fake_clock::Reset();
  fake_clock::dateFails = true;
  fake_clock::timeFails = true;
  // The text already there must survive both failures, with nothing appended, not even a
  // separator.
  byte buf[16] = "at ";
  EXPECT_EQ(AddSWRTCDate(buf, sizeof buf), ERR_FAILED);
  EXPECT_EQ(AddSWRTCTime(buf, sizeof buf), ERR_FAILED);
  EXPECT_STREQ(reinterpret_cast<const char *>(buf), "at ");
}

} /* namespace */
