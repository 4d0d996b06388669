/* A small model of the command language, written from its rules and apart from the shell's code:
 * which received bytes make which command lines, which lines the application's groups get to see,
 * and what each valid command changes (the three LED ratios and the software clock). Nothing else
 * may change them. */
#ifndef HARNESS_SHELL_MODEL_H_
#define HARNESS_SHELL_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace model {

struct State {
  uint16_t led[3]; /* LEDR, LEDG, LEDB ratios */
  uint16_t year;
  uint8_t month, day;
  uint8_t hour, minute, second, hundredths;
  bool operator==(const State &o) const;
  bool operator!=(const State &o) const { return !(*this == o); }
};

/* The firmware's state as it is now (LEDx_currPWM, TmDt1_GetDate, TmDt1_GetTime). */
State Observe();
std::string Describe(const State &s);

/* The state after the shell executes cmd: the text a command group sees, without its line end and
 * without a leading "#". */
State Apply(State s, const std::string &cmd);

/* The ratio a "LEDx duty " value text gives, or -1 when the value is refused. */
long DutyRatio(const std::string &value);

/* True when the built-in group refuses cmd with an error of its own ("date " or "time " with a
 * value the scanner or the clock refuses): the application's groups then do not see it. */
bool BuiltinRefuses(const std::string &cmd);

/* The text after a leading "#", or the text itself. */
std::string WithoutSilentMark(const std::string &line);

} // namespace model

#endif /* HARNESS_SHELL_MODEL_H_ */
