/* Scripted runs of the simulated board: what is typed on the serial line, and when.
 *
 * One directive per line; blank lines and lines starting with '#' are ignored (but a "# boards:"
 * line must name boards from host, kl25z, qemu, and a script has at most one).
 *   send TEXT      wait until the firmware is quiet, then deliver the bytes of TEXT (everything after
 *                  the single space that follows "send") back to back at the line rate; escapes
 *                  \r \n \t \0 \\ \xHH; no line end is added.
 *   wait DURATION  let the firmware run that long: a whole number with ms, s, min or h, at most ten
 *                  years (87660 h); the waits of a script add up to ten years at most.
 * At the end of the script the run waits until the firmware is quiet, then ends with status 0
 * (player.h plays it). tools/transcript.py parses the same grammar; tests/sim/script_cases.tsv holds
 * the cases both obey. This part knows nothing of the board: the fuzz target fuzz-script runs it. */
#ifndef OUTSIDE_SCRIPT_H_
#define OUTSIDE_SCRIPT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace outside {

constexpr uint64_t kMaxWaitMs = uint64_t{87660U} * 3600U * 1000U; /* ten years of 365.25 days */

struct Step {
  bool send = false; /* else a wait */
  std::string bytes;
  uint64_t ms = 0U; /* of a wait */
  unsigned line = 0U;
};

struct ScriptError {
  unsigned line = 0U;
  std::string message;
};

/* The steps of a script's text; false with the first malformed line in `error`. Messages quote at
 * most a short, escaped excerpt of the line. */
bool ParseScript(const std::string &text, std::vector<Step> &steps, ScriptError &error);

/* At most `limit` bytes of `text`, each byte outside printable ASCII written as an escape (\r \n \t
 * \xHH); "..." marks a cut. For messages that quote input. */
std::string Excerpt(const std::string &text, size_t limit = 40U);

/* The script line of a step: "send TEXT" with TEXT escaped so that it parses back to the same
 * bytes, or "wait Nms". */
std::string FormatStep(const Step &step);

} // namespace outside

#endif /* OUTSIDE_SCRIPT_H_ */
