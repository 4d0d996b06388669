/* The application side of the shell: the parser chain over stand-in LED groups, the shell task over
 * the real engine and a fake UART, and the task creation of APP_Run against a fake kernel. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application.h"
#include "FSSH1.h"
#include "Shell.h"
#include "TmDt1.h"
#include "ExpectedTexts.h"
#include "FakeAS1.h"
#include "FakeCpu.h"
#include "FakeKernel.h"
#include "FakeLedParsers.h"
#include "Fakes.h"
#include "StdioRecord.h"

using expected::PROMPT;
using expected::SHELL_HELP;
using fake_led_parsers::Offer;

namespace {

/* Thrown by a fake to leave a loop that never ends on the board. */
struct Stopped {};

class AppTest : public ::testing::Test {
protected:
  void SetUp() override { ResetAll(); }

  static void ResetAll()
  {
    ResetFakes();
    fake_led_parsers::Reset();
    TmDt1_Init();
  }

  static std::string Wire() { return std::string(fake_as1::wire.begin(), fake_as1::wire.end()); }
};

TEST_F(AppTest, ChainOffersEachCommandToLedrLedgLedbAndStopsAtTheFirstError)
{
  struct Case {
    const char *name;
    fake_led_parsers::Answer answers[3];
    bool handledBefore;
    std::vector<Offer> offers;
    byte result;
    bool handledAfter;
  };
  const fake_led_parsers::Answer pass = {false, ERR_OK};
  const fake_led_parsers::Answer take = {true, ERR_OK};
  const Case cases[] = {
      {"nobody knows it",
       {pass, pass, pass},
       false,
       {{"LEDR", "x", false}, {"LEDG", "x", false}, {"LEDB", "x", false}},
       ERR_OK,
       false},
      {"handled before",
       {pass, pass, pass},
       true,
       {{"LEDR", "x", true}, {"LEDG", "x", true}, {"LEDB", "x", true}},
       ERR_OK,
       true},
      {"LEDR takes it, the others still see it",
       {take, pass, pass},
       false,
       {{"LEDR", "x", false}, {"LEDG", "x", true}, {"LEDB", "x", true}},
       ERR_OK,
       true},
      {"LEDR fails", {{false, ERR_FAILED}, pass, pass}, false, {{"LEDR", "x", false}}, ERR_FAILED, false},
      {"LEDG fails with its own code",
       {take, {false, ERR_RANGE}, pass},
       false,
       {{"LEDR", "x", false}, {"LEDG", "x", true}},
       ERR_FAILED,
       true},
      {"LEDB fails",
       {pass, pass, {true, ERR_OVERFLOW}},
       false,
       {{"LEDR", "x", false}, {"LEDG", "x", false}, {"LEDB", "x", false}},
       ERR_FAILED,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    for (int i = 0; i < 3; i++) {
      fake_led_parsers::answers[i] = c.answers[i];
    }
    bool handled = c.handledBefore;
    EXPECT_EQ(ParseCommand(reinterpret_cast<const unsigned char *>("x"), &handled, recording::Io()),
              c.result);
    EXPECT_EQ(fake_led_parsers::offers, c.offers);
    EXPECT_EQ(handled, c.handledAfter);
  }
}

TEST_F(AppTest, AppRunCreatesShellThenTask1ThenStartsTheScheduler)
{
  APP_Run();
  EXPECT_EQ(fakekernel::tasks.calls, (std::vector<std::string>{"create Shell", "create Task1", "start"}));
  /* entry, name, stack words, parameter, priority, handle out */
  EXPECT_EQ(fakekernel::tasks.creates,
            (std::vector<fakekernel::CreateCall>{{ShellTask, "Shell", 500U, nullptr, 1U, nullptr},
                                                 {Task1, "Task1", 300U, nullptr, 0U, nullptr}}));
}

TEST_F(AppTest, AFailedCreateStopsForGoodBeforeTheScheduler)
{
  struct Case {
    std::vector<signed portBASE_TYPE> results;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {{errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY}, {"create Shell"}},
      {{pdFAIL}, {"create Shell"}},
      {{pdPASS, errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY}, {"create Shell", "create Task1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.calls.back() + " fails");
    ResetAll();
    fakekernel::tasks.createResults = c.results;
    fake_cpu::state.onBusyWait = [] {
      if (fake_cpu::state.busyWaits == 1000U) {
        throw Stopped();
      }
    };
    EXPECT_THROW(APP_Run(), Stopped);
    EXPECT_EQ(fakekernel::tasks.calls, c.calls);
  }
}

TEST_F(AppTest, Task1SleepsOneSecondAtATimeForever)
{
  fakekernel::tasks.onDelay = [](portTickType) {
    if (fakekernel::tasks.calls.size() == 3U) {
      throw Stopped();
    }
  };
  EXPECT_THROW(Task1(nullptr), Stopped);
  EXPECT_EQ(fakekernel::tasks.calls, (std::vector<std::string>{"delay 100", "delay 100", "delay 100"}));
}

TEST_F(AppTest, ShellTaskOpensTheLinePrintsHelpThenExecutesEveryLineWaitingAtEachPoll)
{
  /* What arrives on the line during each sleep of the shell task, and what it has sent by then. */
  struct Poll {
    std::string arrives;
    std::string wireBefore; /* sent since the previous sleep */
  };
  const std::string help = SHELL_HELP + "LEDR:help\r\nLEDG:help\r\nLEDB:help\r\n" + PROMPT;
  const std::string ledgOn = "LEDR:LEDG on\r\nLEDG:LEDG on\r\nLEDB:LEDG on\r\n";
  const std::string date = "SW date 22.07.2012\r\nLEDR:date\r\nLEDG:date\r\nLEDB:date\r\n";
  const Poll polls[] = {
      {"LEDG o", help},                        /* before the first sleep: the help screen once */
      {"n\rdate\rx", ""},                      /* a partial line stays in the task's buffer */
      {"\r", ledgOn + PROMPT + date + PROMPT}, /* every complete line in one poll */
      {"", "LEDR:x\r\nLEDG:x\r\nLEDB:x\r\n" + PROMPT},
  };
  fake_led_parsers::answers[1] = {true, ERR_OK}; /* LEDG takes every command */
  size_t poll = 0U;
  unsigned sleeps = 0U; /* of a tick each, five to a poll */
  fakekernel::tasks.onDelay = [&](portTickType ticks) {
    EXPECT_EQ(ticks, 1U);
    if (sleeps++ % 5U != 0U) {
      return;
    }
    if (poll == sizeof polls / sizeof polls[0]) {
      throw Stopped();
    }
    SCOPED_TRACE("sleep " + std::to_string(poll + 1U));
    EXPECT_EQ(Wire(), polls[poll].wireBefore);
    fake_as1::wire.clear();
    for (char ch : polls[poll].arrives) {
      EXPECT_TRUE(fake_as1::Receive(static_cast<unsigned char>(ch)));
    }
    poll++;
  };
  EXPECT_THROW(ShellTask(nullptr), Stopped);
  EXPECT_EQ(poll, sizeof polls / sizeof polls[0]);
  EXPECT_EQ(fake_as1::initCalls, 1U);
  EXPECT_FALSE(fake_as1::foreignRecord); /* nothing was sent before the line was opened */
}

/* A line that lost bytes and went silent is reported at the tick of the silence (its second since
 * the line's last byte), not at the next poll; the polls go on five ticks after that read. */
TEST_F(AppTest, ShellTaskReportsALossAtTheTickOfItsSilenceAndPollsOnFromThere)
{
  const std::string help = SHELL_HELP + "LEDR:help\r\nLEDG:help\r\nLEDB:help\r\n" + PROMPT;
  const std::string report =
      "*** Failed or unknown command: L\r\n*** Type help to get a list of available commands\r\n" + PROMPT;
  const std::string ledgOn = "LEDR:LEDG on\r\nLEDG:LEDG on\r\nLEDB:LEDG on\r\n" + PROMPT;
  fake_led_parsers::answers[1] = {true, ERR_OK};
  std::vector<std::string> wireAtSleep; /* what was sent before each sleep of a tick */
  fakekernel::tasks.onDelay = [&](portTickType ticks) {
    EXPECT_EQ(ticks, 1U);
    wireAtSleep.push_back(Wire());
    fake_as1::wire.clear();
    if (wireAtSleep.size() == 1U) {
      EXPECT_TRUE(fake_as1::Receive('L'));
      fake_as1::LineError();
    } else if (wireAtSleep.size() == 3U) {
      for (char ch : std::string("LEDG on\r")) {
        EXPECT_TRUE(fake_as1::Receive(static_cast<unsigned char>(ch)));
      }
    } else if (wireAtSleep.size() == 9U) {
      throw Stopped();
    }
    FSSH1_OnTick();
  };
  EXPECT_THROW(ShellTask(nullptr), Stopped);
  EXPECT_EQ(wireAtSleep, (std::vector<std::string>{help, "", report, "", "", "", "", ledgOn, ""}));
}

} /* namespace */
