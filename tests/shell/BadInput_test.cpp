/* The whole command language under bad input: every command with malformed, out-of-range,
 * overlong, mixed-case and control-character arguments, typed as a line through the line reader,
 * dispatcher, built-in group, LED groups and parser chain (the firmware's own code over the faked
 * board edge of fuzz/), for each of the three LED groups. Each case checks the exact text on each
 * channel, that the LED ratios and the clock are what they were before the line, and that the next
 * command is still taken. The cases the engine's and the LED group's own tests already cover group
 * by group are not repeated. */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FSSH1.h"
#include "LEDB.h"
#include "LEDG.h"
#include "LEDR.h"
#include "Shell.h"
#include "TmDt1.h"
#include "FakeAS1.h"
#include "FakePwm.h"
#include "ShellInProcess.h"
#include "shell_model.h"
#include "StdioRecord.h"

namespace {

const std::string PROMPT = "CMD> ";
const std::string DUTY_ERROR = "*** invalid number format! Try e.g. 10, 0x10 or 10%\r\n";

/* What a line is answered with, channel by channel; errors always come before the prompt. */
struct Answer {
  std::string err;
  std::string out;
};

std::string FailedText(const std::string &cmd)
{
  return "*** Failed or unknown command: " + cmd +
         "\r\n*** Type help to get a list of available commands\r\n";
}
/* No group knows the command. */
Answer Unknown(const std::string &cmd)
{
  return {FailedText(cmd), PROMPT};
}
/* An LED group refuses the duty value; the dispatcher adds its failure text. */
Answer BadDuty(const std::string &cmd)
{
  return {DUTY_ERROR + FailedText(cmd), PROMPT};
}
/* The built-in group's own errors: no failure text, no prompt. */
Answer BadDate(const std::string &cmd)
{
  return {"*** error while reading command! ***" + cmd + "\r\n", ""};
}
Answer DateRefused()
{
  return {"***Failed to set date\r\n", ""};
}
Answer BadTime(const std::string &cmd)
{
  return {"*** error while reading command: " + cmd + "\r\n", ""};
}
Answer TimeRefused()
{
  return {"***Failed to set SW RTC time\r\n", ""};
}

struct Case {
  std::string group; /* names the test */
  std::string line;  /* typed, then "\r" */
  Answer answer;
};

void PrintTo(const Case &c, std::ostream *os)
{
  *os << c.group << ": ";
  for (unsigned char ch : c.line) {
    if (ch >= 0x20 && ch < 0x7F) {
      *os << ch;
    } else {
      *os << "\\x" << std::hex << static_cast<int>(ch) << std::dec;
    }
  }
}

using Texts = std::vector<std::string>;
const Texts LEDS = {"LEDR", "LEDG", "LEDB"};

std::vector<Case> UnknownCommands()
{
  std::vector<Case> cases;
  for (const std::string &cmd :
       Texts{"HELP", " help", "Status", "status ", "FSSH1 Help", "fssh1 help", "FSSH1  help",
             "FSSH1 time 12:00:00", "Date 01.01.2013", "TIME 12:00:00", "x"}) {
    cases.push_back({"builtin", cmd, Unknown(cmd)});
  }
  /* Every LED group: case, spacing and spelling variants of each of its commands. */
  for (const std::string &led : LEDS) {
    std::string lower = led;
    lower[1] = 'e';
    lower[2] = 'd';
    for (const std::string &cmd :
         Texts{led, led + " ", led + "on", lower + " on", led + " ON", led + " On", " " + led + " on",
               led + "  on", led + " of", led + " offf", led + " negate", led + " Neg", led + " help me",
               led + " Status", led + " status ", led + " duty", led + " dutyx 5", led + " Duty 50%",
               led + "duty 5"}) {
      cases.push_back({"led", cmd, Unknown(cmd)});
    }
  }
  return cases;
}

std::vector<Case> ControlCharacters()
{
  std::vector<Case> cases;
  /* Backspace, delete, tab and escape sequences are text: no editing, no trimming. */
  for (const std::string &cmd :
       Texts{"LEDR o\bn", "LEDR on\x7f", "LEDR\ton", "LEDR on\t", "\x1b[A", "LEDG\x01on", "\x7f", "\t",
             "help\b", "stat\x08us", "\x1b", "LEDB o\xff\xfe"}) {
    cases.push_back({"control", cmd, Unknown(cmd)});
  }
  /* A silent line keeps its control characters too, and prints no prompt. */
  cases.push_back({"control", "#\tLEDR on", {FailedText("\tLEDR on"), ""}});
  /* A received NUL is no character: the line goes on without it. */
  cases.push_back({"control", std::string("LEDR o\0x", 8), Unknown("LEDR ox")});
  return cases;
}

std::vector<Case> BadDutyValues()
{
  std::vector<Case> cases;
  for (const std::string &led : LEDS) {
    for (const std::string &value : Texts{"", "x10", "+5", "\t5", " %", "1000%", "65535%", "000001", "0x%",
                                          "0xFFFF%", " 0x", "  abc", "0x 10"}) {
      const std::string cmd = led + " duty " + value;
      cases.push_back({"duty", cmd, BadDuty(cmd)});
    }
  }
  return cases;
}

std::vector<Case> BadDates()
{
  std::vector<Case> cases;
  /* The scanner refuses these forms and fields. */
  for (const std::string &value :
       Texts{"x",           "32.01.2013",  "00.01.2013",   "1.13.2013",   "1.0.2013",    "01.01.3001",
             "01.01.0",     "01.01.65536", "01.01.123456", "257.01.2013", "01.264.2013", "999.1.2013",
             "0001.1.2013", "22 .07.2012", "22.07",        "22.07.",      "-1.1.2013",   "\t1.1.2013",
             "1.\t1.2013",  "1.1.\t2013",  ".1.2013",      "1..2013"}) {
    const std::string cmd = "date " + value;
    cases.push_back({"date", cmd, BadDate(cmd)});
  }
  /* The scanner reads these; the clock refuses them. */
  for (const std::string &value : Texts{"29.02.2013", "31.04.2013", "31.02.2012", "01.01.1997", "01.01.2100",
                                        "31.12.3000", "30.2.2000"}) {
    cases.push_back({"date", "date " + value, DateRefused()});
  }
  return cases;
}

std::vector<Case> BadTimes()
{
  std::vector<Case> cases;
  for (const std::string &value :
       Texts{"x", "25:00:00", "23:61:00", "23:59:61", "12", "12.30.15", "12:30:15,", "12:30:15, 5",
             "12:30:15,x", "0012:00:00", "280:00:00", "12:300:00", "12:30:256", "12:30:1000", "12 :30:15",
             "12: 30 :15", "\t12:00:00", "12:\t30:00", "-1:00:00"}) {
    const std::string cmd = "time " + value;
    cases.push_back({"time", cmd, BadTime(cmd)});
  }
  for (const std::string &value : Texts{"23:60:00", "23:59:60", "24:60:60"}) {
    cases.push_back({"time", "time " + value, TimeRefused()});
  }
  return cases;
}

/* Lines longer than 30 characters plus the line end are never executed, whatever they begin with:
 * the first 31 characters are reported as an unknown command and the rest is dropped up to the line
 * end (a command hidden behind the 31st character is not run either). */
std::vector<Case> OverlongLines()
{
  std::vector<Case> cases;
  const std::string pad(31, 'x');
  for (const std::string &head : Texts{"LEDR on", "LEDG duty 50%", "LEDB duty 0x1234", "date 01.01.2013",
                                       "time 12:00:00", "help", "status"}) {
    const std::string line = head + std::string(31U - head.size(), ' ') + "and the rest";
    cases.push_back({"overlong", line, Unknown(line.substr(0, 31))});
  }
  cases.push_back({"overlong", pad + "LEDR on", Unknown(pad)});
  cases.push_back({"overlong", pad + "\x1b[A\b\b", Unknown(pad)});
  cases.push_back({"overlong", std::string(200, 'L'), Unknown(std::string(31, 'L'))});
  cases.push_back(
      {"overlong", "#" + std::string(30, 'y') + "LEDR on", {FailedText(std::string(30, 'y')), ""}});
  return cases;
}

class BadInput : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override
  {
    shell_in_process::Start();
    recording::Drain();
    cmdBuf_[0] = '\0';
    /* A state unlike the start-up one, so that a reset to defaults would show as well. */
    LEDR_SetRatio16(0x1234U);
    LEDG_SetRatio16(0x5678U);
    LEDB_SetRatio16(0x9ABCU);
    ASSERT_EQ(TmDt1_SetDate(2013U, 3U, 5U), ERR_OK);
    ASSERT_EQ(TmDt1_SetTime(9U, 7U, 2U, 40U), ERR_OK);
    recording::Clear();
    fake_as1::wire.clear();
  }

  /* Types the line and its line end, and polls until everything is read. */
  void Type(const std::string &line)
  {
    recording::Feed(line + "\r");
    for (size_t polls = line.size() + 2U; polls > 0U && recording::Waiting() > 0U; polls--) {
      (void)FSSH1_ReadAndParseLine(cmdBuf_, sizeof cmdBuf_, recording::Io(), ParseCommand);
    }
    (void)FSSH1_ReadAndParseLine(cmdBuf_, sizeof cmdBuf_, recording::Io(), ParseCommand);
  }

  uint8_t cmdBuf_[32];
};

TEST_P(BadInput, IsAnsweredWithItsErrorTextAndChangesNothing)
{
  const Case &c = GetParam();
  const model::State before = model::Observe();

  Type(c.line);

  EXPECT_EQ(recording::StdErr(), c.answer.err);
  EXPECT_EQ(recording::StdOut(), c.answer.out);
  EXPECT_EQ(recording::Out(), c.answer.err + c.answer.out) << "errors come before the prompt";
  const model::State after = model::Observe();
  EXPECT_TRUE(after == before) << model::Describe(after) << ", was " << model::Describe(before);
  EXPECT_EQ(fake_pwm::ratio[0], LEDR_currPWM);
  EXPECT_EQ(fake_pwm::ratio[1], LEDG_currPWM);
  EXPECT_EQ(fake_pwm::ratio[2], LEDB_currPWM);
  EXPECT_FALSE(fake_pwm::foreignRecord);
  EXPECT_TRUE(fake_as1::wire.empty()) << "output bypassed the stdio record";
  EXPECT_EQ(recording::Waiting(), 0U);
  EXPECT_EQ(cmdBuf_[0], '\0') << "the line is not left in the buffer";

  /* The shell still takes the next command. */
  recording::Clear();
  Type("LEDG off");
  EXPECT_EQ(recording::Out(), PROMPT);
  EXPECT_EQ(LEDG_currPWM, 0U);
}

std::string CaseName(const ::testing::TestParamInfo<Case> &info)
{
  return info.param.group + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Unknown, BadInput, ::testing::ValuesIn(UnknownCommands()), CaseName);
INSTANTIATE_TEST_SUITE_P(Control, BadInput, ::testing::ValuesIn(ControlCharacters()), CaseName);
INSTANTIATE_TEST_SUITE_P(Duty, BadInput, ::testing::ValuesIn(BadDutyValues()), CaseName);
INSTANTIATE_TEST_SUITE_P(Date, BadInput, ::testing::ValuesIn(BadDates()), CaseName);
INSTANTIATE_TEST_SUITE_P(Time, BadInput, ::testing::ValuesIn(BadTimes()), CaseName);
INSTANTIATE_TEST_SUITE_P(Overlong, BadInput, ::testing::ValuesIn(OverlongLines()), CaseName);

} // namespace
