/* corvane-sim: the simulated KL25Z board running the real firmware. */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/console.h"
#include "outside/script.h"
#include "pe_main.h"
#include "port.h"
#include "sim/machine.h"
#include "sim/uart.h"

namespace {

enum class Mode { Terminal, Pty, Script };

struct Settings {
  Mode mode = Mode::Terminal;
  std::string script;
  std::string trace;
  bool stats = false;
  bool help = false;
};

/* The options, declared once: the parser and --help both read this table. */
struct Option {
  const char *name;
  const char *argument; /* nullptr: a flag */
  const char *help;
  void (*apply)(Settings &settings, const char *value);
};

const Option options[] = {
    {"--pty", nullptr,
     "the serial line on a new pseudo-terminal (path on standard error; connect picocom, screen or "
     "minicom to it); this terminal shows the LEDs and the software clock live",
     [](Settings &s, const char *) { s.mode = Mode::Pty; }},
    {"--script", "FILE",
     "deterministic run as fast as possible: type what FILE says ('-' for standard input); standard "
     "output carries exactly the bytes the firmware sent; exit status 0 at the end of the script, 2 for "
     "a malformed script",
     [](Settings &s, const char *value) {
       s.mode = Mode::Script;
       s.script = value;
     }},
    {"--trace", "FILE",
     "write every byte sent (tx) and received (rx) to FILE, one per line: the virtual time in 48 MHz "
     "core cycles, the direction and the byte in hexadecimal",
     [](Settings &s, const char *value) { s.trace = value; }},
    {"--stats", nullptr,
     "at the end, print the virtual time simulated, the wall time taken and their ratio on standard "
     "error",
     [](Settings &s, const char *) { s.stats = true; }},
    {"--help", nullptr, "print this help", [](Settings &s, const char *) { s.help = true; }},
};

void PrintHelp()
{
  std::cout << "Usage: corvane-sim [OPTION]...\n"
               "The simulated KL25Z board running the Corvane firmware. Without an option its serial\n"
               "line is this terminal, in real time; Enter sends \"\\n\", Ctrl-C ends, and at the end of\n"
               "the input the run waits until the firmware is quiet and exits.\n\n";
  for (const Option &option : options) {
    std::string head = std::string("  ") + option.name;
    if (option.argument != nullptr) {
      head += std::string(" ") + option.argument;
    }
    std::cout << head << "\n";
    /* The help text wrapped at 78 columns under the option. */
    std::istringstream words(option.help);
    std::string word;
    std::string line = "      ";
    while (words >> word) {
      if (line.size() + word.size() + 1U > 78U) {
        std::cout << line << "\n";
        line = "      ";
      }
      line += (line.size() > 6U) ? " " + word : word;
    }
    std::cout << line << "\n";
  }
  std::cout << "\nScript (--script): one directive per line; blank lines and lines starting with '#'\n"
               "are ignored.\n"
               "  send TEXT      wait until the firmware is quiet, then deliver TEXT (everything after\n"
               "                 the space) back to back at the line rate; escapes \\r \\n \\t \\0 \\\\\n"
               "                 \\xHH; no line end is added\n"
               "  wait DURATION  let the firmware run: a whole number with ms, s, min or h\n"
               "Quiet: nothing on its way either way, nothing sent or received for 100 ms, and the\n"
               "CPU waiting in the idle task.\n";
}

bool ParseOptions(int argc, char **argv, Settings &settings)
{
  for (int i = 1; i < argc; ++i) {
    const Option *found = nullptr;
    for (const Option &option : options) {
      if (strcmp(argv[i], option.name) == 0) {
        found = &option;
      }
    }
    if (found == nullptr) {
      std::cerr << "corvane-sim: unknown option '" << argv[i] << "' (see --help)\n";
      return false;
    }
    const char *value = nullptr;
    if (found->argument != nullptr) {
      if (i + 1 == argc) {
        std::cerr << "corvane-sim: " << found->name << " needs " << found->argument << "\n";
        return false;
      }
      value = argv[++i];
    }
    found->apply(settings, value);
  }
  return true;
}

bool ReadAll(const std::string &path, std::string &text)
{
  std::ostringstream content;
  if (path == "-") {
    content << std::cin.rdbuf();
  } else {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      return false;
    }
    content << file.rdbuf();
  }
  text = content.str();
  return true;
}

FILE *traceFile = nullptr;

void Trace(const char *direction, uint8_t byte, sim::Cycles at)
{
  fprintf(traceFile, "%llu %s %02x\n", static_cast<unsigned long long>(at), direction, byte);
}

void TraceSent(uint8_t byte, sim::Cycles at)
{
  Trace("tx", byte, at);
}

void TraceReceived(uint8_t byte, sim::Cycles at)
{
  Trace("rx", byte, at);
}

/* Script mode: the bytes go to standard output unchanged. */
void ScriptOutput(uint8_t byte, sim::Cycles)
{
  putc_unlocked(byte, stdout);
}

void PowerUp()
{
  (void)PE_main();
}

double WallSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
  Settings settings;
  if (!ParseOptions(argc, argv, settings)) {
    return 2;
  }
  if (settings.help) {
    PrintHelp();
    return 0;
  }
  if (!settings.trace.empty()) {
    traceFile = fopen(settings.trace.c_str(), "w");
    if (traceFile == nullptr) {
      perror(("corvane-sim: " + settings.trace).c_str());
      return 2;
    }
    sim::uart::SetTrace(TraceSent, TraceReceived);
  }

  switch (settings.mode) {
  case Mode::Script: {
    std::string text;
    if (!ReadAll(settings.script, text)) {
      perror(("corvane-sim: " + settings.script).c_str());
      return 2;
    }
    std::vector<outside::Step> steps;
    outside::ScriptError error;
    if (!outside::ParseScript(text, steps, error)) {
      std::cerr << "corvane-sim: " << settings.script << ":" << error.line << ": " << error.message << "\n";
      return 2;
    }
    static char buffer[1 << 16];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    sim::uart::SetOutput(ScriptOutput);
    outside::PlayScript(std::move(steps));
    break;
  }
  case Mode::Pty:
    if (!outside::StartPtyConsole()) {
      return 1;
    }
    break;
  case Mode::Terminal:
    outside::StartTerminalConsole();
    break;
  }

  const double wallStart = WallSeconds();
  const int status = sim::Run(PowerUp);
  const double wall = WallSeconds() - wallStart;
  fflush(stdout);
  if (traceFile != nullptr) {
    fclose(traceFile);
  }
  if (settings.stats) {
    const double simulated = static_cast<double>(sim::Now()) / static_cast<double>(sim::kCoreHz);
    fprintf(stderr,
            "corvane-sim: %.3f s simulated in %.3f s wall: %.0f simulated seconds per wall second "
            "(%llu waits, %llu interrupts, %llu task switches)\n",
            simulated, wall, (wall > 0.0) ? simulated / wall : 0.0,
            static_cast<unsigned long long>(sim::Stats().waits),
            static_cast<unsigned long long>(sim::Stats().interrupts),
            static_cast<unsigned long long>(sim::TaskSwitches()));
  }
  return status;
}
