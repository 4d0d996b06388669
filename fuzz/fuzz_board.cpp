/* Fuzz target: the simulated board running the real firmware and kernel, fed bursts on its serial
 * line whose bytes and timing the input chooses.
 *
 * Input: chunks, each a gap byte (silence before the burst, in milliseconds of virtual time: 0 to
 * 255, past every time the firmware's line handling counts, its 50 ms poll period and 100 ms of
 * quiet; a longer silence is a series of empty bursts), a length byte, then that many bytes,
 * delivered back to back at the line rate. The input is cut at MAX_INPUT bytes (libFuzzer's
 * -max_len, unless given), as fuzz-shell's: more than a poll period brings at the line rate, eight
 * times the receive buffer; longer inputs cost their time in more of the same output.
 *
 * Every input meets a board just powered up. The first input boots it (the start-up screen, then
 * quiet), checks the start-up once and saves the board there as a checkpoint; every input then runs
 * from that checkpoint (sim::Checkpoints): the same board, without the boot's work.
 * FUZZ_BOARD_COLD set: every input from a real power-up instead (slower; the same results).
 *
 * After the input's last burst the run waits until the firmware has settled (tests/harness/board_watch.h),
 * ends any partial line with a line end, waits again and types a check command. Then Judge() sees the whole
 * exchange, each byte both ways with its virtual time, and the board as the run left it:
 *   - the check command answers with the prompt alone and sets the blue LED's compare value;
 *   - the kernel's lists are consistent and hold the three tasks (board_watch.cpp);
 *   - the free RTOS heap is what it was after start-up;
 *   - no stop fired (stack check, heap exhausted, kernel assertion: the CPU never waited masked);
 *   - what ran is what was sent, judged from the sender's side (tests/harness/sent_lines.h): every
 *     command the groups were offered is a whole line sent, in order; every line sent after the
 *     line had been quiet for a poll period ran; every other line that did not run was reported,
 *     after it and in time. */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "board_watch.h"
#include "input_limit.h"
#include "pe_main.h"
#include "sent_lines.h"
#include "shell_model.h"
#include "sim/board.h"
#include "show.h"

namespace {

struct Burst {
  sim::Cycles gap; /* silence before it, from the end of the previous burst's sending */
  std::string bytes;
};

struct Timed {
  uint8_t byte;
  sim::Cycles at;
};

/* One input's run, as the line saw it. */
struct Exchange {
  std::vector<Burst> bursts;
  std::vector<Timed> arrived; /* every byte that reached the board, with its time */
  std::vector<Timed> printed; /* every byte the firmware sent, with its time */
  size_t inputArrived = 0;    /* arrived[0, inputArrived) came from the input's bursts */
  size_t checkPrinted = 0;    /* printed[checkPrinted, end) answers the check command */
};

/* FUZZ_BOARD_VERBOSE set: the figures of each input on standard error. */
const bool verbose = std::getenv("FUZZ_BOARD_VERBOSE") != nullptr;
const bool cold = std::getenv("FUZZ_BOARD_COLD") != nullptr;
constexpr size_t MAX_INPUT = 256; /* bytes of input judged; the rest is cut */
constexpr sim::Cycles SETTLE_WITHIN = sim::Milliseconds(60U * 1000U);
const std::string CHECK_COMMAND = "LEDB duty 1234\r";
constexpr unsigned BLUE = 2U; /* the PWM channel of LEDB */
constexpr uint16_t CHECK_COMPARE = (48000U * 1234U + 32768U) >> 16;

void PowerUp()
{
  (void)PE_main();
}

sim::Board &board = sim::NativeBoard(PowerUp);
Exchange exchange;

/* The sent-lines oracle, fresh for each input: told every byte handed to the firmware's receive
 * event and every command the groups are offered from the input's start on. */
bool Unseen(const std::string &cmd)
{
  return model::BuiltinRefuses(cmd);
}
sent::SentLines sentLines(Unseen);
bool judging = false;
uint64_t Microseconds(sim::Cycles at)
{
  return at / (sim::CORE_HZ / 1000000U);
}
void Received(uint8_t byte, bool)
{
  if (judging) {
    sentLines.Arrived(byte, Microseconds(board.Now()));
  }
}
void Offered(const std::string &cmd)
{
  if (judging) {
    sentLines.Offered(cmd, Microseconds(board.Now()));
  }
}
std::string bootScreen;
size_t bootFreeHeap = 0;

std::string Text(const std::vector<Timed> &bytes, size_t from)
{
  std::string text;
  for (size_t i = from; i < bytes.size(); i++) {
    text += static_cast<char>(bytes[i].byte);
  }
  return text;
}

[[noreturn]] void Fail(const std::string &what)
{
  const std::string out = Text(exchange.printed, 0);
  std::fprintf(stderr, "board invariant broken at %.3f s of virtual time: %s\nlast output: %s\n",
               static_cast<double>(board.Now()) / static_cast<double>(sim::CORE_HZ), what.c_str(),
               Show(out.substr(out.size() > 400U ? out.size() - 400U : 0U)).c_str());
  std::abort();
}

/* ---- The oracles: what the firmware did against what was sent ---- */

void Judge(const Exchange &x)
{
  const std::string answer = Text(x.printed, x.checkPrinted);
  if (answer != "CMD> ") {
    Fail("\"" + CHECK_COMMAND.substr(0, CHECK_COMMAND.size() - 1U) + "\" answered with " + Show(answer));
  }
  if (board.Pwm(BLUE).compare != CHECK_COMPARE) {
    Fail("the check command left the blue compare value at " + std::to_string(board.Pwm(BLUE).compare));
  }
  const std::string kernel = watch::KernelProblem();
  if (!kernel.empty()) {
    Fail("kernel: " + kernel);
  }
  if (xPortGetFreeHeapSize() != bootFreeHeap) {
    Fail("free heap " + std::to_string(xPortGetFreeHeapSize()) + ", after start-up " +
         std::to_string(bootFreeHeap));
  }
  const std::string ran = sentLines.Check();
  if (!ran.empty()) {
    Fail(ran);
  }
  if (verbose) {
    std::fprintf(stderr,
                 "fuzz-board: %zu bursts, %zu bytes arrived, %zu printed, ended at %.3f s (%llu waits, %llu "
                 "interrupts)\n",
                 x.bursts.size(), x.inputArrived, x.checkPrinted,
                 static_cast<double>(board.Now()) / static_cast<double>(sim::CORE_HZ),
                 static_cast<unsigned long long>(board.Stats().waits),
                 static_cast<unsigned long long>(board.Stats().interrupts));
  }
}

/* ---- Driving one input ---- */

void AtWait();
void AtIdle();

struct Line : sim::Listener {
  void Sent(uint8_t byte, sim::Cycles at) override
  {
    exchange.printed.push_back({byte, at});
    if (judging) {
      sentLines.Printed(byte, Microseconds(at));
    }
  }
  void Received(uint8_t byte, sim::Cycles at) override { exchange.arrived.push_back({byte, at}); }
  void Waiting(sim::Cycles) override { AtWait(); }
  void Idle(sim::Cycles) override { AtIdle(); }
} line;
bool listening = false;

enum class Phase { Booting, Playing, Settling, Ending, Checking };
Phase phase = Phase::Booting;
size_t nextBurst = 0;
sim::Cycles sendAt = 0;
sim::Cycles giveUpAt = 0;

void Send(const std::string &bytes)
{
  board.Inject(bytes);
}

/* The input starts: on the board just booted, or resumed from the checkpoint. */
void StartInput()
{
  exchange.arrived.clear();
  exchange.printed.clear();
  judging = true; /* from here on, what runs was sent */
  nextBurst = 0;
  sendAt = board.Now() + exchange.bursts[0].gap;
  board.WakeAt(sendAt);
  phase = Phase::Playing;
}

/* At the start of every wait, in whatever context waits: deliver the bursts on time. */
void AtWait()
{
  if (board.Stopped()) {
    Fail("the firmware stopped (waiting with interrupts masked: a stack check, the heap or an assertion)");
  }
  if (phase == Phase::Playing) {
    while (nextBurst < exchange.bursts.size() && board.Now() >= sendAt) {
      Send(exchange.bursts[nextBurst].bytes);
      if (++nextBurst < exchange.bursts.size()) {
        sendAt = board.Now() + exchange.bursts[nextBurst].gap;
        board.WakeAt(sendAt);
      }
    }
    if (nextBurst == exchange.bursts.size()) {
      phase = Phase::Settling;
      giveUpAt = board.Now() + SETTLE_WITHIN;
    }
  } else if (phase != Phase::Booting && board.Now() > giveUpAt) {
    Fail("the shell did not settle within 60 s");
  }
}

void Booted()
{
  bootScreen = Text(exchange.printed, 0);
  bootFreeHeap = xPortGetFreeHeapSize();
  if (bootScreen.size() < 5U || bootScreen.compare(bootScreen.size() - 5U, 5U, "CMD> ") != 0) {
    Fail("start-up printed " + Show(bootScreen));
  }
  const std::string kernel = watch::KernelProblem();
  if (!kernel.empty()) {
    Fail("kernel after start-up: " + kernel);
  }
}

/* At each pass of the idle task's wait: no other task is mid-way. */
void AtIdle()
{
  if (phase == Phase::Playing || !watch::Settled()) {
    return;
  }
  switch (phase) {
  case Phase::Booting:
    if (bootScreen.empty()) {
      Booted();
    }
    if (!cold) {
      board.Checkpointing()->SaveCheckpoint(); /* every later input resumes here */
    }
    StartInput();
    break;
  case Phase::Settling:
    exchange.inputArrived = exchange.arrived.size();
    Send("\r"); /* ends any partial line (or the rest of an overlong one) */
    phase = Phase::Ending;
    break;
  case Phase::Ending:
    exchange.checkPrinted = exchange.printed.size();
    Send(CHECK_COMMAND);
    phase = Phase::Checking;
    break;
  case Phase::Checking:
    board.Finish(0);
  default:
    break;
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  LimitInputLength(argc, argv, MAX_INPUT);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  size = std::min(size, MAX_INPUT);
  exchange.bursts.clear(); /* the vectors keep their memory from input to input */
  exchange.inputArrived = 0;
  exchange.checkPrinted = 0;
  for (size_t i = 0; i + 1U < size;) {
    const sim::Cycles gap = sim::Milliseconds(data[i]);
    const size_t n = std::min<size_t>(data[i + 1U], size - i - 2U);
    exchange.bursts.push_back({gap, std::string(reinterpret_cast<const char *>(data + i + 2U), n)});
    i += 2U + n;
  }
  if (exchange.bursts.empty()) {
    return 0;
  }
  if (!listening) {
    listening = true;
    watch::Install(board, false);
    board.AddListener(&line);
    watch::SetReceiveObserver(Received);
    watch::SetCommandObserver(Offered);
  }
  phase = Phase::Booting;
  judging = false;
  sim::Checkpoints &checkpoints = *board.Checkpointing();
  const int status = (cold || !checkpoints.HasCheckpoint()) ? board.Run() : checkpoints.RunFromCheckpoint();
  if (status != 0) {
    Fail("the run ended with status " + std::to_string(status));
  }
  Judge(exchange);
  sentLines.Clear(); /* what the input allocated in it goes with it; its memory stays for the next */
  return 0;
}
