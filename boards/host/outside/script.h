/* Scripts: what is typed on the serial line, and when ("send TEXT", "wait DURATION", comments and
 * one "# boards:" line; tools/README.md describes the format). This is its C++ parser and writer;
 * tools/transcript.py is the Python one, and tests/sim/script_cases.tsv holds the cases both obey.
 * It knows nothing of the board (player.h plays a script): the fuzz target fuzz-script runs it. */
#ifndef OUTSIDE_SCRIPT_H_
#define OUTSIDE_SCRIPT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace outside {

constexpr uint64_t MAX_WAIT_MS = uint64_t{87660U} * 3600U * 1000U; /* ten years of 365.25 days */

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
