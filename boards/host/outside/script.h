/* Scripted runs of the simulated board: what is typed on the serial line, and when.
 *
 * One directive per line; blank lines and lines starting with '#' are ignored.
 *   send TEXT      wait until the firmware is quiet, then deliver the bytes of TEXT (everything after
 *                  the single space that follows "send") back to back at the line rate; escapes
 *                  \r \n \t \0 \\ \xHH; no line end is added.
 *   wait DURATION  let the firmware run that long: a whole number with ms, s, min or h.
 * At the end of the script the run waits until the firmware is quiet, then ends with status 0. */
#ifndef OUTSIDE_SCRIPT_H_
#define OUTSIDE_SCRIPT_H_

#include <string>
#include <vector>

#include "sim/machine.h"

namespace outside {

struct Step {
  bool send = false; /* else a wait */
  std::string bytes;
  sim::Cycles duration = 0U;
  unsigned line = 0U;
};

struct ScriptError {
  unsigned line = 0U;
  std::string message;
};

/* The steps of a script's text; false with the first malformed line in `error`. */
bool ParseScript(const std::string &text, std::vector<Step> &steps, ScriptError &error);

/* Plays the steps from power-up on; the run ends with status 0 when they are done and the firmware
 * is quiet. Call before sim::Run. */
void PlayScript(std::vector<Step> steps);

} // namespace outside

#endif /* OUTSIDE_SCRIPT_H_ */
