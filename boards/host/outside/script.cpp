/*
 * Turns script text into steps and steps back into text. LineParser takes one line at a time and
 * carries the line count, the sum of the waits and the boards flag between calls, so lines must
 * reach it in order and each script needs a fresh parser. ParseScript feeds it from a string in
 * memory; ScriptReader feeds it from a descriptor, where Next calls ReadLine, which gets bytes
 * through More and Fill when its buffer is used up. Both share one grammar, but only the reader
 * enforces the limit on the whole script.
 */
#include "script.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "writes.h"

namespace outside {

namespace {

const char ESCAPES[] = "(use \\r \\n \\t \\0 \\\\ \\xHH)";

// Gives -1 for a character that is no hex digit; Unescape uses the same value for a digit past the
// end of the text.
int HexDigit(char c)
{
  if ((c >= '0') && (c <= '9')) {
    return c - '0';
  }
  if ((c >= 'a') && (c <= 'f')) {
    return c - 'a' + 10;
  }
  if ((c >= 'A') && (c <= 'F')) {
    return c - 'A' + 10;
  }
  return -1;
}

/* A byte as a script's send text writes it (`script`), or as a message shows it. */
void AppendEscaped(std::string &out, unsigned char c, bool script)
{
  switch (c) {
  case '\r':
    out += "\\r";
    return;
  case '\n':
    out += "\\n";
    return;
  case '\t':
    out += "\\t";
    return;
  case '\0':
    out += script ? "\\0" : "\\x00";
    return;
  case '\\':
    // A script doubles the backslash, or Unescape would take it for the start of an escape; a
    // message shows it as it is, so an excerpt need not parse back.
    out += script ? "\\\\" : "\\";
    return;
  default:
    break;
  }
  // c is unsigned, so bytes from 0x80 up land here too: 0xE9 is written as \xE9.
  if ((c < 0x20U) || (c >= 0x7FU)) {
    char hex[8];
    (void)snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  } else {
    out += static_cast<char>(c);
  }
}

// Appends to `bytes`: what came before a bad escape is still there when this returns false.
bool Unescape(const std::string &text, std::string &bytes, std::string &message)
{
  for (size_t i = 0U; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    // A backslash that ends the text gives NUL here, which matches no case below and is refused as
    // a bad escape.
    const char escape = (i + 1U < text.size()) ? text[i + 1U] : '\0';
    switch (escape) {
    case 'r':
      bytes += '\r';
      break;
    case 'n':
      bytes += '\n';
      break;
    case 't':
      bytes += '\t';
      break;
    case '0':
      bytes += '\0';
      break;
    case '\\':
      bytes += '\\';
      break;
    case 'x': {
      const int high = (i + 2U < text.size()) ? HexDigit(text[i + 2U]) : -1;
      const int low = (i + 3U < text.size()) ? HexDigit(text[i + 3U]) : -1;
      if ((high < 0) || (low < 0)) {
        message = "bad escape '" + Excerpt(text.substr(i, 4U)) + "' " + ESCAPES;
        return false;
      }
      bytes += static_cast<char>(high * 16 + low);
      // Together with the ++i below and the loop's own, this passes all four characters of an
      // escape such as \x41.
      i += 2U;
      break;
    }
    default:
      message = "bad escape '" + Excerpt(text.substr(i, 2U)) + "' " + ESCAPES;
      return false;
    }
    ++i;
  }
  return true;
}

constexpr uint64_t SECOND_MS = 1000U;
constexpr uint64_t MINUTE_MS = 60U * SECOND_MS;
constexpr uint64_t HOUR_MS = 60U * MINUTE_MS;

/* "N UNIT" or "NUNIT" with UNIT one of ms, s, min, h, at most MAX_WAIT_MS. Digits beyond the limit
 * stop counting, so no number of them overflows. */
bool ParseDuration(const std::string &text, uint64_t &ms, bool &tooLong)
{
  size_t i = 0U;
  uint64_t value = 0U;
  while ((i < text.size()) && (text[i] >= '0') && (text[i] <= '9')) {
    // A value past the limit is left as it is: at most ten times MAX_WAIT_MS plus 9, far within 64
    // bits and still too long in any unit.
    if (value <= MAX_WAIT_MS) {
      value = value * 10U + static_cast<uint64_t>(text[i] - '0');
    }
    ++i;
  }
  if (i == 0U) {
    return false;
  }
  // Only one space is skipped; a second would become part of the unit and be refused.
  if ((i < text.size()) && (text[i] == ' ')) {
    ++i;
  }
  const std::string unit = text.substr(i);
  uint64_t unitMs = 0U;
  if (unit == "ms") {
    unitMs = 1U;
  } else if (unit == "s") {
    unitMs = SECOND_MS;
  } else if (unit == "min") {
    unitMs = MINUTE_MS;
  } else if (unit == "h") {
    unitMs = HOUR_MS;
  } else {
    return false;
  }
  // Dividing the limit keeps the product from overflowing: for h it is 315576000000 / 3600000 =
  // 87660, so 87660 h passes and 87661 h is too long.
  tooLong = value > MAX_WAIT_MS / unitMs;
  ms = tooLong ? 0U : value * unitMs;
  return true;
}

bool IsBlank(const std::string &line)
{
  return line.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

/* "# boards: NAME..." (names separated by spaces or commas): true when the line is one, with
 * `message` set when its names are not all boards. */
bool IsBoardsLine(const std::string &line, std::string &message)
{
  size_t i = 1U;
  const auto skipSpace = [&line, &i]() {
    while ((i < line.size()) && (IsBlank(line.substr(i, 1U)))) {
      ++i;
    }
  };
  skipSpace();
  // i is at most line.size(), the last position compare accepts without throwing, so a lone '#'
  // simply does not match.
  if (line.compare(i, 6U, "boards") != 0) {
    return false;
  }
  i += 6U;
  skipSpace();
  // Without the colon, as in "# boards are slow", the line is an ordinary comment.
  if ((i >= line.size()) || (line[i] != ':')) {
    return false;
  }
  ++i;
  const size_t start = i;
  unsigned names = 0U;
  bool unknown = false;
  while (i < line.size()) {
    if ((line[i] == ',') || IsBlank(line.substr(i, 1U))) {
      ++i;
      continue;
    }
    const size_t end = line.find_first_of(", \t\r\f\v", i);
    const std::string name = line.substr(i, end - i);
    unknown = unknown || ((name != "host") && (name != "chip") && (name != "kl25z") && (name != "qemu"));
    ++names;
    i = (end == std::string::npos) ? line.size() : end;
  }
  if ((names == 0U) || unknown) {
    message =
        "'# boards:' takes names from host, chip, kl25z, qemu, not '" + Excerpt(line.substr(start)) + "'";
  }
  return true;
}

bool ParseWait(const std::string &text, uint64_t &totalMs, Step &step, std::string &message)
{
  bool tooLong = false;
  if (!ParseDuration(text, step.ms, tooLong)) {
    message = "'wait' takes a whole number with ms, s, min or h, not '" + Excerpt(text) + "'";
    return false;
  }
  // A wait that is too long comes back as 0, so one line adds at most MAX_WAIT_MS to the sum.
  totalMs += step.ms;
  if (tooLong) {
    message = "'wait' is at most ten years (87660 h), not '" + Excerpt(text) + "'";
    return false;
  }
  if (totalMs > MAX_WAIT_MS) {
    message = "the waits add up to more than ten years";
    return false;
  }
  return true;
}

} // namespace

LineParser::Outcome LineParser::Line(std::string &line, Step &step, ScriptError &error)
{
  ++number_;
  error = ScriptError{number_, ""};
  if (!line.empty() && (line.back() == '\r')) {
    line.pop_back(); /* a script saved with CR LF line ends */
  }
  if (line.size() > MAX_LINE_BYTES) {
    error.message =
        "a line of more than " + std::to_string(MAX_LINE_BYTES) + " bytes: '" + Excerpt(line) + "'";
    return REFUSED;
  }
  if (IsBlank(line)) {
    return NOTHING;
  }
  if (line[0] == '#') {
    if (!IsBoardsLine(line, error.message)) {
      return NOTHING;
    }
    // A bad list of names already has its message, which takes precedence over this one.
    if (boards_ && error.message.empty()) {
      error.message = "a second '# boards:' line";
    }
    boards_ = true;
    return error.message.empty() ? NOTHING : REFUSED;
  }
  // The caller may pass the same step again, and Unescape only appends, so old contents must go
  // first.
  step = Step{};
  step.line = number_;
  // The space belongs to the keyword: "send" alone is unknown, "send " gives a step without bytes,
  // and further spaces are part of the text.
  if (line.compare(0U, 5U, "send ") == 0) {
    step.send = true;
    if (!Unescape(line.substr(5U), step.bytes, error.message)) {
      return REFUSED;
    }
  } else if (line.compare(0U, 5U, "wait ") == 0) {
    if (!ParseWait(line.substr(5U), totalMs_, step, error.message)) {
      return REFUSED;
    }
  } else {
    error.message = "unknown directive '" + Excerpt(line) + "' (send TEXT, wait DURATION)";
    return REFUSED;
  }
  return STEP;
}

std::string Excerpt(const std::string &text, size_t limit)
{
  // The limit counts bytes of the input, not of the result: 40 control bytes can give 160
  // characters.
  std::string out;
  for (size_t i = 0U; (i < text.size()) && (i < limit); ++i) {
    AppendEscaped(out, static_cast<unsigned char>(text[i]), false);
  }
  if (text.size() > limit) {
    out += "...";
  }
  return out;
}

std::string FormatStep(const Step &step)
{
  if (!step.send) {
    return "wait " + std::to_string(step.ms) + "ms";
  }
  std::string line = "send ";
  for (const char byte : step.bytes) {
    AppendEscaped(line, static_cast<unsigned char>(byte), true);
  }
  return line;
}

bool ParseScript(const std::string &text, std::vector<Step> &steps, ScriptError &error)
{
  steps.clear();
  LineParser parser;
  size_t start = 0U;
  // With <=, what follows the last LF is a line too, even when empty; it adds no step then, but is
  // counted.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    start = end + 1U;
    Step step;
    switch (parser.Line(line, step, error)) {
    case LineParser::STEP:
      steps.push_back(std::move(step));
      break;
    case LineParser::NOTHING:
      break;
    case LineParser::REFUSED:
      return false;
    }
  }
  return true;
}

// True also at the end of the input, with ended_ set and no new bytes. False means await_ gave up
// (stopped_ set), or the read or the write to `copy` failed.
bool ScriptReader::Fill(int copy)
{
  for (;;) {
    if ((await_ != nullptr) && !await_(fd_)) {
      stopped_ = true;
      return false;
    }
    const ssize_t n = read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      if ((copy >= 0) && !WriteAll(copy, buffer_, static_cast<size_t>(n))) {
        return false;
      }
      have_ = static_cast<size_t>(n);
      at_ = 0U;
      return true;
    }
    if (n == 0) {
      ended_ = true;
      return true;
    }
    // After an interrupted read the loop asks await_ again, which can then report the signal.
    if ((errno != EINTR) && (errno != EAGAIN)) {
      return false;
    }
  }
}

ScriptReader::Outcome ScriptReader::More(int copy)
{
  if (ended_) {
    return END;
  }
  if (!Fill(copy)) {
    return stopped_ ? STOPPED : FAILED;
  }
  // Also returned when Fill has just met the end; ReadLine then comes back and gets END from the
  // check above.
  return STEP;
}

ScriptReader::Outcome ScriptReader::ReadLine(ScriptError &error, int copy)
{
  /* Room for a CR before the LF, and a byte more to tell a line over the limit. */
  constexpr size_t HELD = MAX_LINE_BYTES + 2U;
  for (;;) {
    if (at_ == have_) {
      const Outcome more = More(copy);
      if (more == END) {
        return line_.empty() ? END : STEP; /* the last line may have no line end */
      }
      if (more != STEP) {
        return more;
      }
      continue;
    }
    const char *const start = buffer_ + at_;
    const char *const lf = static_cast<const char *>(memchr(start, '\n', have_ - at_));
    const size_t size = (lf != nullptr) ? static_cast<size_t>(lf - start) : have_ - at_;
    // line_ never exceeds HELD, so the subtraction cannot wrap. What does not fit is dropped, yet
    // still counts as taken.
    line_.append(start, std::min(size, HELD - line_.size()));
    const size_t taken = size + ((lf != nullptr) ? 1U : 0U);
    at_ += taken;
    total_ += taken;
    if (total_ > MAX_SCRIPT_BYTES) {
      // The line being read has not reached the parser yet, hence the number after its last.
      error = ScriptError{parser_.Number() + 1U, "a script of more than " + std::to_string(MAX_SCRIPT_BYTES) +
                                                     " bytes: the rest is not read"};
      return REFUSED;
    }
    if ((lf != nullptr) || (line_.size() == HELD)) { /* an over-long line is refused unread */
      return STEP;
    }
  }
}

ScriptReader::Outcome ScriptReader::Next(Step &step, ScriptError &error, int copy)
{
  for (;;) {
    const Outcome read = ReadLine(error, copy);
    if (read != STEP) {
      return read;
    }
    const LineParser::Outcome outcome = parser_.Line(line_, step, error);
    line_.clear(); /* its room kept for the next line */
    if (outcome != LineParser::NOTHING) {
      return (outcome == LineParser::STEP) ? STEP : REFUSED;
    }
  }
}

} // namespace outside
