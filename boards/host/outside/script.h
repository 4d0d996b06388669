/* Scripts: what is typed on the serial line, and when ("send TEXT", "wait DURATION", comments and
 * one "# boards:" line; tools/README.md describes the format). This is its C++ parser and writer;
 * tools/transcript.py is the Python one, and tests/sim/script_cases.tsv holds the cases both obey.
 * It knows nothing of the board (player.h plays a script): the fuzz target fuzz-script runs it. */
#ifndef OUTSIDE_SCRIPT_H_
#define OUTSIDE_SCRIPT_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace outside {

constexpr uint64_t MAX_WAIT_MS = uint64_t{87660U} * 3600U * 1000U; /* ten years of 365.25 days */
/* The most a script may hold: a line (its line end not counted), and the whole script. A script is
 * read in pieces, so its reading takes the same memory whatever its size. */
constexpr size_t MAX_LINE_BYTES = size_t{64U} * 1024U;
constexpr uint64_t MAX_SCRIPT_BYTES = uint64_t{64U} * 1024U * 1024U;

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

/* The grammar, one line after another: what a line gives depends on the lines before it (one
 * "# boards:" line, the sum of the waits). */
class LineParser {
public:
  enum Outcome { STEP, NOTHING, REFUSED };
  /* The next line, its line end (LF, or CR LF) taken off: a step, nothing (a blank line or a
   * comment), or refused with the reason in `error`. Messages quote at most a short, escaped
   * excerpt of the line. */
  Outcome Line(std::string &line, Step &step, ScriptError &error);
  unsigned Number() const { return number_; }

private:
  unsigned number_ = 0U;
  bool boards_ = false;
  uint64_t totalMs_ = 0U;
};

/* The steps of a script's text; false with the first malformed line in `error`. */
bool ParseScript(const std::string &text, std::vector<Step> &steps, ScriptError &error);

/* A script read from a file descriptor in pieces of a fixed size, line by line. Each read first
 * waits with `await(fd)` when it is given: false from it (a signal came) ends the reading. */
class ScriptReader {
public:
  enum Outcome { STEP, END, REFUSED, FAILED, STOPPED };
  explicit ScriptReader(int fd, bool (*await)(int fd) = nullptr) : fd_(fd), await_(await) {}
  /* The next step, the end of the script, a refused line (`error`), a failed read (errno) or the
   * end asked for by `await`. `copy`, when given, receives every byte read. */
  Outcome Next(Step &step, ScriptError &error, int copy = -1);

private:
  bool Fill(int copy);
  /* More bytes read (STEP), or END, FAILED, STOPPED. */
  Outcome More(int copy);
  /* The next line (or the script's last bytes) read into line_: STEP, or END, REFUSED, FAILED,
   * STOPPED. */
  Outcome ReadLine(ScriptError &error, int copy);

  int fd_;
  bool (*await_)(int fd);
  char buffer_[1 << 16] = {};
  size_t have_ = 0U;
  size_t at_ = 0U;
  bool ended_ = false;
  bool stopped_ = false;
  uint64_t total_ = 0U; /* the bytes of the lines taken */
  std::string line_;
  LineParser parser_;
};

/* At most `limit` bytes of `text`, each byte outside printable ASCII written as an escape (\r \n \t
 * \xHH); "..." marks a cut. For messages that quote input. */
std::string Excerpt(const std::string &text, size_t limit = 40U);

/* The script line of a step: "send TEXT" with TEXT escaped so that it parses back to the same
 * bytes, or "wait Nms". */
std::string FormatStep(const Step &step);

} // namespace outside

#endif /* OUTSIDE_SCRIPT_H_ */
