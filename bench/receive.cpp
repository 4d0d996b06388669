/* Figures of the receive path: the simulated board running the real firmware, in virtual time,
 * from a checkpoint taken once the start-up screen is out (nothing is asserted):
 *   - the shortest safe pause after a burst that overflowed the 32-byte receive buffer: the burst,
 *     then "LEDG on\r" N ms after the burst's last byte arrived, at every phase of the shell's poll
 *     and of the tick (steps of PHASE_STEP_US over a poll period); printed per burst: the smallest
 *     N from which on the line ran at every phase, and the largest N at which it was lost at one;
 *   - the largest paste that arrives whole after the line went quiet: k lines "LEDR neg\r" at once,
 *     at every phase; printed: the largest k (and its bytes) whose lines all ran at every phase.
 *
 *   corvane-receive      (tools/bench.sh runs it; built in the bench preset) */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "board_watch.h"
#include "pe_main.h"
#include "sim/board.h"

namespace {

constexpr sim::Cycles US = sim::Milliseconds(1U) / 1000U;
constexpr uint64_t POLL_US = 50000U;
constexpr uint64_t PHASE_STEP_US = 500U;
constexpr uint64_t LONGEST_PAUSE_MS = 100U;
constexpr unsigned MOST_PASTE_LINES = 12U;
constexpr sim::Cycles SETTLE = sim::Milliseconds(600U);

void PowerUp()
{
  (void)PE_main();
}

sim::Board &board = sim::NativeBoard(PowerUp);

/* One trial: `first` after `phase`, then `second` `pause` after first's last byte; which commands ran. */
struct Trial {
  std::string first;
  std::string second;
  sim::Cycles phase = 0;
  sim::Cycles pause = 0;
  std::vector<std::string> ran;
};
Trial trial;

enum class Step { Booting, First, Second, Settling };
Step step = Step::Booting;
sim::Cycles sendAt = 0;

void AtWait()
{
  if (step == Step::First && board.Now() >= sendAt) {
    board.Inject(trial.first);
    /* the burst arrives at the line rate: its last byte a character time per byte from now */
    sendAt = board.Now() + trial.first.size() * sim::CHAR_CYCLES + trial.pause;
    step = trial.second.empty() ? Step::Settling : Step::Second;
    if (step == Step::Settling) {
      sendAt = board.Now() + SETTLE;
    }
    board.WakeAt(sendAt);
  } else if (step == Step::Second && board.Now() >= sendAt) {
    board.Inject(trial.second);
    step = Step::Settling;
    sendAt = board.Now() + SETTLE;
    board.WakeAt(sendAt);
  } else if (step == Step::Settling && board.Now() >= sendAt) {
    board.Finish(0);
  }
}

void Start()
{
  trial.ran.clear();
  step = Step::First;
  sendAt = board.Now() + trial.phase;
  board.WakeAt(sendAt);
}

struct Line : sim::Listener {
  void Waiting(sim::Cycles) override { AtWait(); }
  void Idle(sim::Cycles) override
  {
    if (step == Step::Booting) {
      board.Checkpointing()->SaveCheckpoint(); /* each trial runs on from here */
      Start();
    }
  }
} line;

void Offered(const std::string &cmd)
{
  trial.ran.push_back(cmd);
}

std::vector<std::string> Run(const std::string &first, const std::string &second, sim::Cycles phase,
                             sim::Cycles pause)
{
  trial.first = first;
  trial.second = second;
  trial.phase = phase;
  trial.pause = pause;
  step = Step::Booting;
  if (!board.Checkpointing()->HasCheckpoint()) {
    (void)board.Run();
  } else {
    (void)board.Checkpointing()->RunFromCheckpoint();
  }
  return trial.ran;
}

/* The line `second` ran (as `cmd`) after `first` and the pause, at every phase. */
bool RanAtEveryPhase(const std::string &first, const std::string &second, sim::Cycles pause,
                     const std::string &cmd)
{
  for (uint64_t phase = 0U; phase < POLL_US; phase += PHASE_STEP_US) {
    const std::vector<std::string> ran = Run(first, second, phase * US, pause);
    if (std::find(ran.begin(), ran.end(), cmd) == ran.end()) {
      return false;
    }
  }
  return true;
}

void SafePause(const char *name, const std::string &burst)
{
  uint64_t lostAt = 0U;
  bool lostOnce = false;
  for (uint64_t ms = 0U; ms <= LONGEST_PAUSE_MS; ms++) {
    if (!RanAtEveryPhase(burst, "LEDG on\r", sim::Milliseconds(ms), "LEDG on")) {
      lostAt = ms;
      lostOnce = true;
    }
  }
  if (!lostOnce) {
    std::printf("%-44s the line ran after every pause from 0 ms on\n", name);
  } else if (lostAt == LONGEST_PAUSE_MS) {
    std::printf("%-44s the line was lost at some phase at every pause up to %llu ms\n", name,
                static_cast<unsigned long long>(LONGEST_PAUSE_MS));
  } else {
    std::printf("%-44s safe from %llu ms (lost at some phase at %llu ms)\n", name,
                static_cast<unsigned long long>(lostAt + 1U), static_cast<unsigned long long>(lostAt));
  }
}

} // namespace

int main()
{
  watch::Install(board, false);
  board.AddListener(&line);
  watch::SetCommandObserver(Offered);
  std::printf("phases: every %llu us over a poll period of %llu ms\n",
              static_cast<unsigned long long>(PHASE_STEP_US),
              static_cast<unsigned long long>(POLL_US / 1000U));
  std::printf("shortest safe pause before \"LEDG on\\r\", after the burst's last byte:\n");
  SafePause("  a 41-byte paste (40 x and its line end)", std::string(40, 'x') + "\r");
  SafePause("  5 lines at once, 40 bytes", "LEDR on\rLEDR on\rLEDR on\rLEDR on\rLEDB on\r");
  SafePause("  two overlong lines, 510 bytes", std::string(254, 'x') + "\r" + std::string(254, 'q') + "\r");
  unsigned whole = 0U;
  for (unsigned k = 1U; k <= MOST_PASTE_LINES; k++) {
    std::string paste;
    for (unsigned i = 0U; i < k; i++) {
      paste += "LEDR neg\r";
    }
    bool all = true;
    for (uint64_t phase = 0U; all && phase < POLL_US; phase += PHASE_STEP_US) {
      all = Run(paste, "", phase * US, 0U).size() == k;
    }
    if (!all) {
      break;
    }
    whole = k;
  }
  std::printf("largest paste whole at every phase: %u lines \"LEDR neg\\r\", %u bytes\n", whole, whole * 9U);
  return 0;
}
