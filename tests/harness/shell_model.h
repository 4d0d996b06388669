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

/* Splits what arrives on the serial line into what the line reader makes of it, for a line buffer of
 * bufSize bytes: the lines to execute (line end removed, "#" kept) and the refused lines, reported
 * with their received head and never executed: overlong ones (bufSize - 1 characters without a
 * line end; the rest up to the line end is dropped) and damaged ones (a byte of them was dropped by
 * the full receive buffer). A damaged line ends at the next line end stored, or at the first byte
 * that arrives after a silence (two ticks or more since the byte before, one tick alone may fall
 * inside a stream) following the drop. A received NUL is no character; an empty line, and a damaged
 * line of which nothing was stored, are nothing. */
struct Lines {
  std::vector<std::string> executed;
  std::vector<std::string> refusedHeads;
};
class LineSplitter {
public:
  explicit LineSplitter(size_t bufSize) : limit_(bufSize - 1U) {}
  /* A byte arrives; stored is false when the receive buffer was full and dropped it. */
  void Arrive(char c, bool stored, Lines &out);
  /* A tick of the RTOS. */
  void Tick() { quietTicks_++; }
  /* Bytes that all arrive and are stored, as by a reader that keeps up. */
  void Receive(const std::string &bytes, Lines &out);

private:
  void Refuse(Lines &out);
  size_t limit_;
  std::string pending_;
  bool dropping_ = false;       /* the rest of a refused line, up to its line end */
  bool damaged_ = false;        /* a byte of the pending line was dropped */
  bool lossOpen_ = false;       /* a drop not yet ended by a stored line end or a silence */
  bool lineStarts_ = false;     /* a silence ended the damaged line; the new one is not stored yet */
  bool newLineDamaged_ = false; /* and a byte of the new one was dropped already */
  unsigned quietTicks_ = 0;     /* since the last arrival */
};

/* The text after a leading "#", or the text itself. */
std::string WithoutSilentMark(const std::string &line);

} // namespace model

#endif /* HARNESS_SHELL_MODEL_H_ */
