/*
 * Turns the command line into a Settings value and builds the help text, both from one constant
 * table of long options. ParseOptions copies the table into getopt_long's form and hands each
 * result to Apply, which fills in settings or refuses; once the arguments are used up, Consistent
 * checks the combination. A refusal ends the parse: Refuse stores the reason in the caller's
 * string through a file-wide pointer and returns false, which is passed straight up. Because of
 * that shared pointer and getopt's own globals, two threads cannot parse at once.
 */
#include "options.h"

#include <errno.h>
#include <getopt.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <vector>

#include "outside/script.h"

namespace {

// The ids start at 256, above every character code, so they cannot collide with the ':' and '?'
// that getopt_long returns or with a short option's letter in optopt. Their order is that of the
// table's rows, since id - OPT_PTY serves as the row index.
enum Id {
  OPT_PTY = 256,
  OPT_AT_ONCE,
  OPT_VIEW,
  OPT_SCRIPT,
  OPT_WEB,
  OPT_TRACE,
  OPT_RECORD,
  OPT_VCD,
  OPT_SPEED,
  OPT_STATS,
  OPT_IMAGE,
  OPT_VERSION,
  OPT_HELP
};

/* The options, declared once: getopt_long and --help both read this table. */
struct Option {
  const char *name;
  const char *argument; /* nullptr: a flag */
  int id;
  const char *help;
};

// A new option needs an enumerator and a row at the same position, and a case in Apply; without
// the case it would end in the complaints after the switch.
constexpr Option options[] = {
    {"pty", nullptr, OPT_PTY,
     "the serial line on a new pseudo-terminal (path on standard error; connect picocom, screen or "
     "minicom to it); the board powers up when the first client opens it, and keeps running when "
     "clients come and go; while the process is in this terminal's foreground, the terminal shows the "
     "LEDs and the software clock live, and its key r power-cycles the board (so does SIGUSR1, in "
     "every mode but --script and --web)"},
    {"at-once", nullptr, OPT_AT_ONCE, "with --pty: power up at once, without waiting for a client"},
    {"view", nullptr, OPT_VIEW,
     "with --pty: the live view also when standard output is not a terminal in the foreground (a "
     "file, a pipe, a run started with '&'), a line each time it changes"},
    {"script", "FILE", OPT_SCRIPT,
     "deterministic run as fast as possible: type what FILE says (a regular file, or '-' for standard "
     "input); standard output carries exactly the bytes the firmware sent; exit status 0 at the end of "
     "the script, 2 for a malformed script"},
    {"web", "[ADDR:]PORT", OPT_WEB,
     "serve the board's page on PORT of ADDR (default 127.0.0.1; port 0 picks a free one), its address "
     "printed on standard error: the LED as it shines, a terminal on the serial line, a logic analyzer "
     "of the LED outputs and the serial lines, reset, pause and speed (--speed 1, 10 or max to start "
     "with); a signal ends the run with status 0"},
    {"trace", "FILE", OPT_TRACE,
     "write every byte sent (tx) and received (rx) to FILE, one per line: the virtual time in 48 MHz "
     "core cycles, the direction and the byte in hexadecimal; and every change of an LED channel's "
     "compare value: the time, 'pwm', the channel (red, green, blue) and the value in decimal"},
    {"record", "FILE", OPT_RECORD,
     "in the interactive modes, write what is typed, with its timing, to FILE as a script that "
     "--script replays exactly; what is typed is then delivered as a script delivers it: when the "
     "firmware is quiet, at a whole millisecond"},
    {"vcd", "FILE", OPT_VCD,
     "write the LED channels' pins and compare values and UART0's transmit and receive lines to FILE "
     "as a value-change dump (open it with GTKWave)"},
    {"speed", "N", OPT_SPEED,
     "in the interactive modes, run N times as fast as the wall clock (0.001 to 1000000), or as fast as "
     "possible with 'max'"},
    {"stats", nullptr, OPT_STATS,
     "at the end, print the virtual time simulated, the wall time taken and their ratio on standard "
     "error"},
    {"image", "FILE", OPT_IMAGE,
     "run the product image FILE (build/kl25z/corvane-kl25z.bin or its .elf) on a simulated KL25Z chip "
     "instead of the firmware compiled for the host; a fault of the chip is reported and ends the run "
     "with status 3"},
    {"version", nullptr, OPT_VERSION, "print the version and exit"},
    {"help", nullptr, OPT_HELP, "print this help and exit"},
};

// Evaluated at compile time: row i must carry id 256 + i. The script row, for example, is row 3
// and OPT_SCRIPT is 259. Two swapped rows stop the build instead of yielding messages that name
// the wrong option.
constexpr bool InIdOrder()
{
  for (size_t i = 0U; i < sizeof options / sizeof options[0]; ++i) {
    if (options[i].id != OPT_PTY + static_cast<int>(i)) {
      return false;
    }
  }
  return true;
}
static_assert(InIdOrder(), "options[id - OPT_PTY] is the option of id");

// Set at the start of ParseOptions to the caller's string; Refuse dereferences it without a check.
std::string *refused = nullptr;

// The result is always false, so a check can store its reason and fail in one return statement.
bool Refuse(const std::string &message)
{
  *refused = message;
  return false;
}

std::string Quoted(const char *text)
{
  return "'" + outside::Excerpt(text) + "'";
}

bool ParseSpeed(const char *text, Settings &settings)
{
  // Kept apart from the value, because --speed 1 equals the default and --script must still refuse
  // it.
  settings.speedGiven = true;
  if (strcmp(text, "max") == 0) {
    settings.speed = 0.0;
    return true;
  }
  char *end = nullptr;
  // strtod sets errno on a range error but never clears it, so an old error would otherwise count
  // against this number.
  errno = 0;
  const double value = strtod(text, &end);
  // Refuses text without a number, trailing characters ("10x"), overflow and values out of range.
  // NaN needs the isfinite test, as both comparisons are false for it. A typed 0 is refused too,
  // so 0.0 in the settings can only come from "max".
  if ((end == text) || (*end != '\0') || (errno != 0) || !isfinite(value) || (value < 0.001) ||
      (value > 1e6)) {
    return Refuse("--speed takes a number from 0.001 to 1000000, or max, not " + Quoted(text));
  }
  settings.speed = value;
  return true;
}

/* A mode option: one mode a run, given once or again (the last value then counts). */
bool SetMode(Settings &settings, Mode mode, const char *name)
{
  // Terminal, the default, counts as no mode chosen yet: --pty twice passes, --pty with --web does
  // not.
  if ((settings.mode != Mode::Terminal) && (settings.mode != mode)) {
    return Refuse(std::string("--") + name + ": --pty, --script and --web exclude each other");
  }
  settings.mode = mode;
  return true;
}

/* One option getopt_long found (`given`: the argument it came in), or its complaint about one. */
bool Apply(int id, const char *value, const char *given, Settings &settings)
{
  // The id is compared first because ':' and '?' lie below OPT_PTY and would index before the
  // table.
  const bool takesValue = (id >= OPT_PTY) && (options[id - OPT_PTY].argument != nullptr);
  // "--record=" arrives as an empty string, which in the settings means that the option was not
  // given.
  if (takesValue && ((value == nullptr) || (*value == '\0'))) {
    return Refuse(std::string("--") + options[id - OPT_PTY].name + " needs a value, not an empty one");
  }
  switch (id) {
  case OPT_PTY:
    return SetMode(settings, Mode::Pty, "pty");
  case OPT_AT_ONCE:
    settings.atOnce = true;
    return true;
  case OPT_VIEW:
    settings.viewLines = true;
    return true;
  case OPT_SCRIPT:
    settings.script = value;
    return SetMode(settings, Mode::Script, "script");
  case OPT_WEB:
    settings.web = value;
    return SetMode(settings, Mode::Web, "web");
  case OPT_TRACE:
    settings.trace = value;
    return true;
  case OPT_RECORD:
    settings.record = value;
    return true;
  case OPT_VCD:
    settings.vcd = value;
    return true;
  case OPT_SPEED:
    return ParseSpeed(value, settings);
  case OPT_IMAGE:
    settings.image = value;
    return true;
  case OPT_STATS:
    settings.stats = true;
    return true;
  case OPT_VERSION:
    settings.version = true;
    return true;
  case OPT_HELP:
    settings.help = true;
    return true;
  // getopt_long's result for an option that lacks its required value.
  case ':':
    return Refuse(Quoted(given) + " needs a value");
  default:
    break;
  }
  // A flag given a value, such as --pty=x, comes back as '?' with the flag's id in optopt.
  if (optopt >= OPT_PTY) {
    return Refuse(std::string("--") + options[optopt - OPT_PTY].name + " takes no value");
  }
  // No short options exist, so -x lands here with its letter in optopt. The letter is quoted
  // rather than `given`, because for -xy getopt has not yet moved past the argument and `given`
  // would be the one before it.
  if (optopt != 0) {
    const char shortOption[3] = {'-', static_cast<char>(optopt), '\0'};
    return Refuse("unknown option " + Quoted(shortOption));
  }
  return Refuse("unknown or ambiguous option " + Quoted(given));
}

/* Options that exclude each other. */
bool Consistent(const Settings &settings)
{
  if (settings.viewLines && (settings.mode != Mode::Pty)) {
    return Refuse("--view goes with --pty");
  }
  // Checked after the whole scan, so the order of the options does not matter. The exact
  // comparisons with 1.0 and 10.0 below are sound, since strtod yields both without rounding.
  if (settings.mode == Mode::Script) {
    if (settings.speedGiven || !settings.record.empty() || settings.atOnce) {
      return Refuse("--speed, --record and --at-once are for the interactive modes, not --script");
    }
  } else if ((settings.mode == Mode::Web) &&
             (!settings.record.empty() || settings.atOnce ||
              ((settings.speed != 0.0) && (settings.speed != 1.0) && (settings.speed != 10.0)))) {
    return Refuse("--web takes --speed 1, 10 or max, and neither --record nor --at-once");
  } else if (settings.atOnce && (settings.mode != Mode::Pty)) {
    // Only the Terminal mode gets here, the branches above having refused --at-once for the other
    // two.
    return Refuse("--at-once goes with --pty");
  }
  return true;
}

} // namespace

bool ParseOptions(int argc, char *const *argv, Settings &settings, std::string &refusal)
{
  refused = &refusal;
  settings = Settings{};
  std::vector<option> table;
  for (const Option &o : options) {
    // With a null flag pointer getopt_long returns the id itself, which Apply switches on.
    table.push_back(option{o.name, (o.argument != nullptr) ? required_argument : no_argument, nullptr, o.id});
  }
  table.push_back(option{nullptr, 0, nullptr, 0});
  // Keeps getopt from printing its own messages; the reason goes to the caller instead.
  opterr = 0;
  optind = 0; /* a full restart of getopt's scan, also for a second call */
  // The leading ':' makes a missing value come back as ':' rather than '?', so Apply can tell the
  // two apart.
  for (int id = getopt_long(argc, argv, ":", table.data(), nullptr); id != -1;
       id = getopt_long(argc, argv, ":", table.data(), nullptr)) {
    if (!Apply(id, optarg, argv[optind - 1], settings)) {
      return false;
    }
  }
  // GNU getopt_long moves stray arguments behind the options, so the first of them is found here
  // even if it was typed before an option.
  if (optind < argc) {
    return Refuse("unexpected argument " + Quoted(argv[optind]));
  }
  // Runs for --help and --version as well: --help --view without --pty is refused.
  return Consistent(settings);
}

std::string HelpText()
{
  std::string text =
      "Usage: corvane-sim [OPTION]...\n"
      "The simulated KL25Z board running the Corvane firmware. Without an option its serial\n"
      "line is this terminal, in real time; Enter sends \"\\n\", Ctrl-C ends, and at the end of\n"
      "the input the run waits until the firmware is quiet and exits.\n\n";
  for (const Option &option : options) {
    text += std::string("  --") + option.name;
    if (option.argument != nullptr) {
      text += std::string(" ") + option.argument;
    }
    text += "\n";
    /* The help text wrapped at 78 columns under the option. */
    std::istringstream words(option.help);
    std::string word;
    std::string line = "      ";
    while (words >> word) {
      // The 1 is the space before the word: a line of 70 characters takes a word of 7, making 78,
      // but a word of 8 starts a new line.
      if (line.size() + word.size() + 1U > 78U) {
        text += line + "\n";
        line = "      ";
      }
      // A line of 6 characters is the bare indent, so its first word needs no space.
      line += (line.size() > 6U) ? " " + word : word;
    }
    // The last line never reached the limit and is still to be added.
    text += line + "\n";
  }
  text += "\nScript (--script): one directive per line; blank lines and lines starting with '#'\n"
          "are ignored (tools/README.md describes the format in full).\n"
          "  send TEXT      wait until the firmware is quiet, then deliver TEXT (everything after\n"
          "                 the space) back to back at the line rate; escapes \\r \\n \\t \\0 \\\\\n"
          "                 \\xHH; no line end is added\n"
          "  wait DURATION  let the firmware run: a whole number with ms, s, min or h, at most\n"
          "                 ten years\n"
          "A line is at most 65536 bytes, a script at most 64 MB; the whole script is checked\n"
          "before it runs.\n"
          "Quiet: nothing on its way either way, nothing sent or received for 100 ms, and the\n"
          "CPU waiting in the idle task.\n"
          "SIGINT, SIGTERM and SIGHUP end a run cleanly: with status 0 in the interactive modes,\n"
          "128 plus the signal's number in a script that had not ended. SIGUSR1 power-cycles the\n"
          "board of --pty and of this terminal's line (not while --record writes a script).\n";
  return text;
}
