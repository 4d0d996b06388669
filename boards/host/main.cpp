/* corvane-sim: the simulated KL25Z board running the real firmware. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "chip/board.h"
#include "options.h"
#include "outside/console.h"
#include "outside/signals.h"
#include "outside/player.h"
#include "outside/script.h"
#include "outside/vcd.h"
#include "outside/writes.h"
#include "pe_main.h"
#include "sim/board.h"
#include "web/web.h"

namespace {

/* Exit statuses besides 0 and the board's fault (3): a failed write, and refused input. */
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_REFUSED = 2;

/* Notes of the run's own writes: the first failure is said, and ends the run with status 1. */
bool writeFailed = false;
bool running = false;
sim::Board *board = nullptr;

void WriteFailed(const std::string &what)
{
  if (!writeFailed) {
    writeFailed = true;
    outside::Say(what + ": " + strerror(errno));
  }
  if (running) {
    board->Finish(EXIT_FAILED);
  }
}

/* The script of --script (a regular file, or standard input for "-"), read twice in pieces: checked
 * whole before the run, so that a malformed script is refused before anything runs, then played as
 * it is read again. What is not a regular file (a pipe) is copied to a temporary file while it is
 * checked. A signal ends the check at once, also while a pipe's writer writes nothing. */
std::unique_ptr<outside::ScriptReader> scriptSteps;
std::string scriptPath;

/* A failed reading of the script, said; the status to end with. */
int ScriptFailed(const std::string &what)
{
  outside::Say(outside::Excerpt(scriptPath) + ": " + what);
  return EXIT_REFUSED;
}

/* A refused line, said with its number; the status to end with. */
int ScriptRefused(const outside::ScriptError &error, const char *note = "")
{
  outside::Say(outside::Excerpt(scriptPath) + ":" + std::to_string(error.line) + ": " + error.message + note);
  return EXIT_REFUSED;
}

/* Checks the script and makes it ready to play; the status to end with, or 0 to go on. */
int OpenScript(const std::string &path)
{
  scriptPath = path;
  /* Opened without blocking, so that a FIFO without a writer is refused, not waited for. */
  const int fd = (path == "-") ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat status {};
  if ((fd < 0) || (fstat(fd, &status) != 0)) {
    return ScriptFailed(strerror(errno));
  }
  if ((path != "-") && !S_ISREG(status.st_mode)) {
    return ScriptFailed("not a regular file");
  }
  const bool seekable = S_ISREG(status.st_mode);
  const off_t start = seekable ? lseek(fd, 0, SEEK_CUR) : 0;
  FILE *const spool = seekable ? nullptr : tmpfile();
  if ((start < 0) || (!seekable && (spool == nullptr))) {
    return ScriptFailed(strerror(errno));
  }
  outside::ScriptReader check(fd, outside::AwaitReadable);
  outside::Step step;
  outside::ScriptError error;
  for (;;) {
    switch (check.Next(step, error, seekable ? -1 : fileno(spool))) {
    case outside::ScriptReader::STEP:
      continue;
    case outside::ScriptReader::END:
      break;
    case outside::ScriptReader::REFUSED:
      return ScriptRefused(error);
    case outside::ScriptReader::FAILED:
      return ScriptFailed(strerror(errno));
    case outside::ScriptReader::STOPPED:
      return 128 + outside::CaughtSignal();
    }
    break;
  }
  const int played = seekable ? fd : fileno(spool);
  if (lseek(played, seekable ? start : 0, SEEK_SET) < 0) {
    return ScriptFailed(strerror(errno));
  }
  scriptSteps = std::make_unique<outside::ScriptReader>(played);
  return 0;
}

/* The script's next step for the player; a script that changed since its check ends the run. */
bool NextScriptStep(outside::Step &step)
{
  outside::ScriptError error;
  switch (scriptSteps->Next(step, error)) {
  case outside::ScriptReader::STEP:
    return true;
  case outside::ScriptReader::END:
    return false;
  case outside::ScriptReader::REFUSED:
    board->Finish(ScriptRefused(error, " (changed while it ran)"));
  default:
    board->Finish(ScriptFailed(strerror(errno)));
  }
}

FILE *OpenForWriting(const std::string &path)
{
  FILE *const file = fopen(path.c_str(), "w");
  if (file == nullptr) {
    outside::Say(outside::Excerpt(path) + ": " + strerror(errno));
  }
  return file;
}

/* The outputs of the run beside the serial line. */
FILE *traceFile = nullptr;
FILE *vcdFile = nullptr;
FILE *recordFile = nullptr;

void Trace(const char *direction, uint8_t byte, sim::Cycles at)
{
  if ((traceFile != nullptr) &&
      (fprintf(traceFile, "%llu %s %02x\n", static_cast<unsigned long long>(at), direction, byte) < 0)) {
    WriteFailed("--trace");
  }
}

void ScriptOutput(uint8_t byte);

/* The board's taps for --trace and --vcd: the serial line both ways, and each change of an LED
 * channel's compare value (a value set again is no change); in script mode the line's output to
 * standard output. */
class Taps : public sim::Listener {
public:
  void PoweredUp() override
  {
    for (bool &known : known_) {
      known = false;
    }
    if (vcdFile != nullptr) {
      outside::vcd::PoweredUp();
    }
  }
  void Sent(uint8_t byte, sim::Cycles at) override
  {
    if (scriptOutput_) {
      ScriptOutput(byte);
    }
    Trace("tx", byte, at);
    if (vcdFile != nullptr) {
      outside::vcd::Sent(byte, at);
    }
  }
  void Received(uint8_t byte, sim::Cycles at) override
  {
    Trace("rx", byte, at);
    if (vcdFile != nullptr) {
      outside::vcd::Received(byte, at);
    }
  }
  void PwmChanged(unsigned channel, uint16_t compare, sim::Cycles at) override
  {
    static const char *const names[sim::PWM_CHANNELS] = {"red", "green", "blue"};
    if ((channel >= sim::PWM_CHANNELS) || (known_[channel] && (compare_[channel] == compare))) {
      return;
    }
    known_[channel] = true;
    compare_[channel] = compare;
    if ((traceFile != nullptr) && (fprintf(traceFile, "%llu pwm %s %u\n", static_cast<unsigned long long>(at),
                                           names[channel], static_cast<unsigned>(compare)) < 0)) {
      WriteFailed("--trace");
    }
    if (vcdFile != nullptr) {
      outside::vcd::Compare(channel, compare, at, board->Pwm(channel).startedAt);
    }
  }

  void OutputToStdout() { scriptOutput_ = true; }

private:
  bool scriptOutput_ = false;
  bool known_[sim::PWM_CHANNELS] = {};
  uint16_t compare_[sim::PWM_CHANNELS] = {};
};

Taps taps;

/* At every observation of the run, before the mode's own. */
void EachObservation()
{
  if ((vcdFile != nullptr) && !outside::vcd::Advance(board->Now())) {
    WriteFailed("--vcd");
  }
}

void EachScriptObservation()
{
  EachObservation();
  if (outside::CaughtSignal() != 0) {
    board->Finish(128 + outside::CaughtSignal()); /* what the run holds is written out after it */
  }
}

void Recorded(const outside::Step &step)
{
  if ((fputs((outside::FormatStep(step) + "\n").c_str(), recordFile) < 0) || (fflush(recordFile) != 0)) {
    WriteFailed("--record");
  }
}

/* Script mode: the bytes go to standard output unchanged. */
void ScriptOutput(uint8_t byte)
{
  if (putc_unlocked(byte, stdout) == EOF) {
    WriteFailed("standard output");
  }
}

void PowerUp()
{
  (void)PE_main();
}

double WallSeconds()
{
  timespec t{};
  (void)clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/* Flushes and closes an output of the run; false (said) on a failure. */
bool Close(FILE *&file, const char *what)
{
  if (file == nullptr) {
    return true;
  }
  const bool closed = fclose(file) == 0;
  file = nullptr;
  if (!closed) {
    WriteFailed(what);
  }
  return closed;
}

bool PrintToStdout(const std::string &text)
{
  if ((fputs(text.c_str(), stdout) < 0) || (fflush(stdout) != 0)) {
    WriteFailed("standard output");
    return false;
  }
  return true;
}

/* The files of --trace, --vcd and --record; the status to end with, or 0 to go on. */
int OpenOutputs(const Settings &settings)
{
  if ((!settings.trace.empty() && ((traceFile = OpenForWriting(settings.trace)) == nullptr)) ||
      (!settings.vcd.empty() && ((vcdFile = OpenForWriting(settings.vcd)) == nullptr)) ||
      (!settings.record.empty() && ((recordFile = OpenForWriting(settings.record)) == nullptr))) {
    return EXIT_REFUSED;
  }
  if ((vcdFile != nullptr) && !outside::vcd::Open(vcdFile, CORVANE_VERSION)) {
    WriteFailed("--vcd");
  }
  if (recordFile != nullptr) {
    const std::string head = std::string("# A session recorded by corvane-sim ") + CORVANE_VERSION +
                             "; corvane-sim --script FILE replays it.\n";
    if ((fputs(head.c_str(), recordFile) < 0) || (fflush(recordFile) != 0)) {
      WriteFailed("--record");
    }
    outside::StartLivePlayer(*board, Recorded);
  }
  board->AddListener(&taps);
  return writeFailed ? EXIT_FAILED : 0;
}

/* The mode's outside of the board; the status to end with, or -1 to run. */
int StartMode(const Settings &settings)
{
  outside::ConsoleSettings console;
  console.speed = settings.speed;
  console.record = recordFile != nullptr;
  console.atOnce = settings.atOnce;
  console.viewLines = settings.viewLines;
  console.each = EachObservation;
  switch (settings.mode) {
  case Mode::Script: {
    static char buffer[1 << 16];
    (void)setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    taps.OutputToStdout();
    outside::PlayScript(*board, NextScriptStep, EachScriptObservation);
    return -1;
  }
  case Mode::Pty:
    if (!outside::StartPtyConsole(*board, console)) {
      return EXIT_FAILED;
    }
    return (settings.atOnce || outside::AwaitPtyClient()) ? -1 : 0; /* 0: ended before a client came */
  case Mode::Terminal:
    outside::StartTerminalConsole(*board, console);
    return -1;
  case Mode::Web: {
    const int status = web::StartWebConsole(*board, settings.web, settings.speed, EachObservation);
    return (status == 0) ? -1 : status;
  }
  }
  return -1;
}

/* After the run: what is held written out, the files closed, the figures; the status to end with. */
int EndRun(const Settings &settings, int status, double wall)
{
  const bool consoleWritten = (settings.mode == Mode::Script) || outside::FinishConsole();
  if ((settings.mode == Mode::Script) && (fflush(stdout) != 0)) {
    WriteFailed("standard output");
  }
  if ((vcdFile != nullptr) && !outside::vcd::Finish(board->Now())) {
    WriteFailed("--vcd");
  }
  (void)Close(traceFile, "--trace");
  (void)Close(vcdFile, "--vcd");
  (void)Close(recordFile, "--record");
  if (settings.stats) {
    const double simulated = static_cast<double>(board->Now()) / static_cast<double>(sim::CORE_HZ);
    const sim::Statistics counts = board->Stats();
    char figures[256];
    (void)snprintf(figures, sizeof figures,
                   "%.3f s simulated in %.3f s wall: %.0f simulated seconds per wall second "
                   "(%llu waits, %llu interrupts, %llu task switches)",
                   simulated, wall, (wall > 0.0) ? simulated / wall : 0.0,
                   static_cast<unsigned long long>(counts.waits),
                   static_cast<unsigned long long>(counts.interrupts),
                   static_cast<unsigned long long>(counts.taskSwitches));
    outside::Say(figures);
  }
  return ((writeFailed || !consoleWritten) && (status == 0)) ? EXIT_FAILED : status;
}

/* A run that ends by exit() (a fault of the board model) still writes out what it holds; the C
 * library then flushes the files. */
void WriteOutOnExit()
{
  if (!running) {
    return;
  }
  running = false;
  (void)outside::FinishConsole();
  if ((vcdFile != nullptr) && !outside::vcd::Finish(board->Now())) {
    WriteFailed("--vcd");
  }
}

} // namespace

int main(int argc, char **argv)
{
  Settings settings;
  std::string refusal;
  if (!ParseOptions(argc, argv, settings, refusal)) {
    outside::Say(refusal + " (see --help)");
    return EXIT_REFUSED;
  }
  if (settings.help || settings.version) {
    const std::string text =
        settings.help ? HelpText() : std::string("corvane-sim ") + CORVANE_VERSION + "\n";
    return PrintToStdout(text) ? 0 : EXIT_FAILED;
  }
  outside::CatchSignals();
  if (settings.image.empty()) {
    board = &sim::NativeBoard(PowerUp);
  } else {
    std::string error;
    board = chip::ChipBoard(settings.image, error);
    if (board == nullptr) {
      outside::Say(outside::Excerpt(settings.image) + ": " + error);
      return EXIT_REFUSED;
    }
  }
  const int checked = (settings.mode == Mode::Script) ? OpenScript(settings.script) : 0;
  if (checked != 0) {
    return checked;
  }
  const int opened = OpenOutputs(settings);
  if (opened != 0) {
    return opened;
  }
  const int started = StartMode(settings);
  if (started >= 0) {
    return started;
  }
  const double wallStart = WallSeconds();
  (void)atexit(WriteOutOnExit);
  running = true;
  const int status = board->Run();
  running = false;
  return EndRun(settings, status, WallSeconds() - wallStart);
}
