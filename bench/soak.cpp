/* The soak: the simulated board running the real firmware for weeks of virtual time, with a random
 * command or burst every few seconds, then a report of figures and of what held:
 *   - the software clock against the tick count (start-up time plus 10 ms per tick, to the
 *     hundredth), checked every simulated hour and at the end;
 *   - the free RTOS heap, at start and end (and every hour);
 *   - each task's stack: the bytes never used at start and at the end;
 *   - bytes sent to the board, handed to the firmware's receive event, stored by the receive ring
 *     buffer or dropped because it was full (the board layer's probe, boards/host/probe.h);
 *   - what ran against what was sent, from the sender's side (tests/harness/sent_lines.h), whenever
 *     the shell is done: every command the groups were offered is a whole line sent, every line sent
 *     after a quiet poll period ran, every other line that did not run was reported in time; and
 *     the LED ratios against the model of the command language applied to what ran;
 *   - at the end every command still answers.
 * Random bursts never hold "date" or "time", so the clock is never set and stays comparable with
 * the tick count; invalid clock commands are sent on purpose.
 *
 *   corvane-soak [--days N] [--seed N]        (defaults: 30 days, seed 1; see tools/soak.sh) */
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <getopt.h>

#include "FreeRTOS.h"
#include "LEDB.h"
#include "LEDG.h"
#include "LEDR.h"
#include "TmDt1.h"
#include "board_watch.h"
#include "outside/quiet.h"
#include "pe_main.h"
#include "sent_lines.h"
#include "shell_model.h"
#include "sim/board.h"
#include "task.h"
#include "task_internal.h"

namespace {

constexpr sim::Cycles SECOND = sim::Milliseconds(1000U);
constexpr sim::Cycles HOUR = 3600U * SECOND;

uint64_t days = 30;
uint64_t seed = 1;
std::mt19937_64 rng(1);
sim::Cycles endAt = 0;
sim::Cycles nextActionAt = 0;
sim::Cycles nextCheckAt = 0;
bool failed = false;

enum class Phase { Booting, Running, Draining, Final, Done };
Phase phase = Phase::Booting;

std::string bootScreen;
size_t bootFreeHeap = 0;
std::vector<watch::TaskFigure> bootTasks;
uint64_t commandsSent = 0;
uint64_t burstsSent = 0;
uint64_t bytesSent = 0;
uint64_t hourlyChecks = 0;
uint64_t clockMismatches = 0;
std::string ledsAsModelled;
std::string lastClockCheck;

model::State expected{};
bool Unseen(const std::string &cmd)
{
  return model::BuiltinRefuses(cmd);
}
sent::SentLines sentLines(Unseen);
bool ranAsSent = true; /* until the first problem, which is reported once */

void PowerUp()
{
  (void)PE_main();
}
sim::Board &board = sim::NativeBoard(PowerUp);

void Failure(const std::string &what)
{
  std::printf("FAILED at %.2f h: %s\n", static_cast<double>(board.Now()) / static_cast<double>(HOUR),
              what.c_str());
  failed = true;
}

uint64_t Random(uint64_t lo, uint64_t hi)
{
  return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
}

void Send(const std::string &bytes)
{
  board.Inject(bytes);
  bytesSent += bytes.size();
}

/* A command of the language, valid or not (never one that sets the clock). */
std::string RandomCommand()
{
  static const char *const leds[] = {"LEDR", "LEDG", "LEDB"};
  static const char *const fixed[] = {"help",
                                      "status",
                                      "date",
                                      "time",
                                      "FSSH1 help",
                                      "FSSH1 status",
                                      "#status",
                                      "date 31.02.2013",
                                      "date 1.13.2013",
                                      "time 24:00:00",
                                      "time 12:61:00",
                                      "Help",
                                      "x",
                                      "#"};
  static const char *const duties[] = {"50%", "0x8000", "65535", "1%",  "0",
                                       "0x",  "101%",   "65536", "abc", "0x10000"};
  const std::string led = leds[Random(0, 2)];
  switch (Random(0, 5)) {
  case 0:
    return fixed[Random(0, sizeof fixed / sizeof fixed[0] - 1U)];
  case 1:
    return led + " on";
  case 2:
    return led + " off";
  case 3:
    return led + " neg";
  case 4:
    return led + (Random(0, 1) != 0U ? " status" : " help");
  default:
    return led + " duty " + duties[Random(0, sizeof duties / sizeof duties[0] - 1U)];
  }
}

/* Bytes of any value, in any amount up to 96, never spelling a clock command. */
std::string RandomBurst()
{
  std::string b(Random(1, 96), '\0');
  for (char &c : b) {
    c = static_cast<char>(Random(0, 255));
  }
  for (const char *word : {"date", "time"}) {
    for (size_t at = b.find(word); at != std::string::npos; at = b.find(word)) {
      b[at] = 'X';
    }
  }
  return b;
}

struct ReceivedFigures {
  uint64_t stored;
  uint64_t dropped;
} received{};

uint64_t Microseconds(sim::Cycles at)
{
  return at / (sim::CORE_HZ / 1000000U);
}
void Received(uint8_t byte, bool stored)
{
  (stored ? received.stored : received.dropped)++;
  sentLines.Arrived(byte, Microseconds(board.Now()));
}
/* A command that ran, through the model of the command language. */
void Offered(const std::string &cmd)
{
  sentLines.Offered(cmd, Microseconds(board.Now()));
  expected = model::Apply(expected, cmd);
}
/* What the firmware prints: the oracle finds its reports there. */
struct Printed : sim::Listener {
  void Sent(uint8_t byte, sim::Cycles at) override { sentLines.Printed(byte, Microseconds(at)); }
} printed;

/* Where the shell is done with everything sent: what ran is what was sent. Not before the line has
 * been quiet for the oracle's report time since the last byte arrived: the shell may have read it all
 * and still owe the report of a loss in it, which comes at the silence after it. */
void FollowReads()
{
  const sim::Cycles reportTime = sim::Milliseconds(sent::REPORT_WITHIN_US / 1000U);
  if (!ranAsSent || board.Now() < board.Line().lastArrivedAt + reportTime) {
    return;
  }
  const std::string problem = sentLines.Check();
  if (!problem.empty()) {
    Failure(problem);
    ranAsSent = false;
  }
}

/* The clock as start-up time plus one hundredth per tick: (day, month, year, hundredths of the day). */
struct ClockValue {
  unsigned day, month, year;
  uint64_t hundredths;
};
ClockValue ClockFromTicks(uint64_t ticks)
{
  static const unsigned len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const uint64_t total = 6429100U + ticks; /* 17:51:31,00 in hundredths */
  ClockValue v{22, 7, 2012, total % 8640000U};
  for (uint64_t d = total / 8640000U; d > 0U; d--) {
    const unsigned n = (v.month == 2U && v.year % 4U == 0U) ? 29U : len[v.month - 1U];
    if (++v.day > n) {
      v.day = 1;
      if (++v.month > 12U) {
        v.month = 1;
        v.year++;
      }
    }
  }
  return v;
}

std::string ClockText(const ClockValue &v)
{
  char s[48];
  std::snprintf(s, sizeof s, "%02u.%02u.%u %02u:%02u:%02u,%02u", v.day, v.month, v.year,
                static_cast<unsigned>(v.hundredths / 360000U),
                static_cast<unsigned>(v.hundredths / 6000U % 60U),
                static_cast<unsigned>(v.hundredths / 100U % 60U), static_cast<unsigned>(v.hundredths % 100U));
  return s;
}

std::string CheckClock()
{
  DATEREC d;
  TIMEREC t;
  (void)TmDt1_GetDate(&d);
  (void)TmDt1_GetTime(&t);
  const ClockValue got{d.Day, d.Month, d.Year,
                       t.Hour * 360000ULL + t.Min * 6000ULL + t.Sec * 100ULL + t.Sec100};
  const uint64_t ticks = static_cast<uint64_t>(xTaskGetTickCount()) + uxMissedTicks;
  const ClockValue want = ClockFromTicks(ticks);
  lastClockCheck =
      "clock " + ClockText(got) + ", start-up time + " + std::to_string(ticks) + " ticks " + ClockText(want);
  if (ClockText(got) == ClockText(want)) {
    return "";
  }
  clockMismatches++;
  return lastClockCheck;
}

/* The checks that hold at any pass of the idle task. */
void CheckNow()
{
  hourlyChecks++;
  for (const std::string &p : {watch::KernelProblem(), CheckClock()}) {
    if (!p.empty()) {
      Failure(p);
    }
  }
  if (xPortGetFreeHeapSize() != bootFreeHeap) {
    Failure("free heap " + std::to_string(xPortGetFreeHeapSize()));
  }
}

void AtWait()
{
  if (board.Stopped()) {
    Failure("the firmware stopped (waiting with interrupts masked)");
    board.Finish(1);
  }
  if (phase == Phase::Running && board.Now() >= nextActionAt) {
    if (board.Now() >= endAt) {
      phase = Phase::Draining;
      return;
    }
    if (Random(0, 3) == 0U) {
      Send(RandomBurst());
      burstsSent++;
    } else {
      Send(RandomCommand() + (Random(0, 1) != 0U ? "\r" : "\r\n"));
      commandsSent++;
    }
    nextActionAt = board.Now() + Random(1000, 5000) * (SECOND / 1000U);
    board.WakeAt(nextActionAt);
  }
}

/* The final round: each command once, answered as it must be. */
struct Final {
  std::string cmd;
  std::string answer; /* empty: the prompt ends it */
};
std::vector<Final> finals;
size_t finalIndex = 0;
bool finalSent = false;
uint64_t finalAnswered = 0;

void CheckFinalAnswer(const Final &f)
{
  const std::string &out = watch::Output();
  const bool ok =
      f.answer.empty() ? out.size() > 5U && out.compare(out.size() - 5U, 5U, "CMD> ") == 0 : out == f.answer;
  if (ok) {
    finalAnswered++;
  } else {
    Failure("\"" + f.cmd + "\" answered \"" + out + "\"");
  }
}

void Report();

void AtIdle()
{
  if ((phase == Phase::Running || phase == Phase::Draining) && board.Now() >= nextCheckAt) {
    CheckNow();
    nextCheckAt += HOUR;
  }
  if (!watch::Settled()) {
    return;
  }
  if (phase == Phase::Running || phase == Phase::Draining) {
    FollowReads();
  }
  switch (phase) {
  case Phase::Booting:
    bootScreen = watch::Output();
    bootFreeHeap = xPortGetFreeHeapSize();
    bootTasks = watch::Tasks();
    expected = model::Observe();
    watch::SetCommandObserver(Offered); /* from here on, what runs was sent */
    endAt = board.Now() + days * 24U * HOUR;
    nextCheckAt = board.Now() + HOUR;
    nextActionAt = board.Now() + SECOND;
    board.WakeAt(nextActionAt);
    phase = Phase::Running;
    break;
  case Phase::Draining:
    Send("\r"); /* ends a partial line, or the rest of an overlong one */
    phase = Phase::Final;
    break;
  case Phase::Final:
    FollowReads();
    if (finalIndex == 0U && !finalSent) {
      CheckNow();
      /* The clock runs on by itself; the LED ratios change only by the commands the shell read. */
      const model::State now = model::Observe();
      if (now.led[0] != expected.led[0] || now.led[1] != expected.led[1] || now.led[2] != expected.led[2]) {
        Failure("state " + model::Describe(now) + ", the model says " + model::Describe(expected));
      }
      ledsAsModelled = "LED ratios " + std::to_string(now.led[0]) + "/" + std::to_string(now.led[1]) + "/" +
                       std::to_string(now.led[2]) +
                       ", the model of the commands read: " + std::to_string(expected.led[0]) + "/" +
                       std::to_string(expected.led[1]) + "/" + std::to_string(expected.led[2]);
      finals = {{"help", bootScreen},
                {"status", ""},
                {"FSSH1 help", ""},
                {"FSSH1 status", ""},
                {"date", ""},
                {"time", ""},
                {"LEDR on", "CMD> "},
                {"LEDG off", "CMD> "},
                {"LEDB neg", "CMD> "},
                {"LEDR duty 50%", "CMD> "},
                {"LEDR status", ""},
                {"LEDG help", ""},
                {"date 24.12.2026", "SW date 24.12.2026\r\nCMD> "},
                {"time 18:00:00", ""}};
    } else if (finalSent) {
      CheckFinalAnswer(finals[finalIndex++]);
      finalSent = false;
    }
    if (finalIndex < finals.size()) {
      watch::ClearOutput();
      Send(finals[finalIndex].cmd + "\r");
      finalSent = true;
    } else {
      phase = Phase::Done;
      Report();
      board.Finish(failed ? 1 : 0);
    }
    break;
  default:
    break;
  }
}

void Report()
{
  const std::vector<watch::TaskFigure> tasks = watch::Tasks();
  std::printf("soak: %" PRIu64 " simulated days, seed %" PRIu64 "\n", days, seed);
  std::printf("  virtual time            %.1f h, %" PRIu32 " ticks\n",
              static_cast<double>(board.Now()) / static_cast<double>(HOUR), xTaskGetTickCount());
  std::printf("  software clock          %" PRIu64 " mismatches with the tick count in %" PRIu64
              " checks; last: %s\n",
              clockMismatches, hourlyChecks, lastClockCheck.c_str());
  std::printf("  free heap               %zu bytes at start, %zu at end\n", bootFreeHeap,
              xPortGetFreeHeapSize());
  /* On the host a task's area is 32 host words per board word (64-bit frames, sanitizers), and the
   * idle task's stack also carries this soak's own observers: the figures show change, not the
   * board's margins (the kl25z build's stack-usage report gives those). */
  std::printf("  stacks (host bytes never used since creation, after start-up -> at the end):\n");
  for (size_t i = 0; i < tasks.size(); i++) {
    std::printf("    %-6s prio %u  %6zu -> %6zu\n", tasks[i].name.c_str(), tasks[i].priority,
                i < bootTasks.size() ? bootTasks[i].neverUsedBytes : 0U, tasks[i].neverUsedBytes);
  }
  std::printf("  sent to the board       %" PRIu64 " bytes: %" PRIu64 " commands, %" PRIu64
              " random bursts\n",
              bytesSent, commandsSent, burstsSent);
  std::printf("  receive ring buffer     %" PRIu64 " bytes to the receive event: %" PRIu64 " stored, %" PRIu64
              " dropped (full); %" PRIu64 " lost in the UART\n",
              received.stored + received.dropped, received.stored, received.dropped, board.Stats().overruns);
  const sent::SentLines::Figures &lines = sentLines.Counts();
  std::printf("  lines                   %" PRIu64 " sent; %" PRIu64 " had to run; %" PRIu64
              " ran (commands the groups were offered); %" PRIu64 " failure reports\n",
              lines.lines, lines.mustRun, lines.offered, lines.reports);
  std::printf("  what ran                %s\n",
              ranAsSent ? "whole lines sent, every one that had to run; every other loss reported in time"
                        : "NOT what was sent (see above)");
  std::printf("  LEDs                    %s\n", ledsAsModelled.c_str());
  std::printf("  kernel, heap and clock checked hourly and at the end: %" PRIu64 " times\n", hourlyChecks);
  std::printf("  final round             %" PRIu64 " of %zu commands answered as they must\n", finalAnswered,
              finals.size());
  std::printf("  task switches           %" PRIu64 ", interrupts %" PRIu64 "\n", board.Stats().taskSwitches,
              board.Stats().interrupts);
  std::printf("soak: %s\n", failed ? "FAILED" : "passed");
}

/* A whole decimal number from min up, all of the text; false for anything else. */
bool ParseCount(const char *text, uint64_t min, uint64_t *value)
{
  if (*text < '0' || *text > '9') {
    return false; /* strtoull would take a sign or spaces */
  }
  char *end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < min) {
    return false;
  }
  *value = parsed;
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  static const option OPTIONS[] = {{"days", required_argument, nullptr, 'd'},
                                   {"seed", required_argument, nullptr, 's'},
                                   {nullptr, 0, nullptr, 0}};
  const char *usage = "usage: corvane-soak [--days N] [--seed N]\n";
  int opt;
  while ((opt = getopt_long(argc, argv, "", OPTIONS, nullptr)) != -1) {
    const bool ok =
        (opt == 'd' && ParseCount(optarg, 1, &days)) || (opt == 's' && ParseCount(optarg, 0, &seed));
    if (!ok) {
      if (opt == 'd' || opt == 's') {
        std::fprintf(stderr, "corvane-soak: --%s needs a whole number%s, not '%s'\n",
                     opt == 'd' ? "days" : "seed", opt == 'd' ? " of days, 1 or more" : "", optarg);
      }
      std::fputs(usage, stderr); /* getopt_long has named an unknown option or a missing value */
      return 2;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "corvane-soak: unexpected argument '%s'\n%s", argv[optind], usage);
    return 2;
  }
  rng.seed(seed);
  watch::Install(board, true);
  board.AddListener(&printed);
  watch::SetReceiveObserver(Received);
  struct Driver : sim::Listener {
    void Waiting(sim::Cycles) override { AtWait(); }
    void Idle(sim::Cycles) override { AtIdle(); }
  } driver;
  board.AddListener(&driver);
  return board.Run();
}
