/* Fuzz target: corvane-sim's front end, the two parsers of what a user gives it: the script format
 * (boards/host/outside/script.cpp) and the command line (boards/host/options.cpp).
 *
 * Input: a selector byte, then the text. Selector even: the text is a script. Odd: the text is a
 * command line, its arguments separated by NUL bytes.
 *
 * Beyond memory safety: a parsed script keeps its promises (steps in line order, no wait and no sum
 * of waits beyond ten years) and each step, written back as a line, parses to itself; a refused one
 * names a line that exists, with a short message of printable ASCII. A command line is accepted with
 * consistent settings (a speed in range, no interactive option with --script), or refused with such a
 * message; parsing it again gives the same answer. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "options.h"
#include "outside/script.h"
#include "show.h"

namespace {

[[noreturn]] void Fail(const char *what, const std::string &detail)
{
  std::fprintf(stderr, "front end invariant broken: %s: %s\n", what, detail.c_str());
  std::abort();
}

/* The detail is shown only on a failure, so it is made only then. */
template <typename Detail> void Check(bool ok, const char *what, const Detail &detail)
{
  if (!ok) {
    Fail(what, detail());
  }
}

/* A message to be shown on a terminal: short, printable ASCII. */
bool Printable(const std::string &message, size_t limit)
{
  if (message.empty() || (message.size() > limit)) {
    return false;
  }
  for (const unsigned char c : message) {
    if ((c < 0x20U) || (c >= 0x7FU)) {
      return false;
    }
  }
  return true;
}

void Script(const std::string &text)
{
  std::vector<outside::Step> steps;
  outside::ScriptError error;
  if (!outside::ParseScript(text, steps, error)) {
    size_t lines = 1U;
    for (const char c : text) {
      lines += (c == '\n') ? 1U : 0U;
    }
    Check((error.line >= 1U) && (error.line <= lines), "a refused script names one of its lines",
          [&] { return Show(text); });
    Check(Printable(error.message, 240U), "a short, printable message", [&] { return Show(error.message); });
    return;
  }
  unsigned line = 0U;
  uint64_t total = 0U;
  for (const outside::Step &step : steps) {
    Check(step.line > line, "steps in line order", [&] { return Show(text); });
    line = step.line;
    total += step.ms;
    Check(step.ms <= outside::MAX_WAIT_MS && total <= outside::MAX_WAIT_MS, "waits within ten years",
          [&] { return Show(text); });
    const std::string written = outside::FormatStep(step);
    std::vector<outside::Step> again;
    Check(outside::ParseScript(written, again, error) && (again.size() == 1U), "a written step parses",
          [&] { return Show(written); });
    Check((again[0].send == step.send) && (again[0].bytes == step.bytes) && (again[0].ms == step.ms),
          "a written step parses to itself", [&] { return Show(written); });
  }
}

bool Parse(const std::vector<std::string> &arguments, Settings &settings, std::string &refusal)
{
  std::vector<std::string> copies = arguments; /* getopt_long permutes what it is given */
  std::vector<char *> argv;
  for (std::string &argument : copies) {
    argv.push_back(&argument[0]);
  }
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(arguments.size()), argv.data(), settings, refusal);
}

void CommandLine(const std::string &text)
{
  std::vector<std::string> arguments{"corvane-sim"};
  size_t start = 0U;
  while (start <= text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    arguments.push_back(text.substr(start, end - start));
    start = end + 1U;
  }
  Settings settings;
  std::string refusal;
  const bool accepted = Parse(arguments, settings, refusal);
  if (!accepted) {
    Check(Printable(refusal, 300U), "a short, printable refusal", [&] { return Show(refusal); });
  } else {
    Check((settings.speed == 0.0) || ((settings.speed >= 0.001) && (settings.speed <= 1e6)),
          "a speed in range", [&] { return Show(text); });
    Check((settings.mode != Mode::Script) ||
              (!settings.speedGiven && settings.record.empty() && !settings.atOnce),
          "no interactive option with --script", [&] { return Show(text); });
    Check(!settings.atOnce || (settings.mode == Mode::Pty), "--at-once only with --pty",
          [&] { return Show(text); });
  }
  Settings second;
  std::string secondRefusal;
  Check((Parse(arguments, second, secondRefusal) == accepted) && (secondRefusal == refusal) &&
            (second.mode == settings.mode) && (second.script == settings.script) &&
            (second.speed == settings.speed),
        "the same command line, the same answer", [&] { return Show(text); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0U) {
    return 0;
  }
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1U);
  if ((data[0] & 1U) == 0U) {
    Script(text);
  } else {
    CommandLine(text);
  }
  return 0;
}
