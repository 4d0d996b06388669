#include "script.h"

#include <stdint.h>

#include <utility>

#include "quiet.h"
#include "sim/uart.h"

namespace outside {

namespace {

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

bool Unescape(const std::string &text, std::string &bytes, std::string &message)
{
  for (size_t i = 0U; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    const char escape = (i + 1U < text.size()) ? text[i + 1U] : '\0';
    switch (escape) {
    case 'r': bytes += '\r'; break;
    case 'n': bytes += '\n'; break;
    case 't': bytes += '\t'; break;
    case '0': bytes += '\0'; break;
    case '\\': bytes += '\\'; break;
    case 'x': {
      const int high = (i + 2U < text.size()) ? HexDigit(text[i + 2U]) : -1;
      const int low = (i + 3U < text.size()) ? HexDigit(text[i + 3U]) : -1;
      if ((high < 0) || (low < 0)) {
        message = "bad escape '" + text.substr(i, 4U) + "' (use \\r \\n \\t \\0 \\\\ \\xHH)";
        return false;
      }
      bytes += static_cast<char>(high * 16 + low);
      i += 2U;
      break;
    }
    default:
      message = "bad escape '" + text.substr(i, 2U) + "' (use \\r \\n \\t \\0 \\\\ \\xHH)";
      return false;
    }
    ++i;
  }
  return true;
}

constexpr uint64_t kSecondMs = 1000U;
constexpr uint64_t kMinuteMs = 60U * kSecondMs;
constexpr uint64_t kHourMs = 60U * kMinuteMs;

/* "N UNIT" or "NUNIT" with UNIT one of ms, s, min, h. */
bool ParseDuration(const std::string &text, sim::Cycles &duration)
{
  size_t i = 0U;
  uint64_t value = 0U;
  while ((i < text.size()) && (text[i] >= '0') && (text[i] <= '9')) {
    value = value * 10U + static_cast<uint64_t>(text[i] - '0');
    if (value > 1000000000U) {
      return false;
    }
    ++i;
  }
  if (i == 0U) {
    return false;
  }
  if ((i < text.size()) && (text[i] == ' ')) {
    ++i;
  }
  const std::string unit = text.substr(i);
  uint64_t ms = 0U;
  if (unit == "ms") {
    ms = 1U;
  } else if (unit == "s") {
    ms = kSecondMs;
  } else if (unit == "min") {
    ms = kMinuteMs;
  } else if (unit == "h") {
    ms = kHourMs;
  } else {
    return false;
  }
  duration = sim::Milliseconds(value * ms);
  return true;
}

bool IsBlank(const std::string &line)
{
  return line.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

/* The player: a step runs when the observer finds its condition met at the start of a wait. */
std::vector<Step> script;
size_t next = 0U;
bool waiting = false;
sim::Cycles waitEnd = 0U;

void Wake() {} /* the deadline only stops time; the observer acts */
sim::Deadline wake{Wake};

/* True when quiet; else makes sure time stops when quiet can come by time alone. */
bool QuietOrWake()
{
  if (Quiet()) {
    return true;
  }
  if (QuietFrom() > sim::Now()) {
    wake.Arm(QuietFrom());
  }
  return false;
}

void Observe()
{
  for (;;) {
    if (waiting) {
      if (sim::Now() < waitEnd) {
        return;
      }
      waiting = false;
    }
    if (next == script.size()) {
      if (QuietOrWake()) {
        sim::Finish(0);
      }
      return;
    }
    const Step &step = script[next];
    if (step.send) {
      if (!QuietOrWake()) {
        return;
      }
      sim::uart::Send(reinterpret_cast<const uint8_t *>(step.bytes.data()), step.bytes.size());
    } else {
      waitEnd = sim::Now() + step.duration;
      waiting = true;
      wake.Arm(waitEnd);
    }
    ++next;
  }
}

} // namespace

bool ParseScript(const std::string &text, std::vector<Step> &steps, ScriptError &error)
{
  steps.clear();
  unsigned number = 0U;
  size_t start = 0U;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    start = end + 1U;
    ++number;
    if (!line.empty() && (line.back() == '\r')) {
      line.pop_back(); /* a script saved with CR LF line ends */
    }
    if (IsBlank(line) || (line[0] == '#')) {
      continue;
    }
    Step step;
    step.line = number;
    if (line.compare(0U, 5U, "send ") == 0) {
      step.send = true;
      std::string message;
      if (!Unescape(line.substr(5U), step.bytes, message)) {
        error = ScriptError{number, message};
        return false;
      }
    } else if (line.compare(0U, 5U, "wait ") == 0) {
      if (!ParseDuration(line.substr(5U), step.duration)) {
        error = ScriptError{number, "'wait' takes a whole number with ms, s, min or h"};
        return false;
      }
    } else {
      error = ScriptError{number, "unknown directive '" + line + "' (send TEXT, wait DURATION)"};
      return false;
    }
    steps.push_back(std::move(step));
  }
  return true;
}

void PlayScript(std::vector<Step> steps)
{
  script = std::move(steps);
  next = 0U;
  sim::SetObserver(Observe);
}

} // namespace outside
