/*
 * Predicts what a shell command does to the three LED ratios and the clock, and reads the
 * firmware's real values into the same State so that a run can be compared with the prediction.
 * Apply() takes the state by value and returns the changed copy, so a sequence of commands is
 * predicted by passing each result on to the next call. It judges dates and times by the same
 * checks as BuiltinRefuses(), so a value refused there changes nothing here. Text that is no known
 * command gives the state back as it came.
 */
#include "shell_model.h"

#include "LEDB.h"
#include "LEDG.h"
#include "LEDR.h"
#include "TmDt1.h"
#include "reference.h"

namespace model {
namespace {

// The index is that of State::led, so the order must match it.
const char *const LED_NAMES[3] = {"LEDR", "LEDG", "LEDB"};

bool StartsWith(const std::string &s, const std::string &prefix)
{
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Every fourth year is enough because DateValue() tests the range 1998 to 2099 first: 2000 is a
// leap year and 2100 lies outside.
bool IsLeap(unsigned year)
{
  return year % 4U == 0U;
}

unsigned DaysIn(unsigned month, unsigned year)
{
  static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2U && IsLeap(year) ? 29U : days[month - 1U];
}

/* A "date " value the scanner reads and the clock takes. */
bool DateValue(const std::string &value, fuzzref::RefDateResult &d)
{
  d = fuzzref::RefDate(value);
  return d.ok && d.year >= 1998U && d.year <= 2099U && d.day <= DaysIn(d.month, d.year);
}

bool TimeValue(const std::string &value, fuzzref::RefTimeResult &t)
{
  t = fuzzref::RefTime(value);
  return t.ok && t.hour < 24U && t.minute < 60U && t.second < 60U;
}

} // namespace

bool State::operator==(const State &o) const
{
  return led[0] == o.led[0] && led[1] == o.led[1] && led[2] == o.led[2] && year == o.year &&
         month == o.month && day == o.day && hour == o.hour && minute == o.minute && second == o.second &&
         hundredths == o.hundredths;
}

State Observe()
{
  DATEREC d;
  TIMEREC t;
  (void)TmDt1_GetDate(&d);
  (void)TmDt1_GetTime(&t);
  return {{LEDR_currPWM, LEDG_currPWM, LEDB_currPWM}, d.Year, d.Month, d.Day, t.Hour, t.Min, t.Sec, t.Sec100};
}

std::string Describe(const State &s)
{
  return "LED " + std::to_string(s.led[0]) + "/" + std::to_string(s.led[1]) + "/" + std::to_string(s.led[2]) +
         ", " + std::to_string(s.day) + "." + std::to_string(s.month) + "." + std::to_string(s.year) + " " +
         std::to_string(s.hour) + ":" + std::to_string(s.minute) + ":" + std::to_string(s.second) + "," +
         std::to_string(s.hundredths);
}

long DutyRatio(const std::string &value)
{
  using namespace fuzzref;
  const size_t i = SkipBlanks(value, 0);
  RefNumber n{};
  if (value.compare(i, 2, "0x") == 0) {
    if (i + 2 >= value.size() || !IsHex(static_cast<unsigned char>(value[i + 2]))) {
      return -1; /* "0x" without a digit */
    }
    n = RefHex(value, i);
  } else {
    if (i >= value.size() || !IsDigit(static_cast<unsigned char>(value[i]))) {
      return -1; /* no digit at all */
    }
    n = RefDecimal(value, i, 5, 65535);
  }
  if (n.res != ERR_OK) {
    return -1;
  }
  if (n.end < value.size() && value[n.end] == '%') {
    // Multiplying before the division keeps the precision, and the result is rounded down: "50%"
    // gives 50 * 65535 / 100 = 32767, "100%" the full 65535.
    return n.val > 100U ? -1 : static_cast<long>(n.val * 65535U / 100U);
  }
  return static_cast<long>(n.val);
}

bool BuiltinRefuses(const std::string &cmd)
{
  // Without a blank after the word there is no value to judge, so a bare "date" is not refused.
  if (cmd.size() < 5U || cmd[4] != ' ') {
    return false;
  }
  fuzzref::RefDateResult d;
  fuzzref::RefTimeResult t;
  if (StartsWith(cmd, "date")) {
    return !DateValue(cmd.substr(4), d);
  }
  if (StartsWith(cmd, "time")) {
    return !TimeValue(cmd.substr(4), t);
  }
  return false;
}

State Apply(State s, const std::string &cmd)
{
  if (cmd.size() >= 5U && cmd[4] == ' ') {
    fuzzref::RefDateResult d;
    fuzzref::RefTimeResult t;
    if (StartsWith(cmd, "date") && DateValue(cmd.substr(4), d)) {
      s.year = static_cast<uint16_t>(d.year);
      s.month = static_cast<uint8_t>(d.month);
      s.day = static_cast<uint8_t>(d.day);
    } else if (StartsWith(cmd, "time") && TimeValue(cmd.substr(4), t)) {
      s.hour = static_cast<uint8_t>(t.hour);
      s.minute = static_cast<uint8_t>(t.minute);
      s.second = static_cast<uint8_t>(t.second);
      s.hundredths = static_cast<uint8_t>(t.hundredths);
    }
  }
  for (unsigned i = 0; i < 3U; i++) {
    const std::string name = LED_NAMES[i];
    if (cmd == name + " on") {
      s.led[i] = 0xFFFF;
    } else if (cmd == name + " off") {
      s.led[i] = 0;
    } else if (cmd == name + " neg") {
      // 0x4000 becomes 0xBFFF; a second "neg" gives the old ratio back.
      s.led[i] = static_cast<uint16_t>(0xFFFF - s.led[i]);
    } else if (StartsWith(cmd, name + " duty ")) {
      // The 6 skips the characters of " duty ". A refused value comes back as -1 and leaves the
      // ratio alone.
      const long r = DutyRatio(cmd.substr(name.size() + 6U));
      if (r >= 0) {
        s.led[i] = static_cast<uint16_t>(r);
      }
    }
  }
  return s;
}

} // namespace model
