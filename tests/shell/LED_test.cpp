/* The LED component on its three instances: help and status lines, on/off/neg, the duty values,
 * the macros, each bound to its own variable and PWM channel; and the groups in the application
 * chain behind the shell's dispatcher. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FSSH1.h"
#include "LEDB.h"
#include "LEDG.h"
#include "LEDR.h"
#include "PE_LDD.h"
#include "Shell.h"
#include "TmDt1.h"
#include "ExpectedTexts.h"
#include "FakeAS1.h"
#include "FakeCpu.h"
#include "FakeKernel.h"
#include "Fakes.h"
#include "FakePwm.h"
#include "StdioRecord.h"

using expected::DASHES;
using expected::DUTY_ERROR;
using expected::Failed;
using expected::LedHelp;
using expected::LedStatus;
using expected::PROMPT;
using expected::SHELL_HELP;

namespace {

/* One LED instance as the tests see it: its names bound to plain values. */
struct Instance {
  const char *name;
  FSSH1_ParseCommandCallback parse;
  uint16_t *currPWM;
  void (*setRatio)(word);
  // Number the PWM fake records for this instance's channel, 1 to 3; RatiosWith also derives the
  // colour's position from it.
  int driver;
  // Slot in PE_LDD_DeviceDataList whose pointer the driver call has to carry.
  unsigned deviceIndex;
  /* the macros */
  std::function<void()> on, off, neg, init, setVal, clrVal, setInput, setOutput;
  std::function<bool()> get;
  std::function<void(int)> put;
};

// The lambdas are needed because a macro has no address to store in a table. The rows stand in the
// order red, green, blue, the same as in Ratios(), and tests that drive LEDR directly use
// INSTANCES[0] for it.
const Instance INSTANCES[] = {
    {"LEDR", LEDR_ParseCommand, &LEDR_currPWM, LEDR_SetRatio16, 1, PE_LDD_COMPONENT_PwmLdd1_ID,
     [] { LEDR_On(); }, [] { LEDR_Off(); }, [] { LEDR_Neg(); }, [] { LEDR_Init(); }, [] { LEDR_SetVal(); },
     [] { LEDR_ClrVal(); }, [] { LEDR_SetInput(); }, [] { LEDR_SetOutput(); }, [] { return LEDR_Get() != 0; },
     [](int v) { LEDR_Put(v); }},
    {"LEDG", LEDG_ParseCommand, &LEDG_currPWM, LEDG_SetRatio16, 2, PE_LDD_COMPONENT_PwmLdd2_ID,
     [] { LEDG_On(); }, [] { LEDG_Off(); }, [] { LEDG_Neg(); }, [] { LEDG_Init(); }, [] { LEDG_SetVal(); },
     [] { LEDG_ClrVal(); }, [] { LEDG_SetInput(); }, [] { LEDG_SetOutput(); }, [] { return LEDG_Get() != 0; },
     [](int v) { LEDG_Put(v); }},
    {"LEDB", LEDB_ParseCommand, &LEDB_currPWM, LEDB_SetRatio16, 3, PE_LDD_COMPONENT_PwmLdd3_ID,
     [] { LEDB_On(); }, [] { LEDB_Off(); }, [] { LEDB_Neg(); }, [] { LEDB_Init(); }, [] { LEDB_SetVal(); },
     [] { LEDB_ClrVal(); }, [] { LEDB_SetInput(); }, [] { LEDB_SetOutput(); }, [] { return LEDB_Get() != 0; },
     [](int v) { LEDB_Put(v); }},
};

// Only the addresses matter: each element gives one device a pointer that differs from the others,
// and the tests compare pointers, not contents.
int deviceRecords[PE_LDD_COMPONENT_COUNT]; /* stand-ins for the drivers' records */

LDD_TDeviceData *Device(unsigned index)
{
  return &deviceRecords[index];
}

// The pointer is valid only as long as text lives. A temporary passed here lasts to the end of the
// full expression, which covers a parse call written around it, but the result must not be stored
// for later.
const unsigned char *U(const std::string &text)
{
  return reinterpret_cast<const unsigned char *>(text.c_str());
}

class LedTest : public ::testing::Test {
protected:
  void SetUp() override { ResetAll(); }

  // SetUp runs once per test, while a test here loops over many cases, so the loops call this
  // again to keep one case's output, ratios and driver calls out of the next.
  static void ResetAll()
  {
    ResetFakes();
    TmDt1_Init();
    // Every slot gets its own address, so a component that picks the wrong index hands the driver
    // a pointer that fails the comparison.
    for (unsigned i = 0; i < PE_LDD_COMPONENT_COUNT; i++) {
      PE_LDD_DeviceDataList[i] = Device(i);
    }
    LEDR_currPWM = 0U;
    LEDG_currPWM = 0U;
    LEDB_currPWM = 0U;
    // Cleared separately because ResetFakes does not cover the PWM record.
    fake_pwm::Reset();
  }

  /* Sets every colour to a ratio of its own, so that a change to the wrong one shows. */
  static void DistinctRatios()
  {
    LEDR_currPWM = 0x1111U;
    LEDG_currPWM = 0x2222U;
    LEDB_currPWM = 0x3333U;
  }

  static std::vector<uint16_t> Ratios() { return {LEDR_currPWM, LEDG_currPWM, LEDB_currPWM}; }

  /* The ratios after writing ratio into the instance's place. */
  static std::vector<uint16_t> RatiosWith(const Instance &led, uint16_t ratio)
  {
    // These must stay equal to what DistinctRatios sets, which has to have run before the command.
    // For LEDG, driver 2, and ratio 0x4321 the result is 0x1111, 0x4321, 0x3333, so a write to
    // either other colour fails the comparison too.
    std::vector<uint16_t> r = {0x1111U, 0x2222U, 0x3333U};
    r[static_cast<size_t>(led.driver - 1)] = ratio;
    return r;
  }
};

TEST_F(LedTest, HelpAndStatusLinesOfEachInstance)
{
  for (const Instance &led : INSTANCES) {
    const std::string name = led.name;
    struct Case {
      std::string cmd;
      uint16_t ratio;
      Transcript output;
    };
    // The bare words and the words behind the instance's name give the same text. Status says "no"
    // only at ratio 0; a ratio of 1 already counts as on, and the value is shown as four
    // upper-case hex digits.
    const Case cases[] = {
        {"help", 0U, Out(LedHelp(name))},
        {name + " help", 0U, Out(LedHelp(name))},
        {"status", 0x7FFFU, Out(LedStatus(name, "yes", "7FFF"))},
        {name + " status", 0U, Out(LedStatus(name, "no", "0000"))},
        {name + " status", 1U, Out(LedStatus(name, "yes", "0001"))},
        {name + " status", 0xBFFFU, Out(LedStatus(name, "yes", "BFFF"))},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(name + ": " + c.cmd);
      ResetAll();
      *led.currPWM = c.ratio;
      // Starts out false, so that a true afterwards can only come from the parser.
      bool handled = FALSE;
      EXPECT_EQ(led.parse(U(c.cmd), &handled, recording::Io()), ERR_OK);
      EXPECT_TRUE(handled);
      EXPECT_EQ(recording::Output(), c.output);
      // Help and status only read: the variable keeps its value and no driver call is made.
      EXPECT_EQ(*led.currPWM, c.ratio);
      EXPECT_TRUE(fake_pwm::calls.empty());
    }
  }
}

TEST_F(LedTest, OnOffAndNegSetTheirOwnVariableAndChannelOnly)
{
  struct Case {
    const char *sub;
    uint16_t before;
    uint16_t after;
  };
  // "neg" gives the complement to 0xFFFF: 0x4000 becomes 0xBFFF, and the next row takes it back.
  // On and off end at the extremes whatever the ratio was before.
  const Case cases[] = {
      {"on", 0U, 0xFFFFU},       {"on", 0x1234U, 0xFFFFU},  {"off", 0xFFFFU, 0U},
      {"off", 0x8000U, 0U},      {"neg", 0x4000U, 0xBFFFU}, {"neg", 0xBFFFU, 0x4000U},
      {"neg", 0x7FFFU, 0x8000U}, {"neg", 0U, 0xFFFFU},      {"neg", 0xFFFFU, 0U},
  };
  for (const Instance &led : INSTANCES) {
    for (const Case &c : cases) {
      const std::string cmd = std::string(led.name) + " " + c.sub;
      SCOPED_TRACE(cmd + " from " + std::to_string(c.before));
      ResetAll();
      DistinctRatios();
      *led.currPWM = c.before;
      bool handled = FALSE;
      EXPECT_EQ(led.parse(U(cmd), &handled, recording::Io()), ERR_OK);
      EXPECT_TRUE(handled);
      EXPECT_TRUE(recording::Output().Empty());
      EXPECT_EQ(Ratios(), RatiosWith(led, c.after));
      // Comparing the whole list proves that there was exactly one driver call, to this instance's
      // channel, with its device pointer and the new ratio.
      EXPECT_EQ(fake_pwm::calls,
                (std::vector<fake_pwm::Call>{{led.driver, Device(led.deviceIndex), c.after}}));
    }
  }
}

TEST_F(LedTest, TextsThatAreNotTheGroupsCommandsPassUntouched)
{
  // Near misses of LEDR's commands: wrong case, a missing, doubled or trailing space, a tab for
  // the space, extra characters, and commands that belong to another group. "LEDR duty" without a
  // space after it is ignored as well, whereas with the space it is a duty command that lacks its
  // value and is refused.
  const char *texts[] = {
      "",         "LEDR",     "LEDR duty",  "LEDR dutyx",  "LEDR duty\t5", "ledr on",    "LEDR On",
      "LEDR on ", "LEDR  on", " LEDR on",   "LEDRon",      "LEDR_on",      "LEDR neg!",  "LEDG on",
      "Help",     "help ",    "LEDR help ", "LEDR Status", "LEDR status ", "FSSH1 help",
  };
  for (const char *text : texts) {
    // Both starting values are needed: false alone would miss a parser that clears the flag, true
    // alone one that sets it.
    for (bool handledBefore : {false, true}) {
      SCOPED_TRACE(std::string("\"") + text + "\", handled " + (handledBefore ? "TRUE" : "FALSE"));
      ResetAll();
      DistinctRatios();
      bool handled = handledBefore;
      EXPECT_EQ(LEDR_ParseCommand(U(text), &handled, recording::Io()), ERR_OK);
      EXPECT_EQ(handled, handledBefore);
      EXPECT_TRUE(recording::Output().Empty());
      EXPECT_TRUE(fake_pwm::calls.empty());
      // 0x1111 is the red ratio from DistinctRatios, so this expects all three colours unchanged.
      EXPECT_EQ(Ratios(), RatiosWith(INSTANCES[0], 0x1111U));
    }
  }
}

TEST_F(LedTest, DutyTakesDecimalHexAndPercentValuesAndRefusesWhatItCannotRead)
{
  // Outside the 16-bit range, so it cannot be mistaken for a ratio, 0 included.
  constexpr int REFUSED = -1;
  struct Case {
    const char *value; /* after "LEDR duty " */
    int ratio;         /* or REFUSED */
  };
  // A percentage is scaled as 65535 * p / 100 with the fraction dropped: 50% gives 32767 (0x7FFF),
  // 10% gives 6553 and 1% gives 655 (0x028F). Reading stops at the first character that does not
  // fit, so "50 %" is the plain ratio 50 and "0X10" is the decimal 0 before the X. Digits are
  // limited as well as values: "00042" is read, but "0x00001" has five hex digits and is refused
  // although its value would fit.
  const Case cases[] = {
      {"100%", 0xFFFF},
      {"50%", 0x7FFF},
      {"10%", 6553},
      {"1%", 0x028F},
      {"0%", 0},
      {"0x8000", 0x8000},
      {"0xFFFF", 0xFFFF},
      {"0xffff", 0xFFFF},
      {"0x1", 1},
      {"0x32%", 0x7FFF},
      {"65535", 0xFFFF},
      {"0", 0},
      {"00042", 42},
      {"50 %", 50},
      {"10abc", 10},
      {" 0x10", 0x10},
      {"   42", 42},
      {"0X10", 0},
      {"0x1g", 1},
      /* no digit, a percentage above 100, more than the scanners hold */
      {"", REFUSED},
      {" ", REFUSED},
      {"abc", REFUSED},
      {"0x", REFUSED},
      {"0xg", REFUSED},
      {"-5", REFUSED},
      {"%", REFUSED},
      {"101%", REFUSED},
      {"0x65%", REFUSED},
      {"65536", REFUSED},
      {"99999", REFUSED},
      {"123456", REFUSED},
      {"0x10000", REFUSED},
      {"0x00001", REFUSED},
  };
  for (const Case &c : cases) {
    const std::string cmd = std::string("LEDR duty ") + c.value;
    SCOPED_TRACE("\"" + cmd + "\"");
    ResetAll();
    DistinctRatios();
    bool handled = FALSE;
    const byte res = LEDR_ParseCommand(U(cmd), &handled, recording::Io());
    // A refusal has to be free of side effects: the message goes to the error channel, handled
    // stays false, and neither the variables nor the PWM channels are touched.
    if (c.ratio == REFUSED) {
      EXPECT_EQ(res, ERR_FAILED);
      EXPECT_FALSE(handled);
      EXPECT_EQ(recording::Output(), Err(DUTY_ERROR));
      EXPECT_EQ(Ratios(), RatiosWith(INSTANCES[0], 0x1111U));
      EXPECT_TRUE(fake_pwm::calls.empty());
    } else {
      const auto ratio = static_cast<uint16_t>(c.ratio);
      EXPECT_EQ(res, ERR_OK);
      EXPECT_TRUE(handled);
      EXPECT_TRUE(recording::Output().Empty());
      EXPECT_EQ(Ratios(), RatiosWith(INSTANCES[0], ratio));
      EXPECT_EQ(fake_pwm::calls,
                (std::vector<fake_pwm::Call>{{1, Device(PE_LDD_COMPONENT_PwmLdd1_ID), ratio}}));
    }
  }
}

TEST_F(LedTest, DutyOfTheOtherInstancesGoesToTheirOwnChannel)
{
  for (const Instance &led : INSTANCES) {
    SCOPED_TRACE(led.name);
    ResetAll();
    DistinctRatios();
    bool handled = FALSE;
    EXPECT_EQ(led.parse(U(std::string(led.name) + " duty 0x4321"), &handled, recording::Io()), ERR_OK);
    EXPECT_EQ(Ratios(), RatiosWith(led, 0x4321U));
    EXPECT_EQ(fake_pwm::calls, (std::vector<fake_pwm::Call>{{led.driver, Device(led.deviceIndex), 0x4321U}}));
    // Empties only the stdio record, so that the output checked next belongs to the refused
    // command alone.
    recording::Reset();
    EXPECT_EQ(led.parse(U(std::string(led.name) + " duty x"), &handled, recording::Io()), ERR_FAILED);
    EXPECT_EQ(recording::Output(), Err(DUTY_ERROR));
  }
}

TEST_F(LedTest, MacrosSwitchThroughTheVariableOrSetTheChannelAlone)
{
  struct Step {
    const char *name;
    std::function<void(const Instance &)> run;
    uint16_t before;
    uint16_t after; /* the instance's variable afterwards */
    // 0 is a real ratio, the one that Off sends, so a missing call needs a negative value.
    int channel;    /* the ratio given to the channel, or -1 for no call */
  };
  // On, Off, Neg, Init and Put change the variable and pass the same ratio to the channel. SetVal
  // and ClrVal drive the channel to full or zero and leave the variable at 0x1234, so the two
  // disagree afterwards. SetInput and SetOutput do neither. Put takes any non-zero argument as on,
  // as Put(7) shows.
  const Step steps[] = {
      {"On", [](const Instance &l) { l.on(); }, 0U, 0xFFFFU, 0xFFFF},
      {"Off", [](const Instance &l) { l.off(); }, 0x1234U, 0U, 0},
      {"Neg", [](const Instance &l) { l.neg(); }, 0x4000U, 0xBFFFU, 0xBFFF},
      {"Init", [](const Instance &l) { l.init(); }, 0xFFFFU, 0U, 0},
      {"Put(1)", [](const Instance &l) { l.put(1); }, 0U, 0xFFFFU, 0xFFFF},
      {"Put(7)", [](const Instance &l) { l.put(7); }, 0x10U, 0xFFFFU, 0xFFFF},
      {"Put(0)", [](const Instance &l) { l.put(0); }, 0xFFFFU, 0U, 0},
      {"SetVal", [](const Instance &l) { l.setVal(); }, 0x1234U, 0x1234U, 0xFFFF},
      {"ClrVal", [](const Instance &l) { l.clrVal(); }, 0x1234U, 0x1234U, 0},
      {"SetInput", [](const Instance &l) { l.setInput(); }, 0x1234U, 0x1234U, -1},
      {"SetOutput", [](const Instance &l) { l.setOutput(); }, 0x1234U, 0x1234U, -1},
  };
  for (const Instance &led : INSTANCES) {
    for (const Step &s : steps) {
      SCOPED_TRACE(std::string(led.name) + "_" + s.name);
      ResetAll();
      DistinctRatios();
      *led.currPWM = s.before;
      s.run(led);
      EXPECT_EQ(Ratios(), RatiosWith(led, s.after));
      // Stays empty for the steps without a driver call, so the comparison below also catches a
      // call that should not have been made.
      std::vector<fake_pwm::Call> calls;
      if (s.channel >= 0) {
        calls.push_back({led.driver, Device(led.deviceIndex), static_cast<word>(s.channel)});
      }
      EXPECT_EQ(fake_pwm::calls, calls);
    }
    // The variable is written directly, without a driver call, so these checks show that Get
    // follows the variable and not what the channel was last given.
    for (uint16_t ratio : {0U, 1U, 0x8000U, 0xFFFFU}) {
      *led.currPWM = ratio;
      EXPECT_EQ(led.get(), ratio != 0U) << led.name << "_Get() at " << ratio;
    }
  }
}

/* ---- The groups in the application chain, behind the dispatcher ---- */

TEST_F(LedTest, ShellAnswersWithTheBuiltInGroupThenLedrLedgLedb)
{
  // The task row and the 7000 free bytes are the values that the loop below puts into the fakes;
  // the other lines are fixed text.
  const std::string report = DASHES + "\r\nSYSTEM STATUS\r\n" + DASHES +
                             "\r\nTASK LIST:\r\nName\t\tStatus\tPrio\tStack\tTCB#\r\n" + DASHES +
                             "\r\nShell\t\tR\t1\t380\t0\r\n"
                             "RTOS ticks   : 100 Hz, 10 ms\r\n"
                             "Free heap    : 7000 bytes\r\n"
                             "Firmware     : Mar  5 2013 09:07:02\r\n"
                             "SW RTC       : 22.07.2012 17:51:31,00\r\n";
  struct Case {
    const char *cmd;
    Transcript output;
    byte result;
    std::vector<uint16_t> ratios; /* red, green, blue afterwards */
  };
  // Off, half and full: three different values, so that a status line or a change landing on the
  // wrong colour shows.
  const std::vector<uint16_t> start = {0U, 0x7FFFU, 0xFFFFU};
  // A bare "help" or "status" is answered by all groups in chain order, a prefixed one by its own
  // group. The leading # suppresses all output, the prompt included, yet blue still goes to 0. A
  // refused duty value shows the group's own error first and then the dispatcher's failure report;
  // "LEDR on " with its trailing space is taken by no group and yields the failure report alone.
  const Case cases[] = {
      {"help", Out(SHELL_HELP + LedHelp("LEDR") + LedHelp("LEDG") + LedHelp("LEDB") + PROMPT), ERR_OK, start},
      {"FSSH1 help", Out(SHELL_HELP + PROMPT), ERR_OK, start},
      {"LEDG help", Out(LedHelp("LEDG") + PROMPT), ERR_OK, start},
      {"status",
       Out(report + LedStatus("LEDR", "no", "0000") + LedStatus("LEDG", "yes", "7FFF") +
           LedStatus("LEDB", "yes", "FFFF") + PROMPT),
       ERR_OK, start},
      {"FSSH1 status", Out(report + PROMPT), ERR_OK, start},
      {"LEDB status", Out(LedStatus("LEDB", "yes", "FFFF") + PROMPT), ERR_OK, start},
      {"LEDG on", Out(PROMPT), ERR_OK, {0U, 0xFFFFU, 0xFFFFU}},
      {"#LEDB off", Transcript(), ERR_OK, {0U, 0x7FFFU, 0U}},
      {"LEDR duty 50%", Out(PROMPT), ERR_OK, {0x7FFFU, 0x7FFFU, 0xFFFFU}},
      {"LEDR duty abc", Err(DUTY_ERROR) + Failed("LEDR duty abc") + Out(PROMPT), ERR_FAILED, start},
      {"LEDB duty 101%", Err(DUTY_ERROR) + Failed("LEDB duty 101%") + Out(PROMPT), ERR_FAILED, start},
      {"LEDR on ", Failed("LEDR on ") + Out(PROMPT), ERR_FAILED, start},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmd);
    ResetAll();
    // Set after ResetAll, for this case. The list's leading line break ends the row of dashes in
    // the expected report.
    fakekernel::tasks.numberOfTasks = 1U;
    fakekernel::tasks.taskList = "\r\nShell\t\tR\t1\t380\t0\r\n";
    fakekernel::heap.freeBytes = 7000U;
    LEDR_currPWM = start[0];
    LEDG_currPWM = start[1];
    LEDB_currPWM = start[2];
    // ParseCommand is the application's chain; the dispatcher gets it as an argument and passes
    // commands on through it.
    EXPECT_EQ(FSSH1_ParseCommand(U(c.cmd), recording::Io(), ParseCommand), c.result);
    EXPECT_EQ(recording::Output(), c.output);
    EXPECT_EQ(Ratios(), c.ratios);
  }
}

} /* namespace */
