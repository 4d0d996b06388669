// Fuzz target: the simulated board running the real firmware and kernel, fed bursts on its serial
// line whose bytes and timing the input chooses.
//
// Input: chunks, each a gap byte (silence before the burst, in units of 4 ms: 0 to 1020 ms of
// virtual time), a length byte, then that many bytes, delivered back to back at the line rate.
//
// The firmware has static state and runs forever, so the process boots the board once and feeds
// every input into the same running board. After an input's last burst the run waits until the
// firmware is quiet, ends any partial line with a line end, and types "help". Then it checks:
//   - the answer to "help" is exactly the help screen and prompt printed at start-up;
//   - the kernel's lists are consistent and hold the three tasks (board_probe.cpp);
//   - the free RTOS heap is what it was after start-up;
//   - no stop fired (stack check, heap exhausted, kernel assertion: the CPU never waited masked);
//   - every received byte reached the receive ring buffer, which dropped only the newest bytes when
//     full and handed the others on in order;
//   - what ran is what was sent (sent_lines.h): every command the groups were offered is a line
//     received whole, in order, and every whole line that had to run (one after a loss included,
//     once the line had been quiet) ran.
//
// libFuzzer calls LLVMFuzzerTestOneInput on its own stack; the board runs on the simulator's
// contexts. The two hand over with swapcontext, announced to AddressSanitizer: the board is left
// suspended inside the idle task's wait between inputs.
#include <sanitizer/common_interface_defs.h>
#include <ucontext.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "board_probe.h"
#include "outside/quiet.h"
#include "pe_main.h"
#include "port.h"
#include "sent_lines.h"
#include "shell_model.h"
#include "sim/machine.h"
#include "sim/uart.h"
#include "show.h"

namespace {

// ---- Handing over between libFuzzer's stack and the board's contexts ----

ucontext_t fuzzerContext;
ucontext_t boardContext;
ucontext_t starterContext;
void *fuzzerFakeStack = nullptr;
void *boardFakeStack = nullptr;
const void *fuzzerStackBottom = nullptr;
size_t fuzzerStackSize = 0;
const void *boardStackBottom = nullptr;
size_t boardStackSize = 0;
constexpr size_t kStarterStackBytes = 256 * 1024;
std::unique_ptr<unsigned char[]> starterStack;

// From the board (the idle task's wait): back to libFuzzer until the next input.
void ToFuzzer()
{
  __sanitizer_start_switch_fiber(&boardFakeStack, fuzzerStackBottom, fuzzerStackSize);
  swapcontext(&boardContext, &fuzzerContext);
  __sanitizer_finish_switch_fiber(boardFakeStack, &fuzzerStackBottom, &fuzzerStackSize);
}

// From libFuzzer: run the board until it hands back.
void ToBoard(const void *bottom, size_t size, ucontext_t *to)
{
  __sanitizer_start_switch_fiber(&fuzzerFakeStack, bottom, size);
  swapcontext(&fuzzerContext, to);
  __sanitizer_finish_switch_fiber(fuzzerFakeStack, &boardStackBottom, &boardStackSize);
}

void PowerUp() { (void)PE_main(); }

// The context that starts the board; the simulator takes it for main()'s. It never resumes.
void Starter()
{
  __sanitizer_finish_switch_fiber(nullptr, &fuzzerStackBottom, &fuzzerStackSize);
  (void)sim::Run(PowerUp);
  std::fprintf(stderr, "fuzz-board: the simulated board ended its run\n");
  std::abort();
}

// ---- Driving one input ----

struct Burst {
  sim::Cycles gap;
  std::string bytes;
};

enum class Phase { Booting, Playing, Settling, Flushing, Helping, Idle };
Phase phase = Phase::Booting;
std::vector<Burst> bursts;
size_t nextBurst = 0;
sim::Cycles sendAt = 0;
sim::Cycles giveUpAt = 0;
std::string bootScreen;
size_t bootFreeHeap = 0;
// FUZZ_BOARD_VERBOSE set: the figures of each input on standard error.
const bool verbose = std::getenv("FUZZ_BOARD_VERBOSE") != nullptr;
constexpr sim::Cycles kAnswerWithin = sim::Milliseconds(60U * 1000U);

void Wake() {} // only stops time; the observer acts
sim::Deadline wake{Wake};

bool Unseen(const std::string &cmd) { return model::BuiltinRefuses(cmd); }
sent::SentLines sentLines(Unseen);
void Received(uint8_t byte, bool stored) { sentLines.Arrived(byte, stored, sim::Now() / (sim::kCoreHz / 1000000U)); }
void Offered(const std::string &cmd) { sentLines.Offered(cmd); }

[[noreturn]] void Fail(const std::string &what)
{
  std::fprintf(stderr, "board invariant broken at %.3f s of virtual time: %s\nlast output: %s\n",
               static_cast<double>(sim::Now()) / static_cast<double>(sim::kCoreHz), what.c_str(),
               Show(probe::Output().substr(probe::Output().size() > 400U ? probe::Output().size() - 400U : 0U)).c_str());
  std::abort();
}

void Send(const std::string &bytes)
{
  sim::uart::Send(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// At the start of every wait, in whatever context waits: deliver the bursts on time.
void AtWait()
{
  if (sim::Stopped()) {
    Fail("the firmware stopped (waiting with interrupts masked: a stack check, the heap or an assertion)");
  }
  if (phase == Phase::Playing) {
    while (nextBurst < bursts.size() && sim::Now() >= sendAt) {
      Send(bursts[nextBurst].bytes);
      if (++nextBurst < bursts.size()) {
        sendAt = sim::Now() + bursts[nextBurst].gap;
        wake.Arm(sendAt);
      }
    }
    if (nextBurst == bursts.size()) {
      phase = Phase::Settling;
      giveUpAt = sim::Now() + kAnswerWithin;
    }
  } else if (phase == Phase::Settling || phase == Phase::Flushing || phase == Phase::Helping) {
    if (sim::Now() > giveUpAt) {
      Fail("the shell did not fall quiet within 60 s");
    }
  }
}

void CheckBoard()
{
  if (probe::Output() != bootScreen) {
    Fail("\"help\" answered with " + Show(probe::Output()));
  }
  const std::string kernel = probe::KernelProblem();
  if (!kernel.empty()) {
    Fail("kernel: " + kernel);
  }
  if (xPortGetFreeHeapSize() != bootFreeHeap) {
    Fail("free heap " + std::to_string(xPortGetFreeHeapSize()) + ", after start-up " + std::to_string(bootFreeHeap));
  }
  if (!probe::RingProblem().empty()) {
    Fail("receive ring buffer: " + probe::RingProblem());
  }
  const std::string ran = sentLines.Check();
  if (!ran.empty()) {
    Fail(ran);
  }
  const probe::RingFigures r = probe::Ring();
  if (r.overruns != 0U || r.arrived != r.accepted + r.dropped) {
    Fail(std::to_string(r.arrived) + " bytes arrived, " + std::to_string(r.accepted) + " stored, " +
         std::to_string(r.dropped) + " dropped, " + std::to_string(r.overruns) + " lost in the UART");
  }
  const std::string read = probe::TakeRead();
  if (verbose) {
    std::fprintf(stderr, "fuzz-board: at %.3f s: %llu bytes arrived, %llu dropped; line reader read %s\n",
                 static_cast<double>(sim::Now()) / static_cast<double>(sim::kCoreHz),
                 static_cast<unsigned long long>(r.arrived), static_cast<unsigned long long>(r.dropped),
                 Show(read).c_str());
  }
}

// At each pass of the idle task's wait: no other task is mid-way, so the kernel can be inspected.
void AtIdle()
{
  if (!probe::Settled()) {
    return;
  }
  switch (phase) {
  case Phase::Booting:
    bootScreen = probe::Output();
    bootFreeHeap = xPortGetFreeHeapSize();
    if (bootScreen.size() < 5U || bootScreen.compare(bootScreen.size() - 5U, 5U, "CMD> ") != 0) {
      Fail("start-up printed " + Show(bootScreen));
    }
    probe::SetCommandObserver(Offered); // from here on, what runs was sent
    CheckBoard(); // the start-up state itself must pass
    phase = Phase::Idle;
    ToFuzzer();
    break;
  case Phase::Settling:
    Send("\r"); // ends any partial line (or the rest of an overlong one)
    phase = Phase::Flushing;
    break;
  case Phase::Flushing:
    probe::ClearOutput();
    Send("help\r");
    phase = Phase::Helping;
    break;
  case Phase::Helping:
    CheckBoard();
    phase = Phase::Idle;
    ToFuzzer();
    break;
  default:
    break;
  }
}

void Boot()
{
  probe::Install();
  probe::SetReceiveObserver(Received);
  sim::SetObserver(AtWait);
  sim::SetIdleObserver(AtIdle);
  starterStack.reset(new unsigned char[kStarterStackBytes]);
  getcontext(&starterContext);
  starterContext.uc_stack.ss_sp = starterStack.get();
  starterContext.uc_stack.ss_size = kStarterStackBytes;
  starterContext.uc_link = nullptr;
  makecontext(&starterContext, Starter, 0);
  ToBoard(starterStack.get(), kStarterStackBytes, &starterContext);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (phase == Phase::Booting) {
    Boot();
  }
  bursts.clear();
  for (size_t i = 0; i + 1U < size;) {
    const sim::Cycles gap = sim::Milliseconds(4U * data[i]);
    const size_t n = std::min<size_t>(data[i + 1U], size - i - 2U);
    bursts.push_back({gap, std::string(reinterpret_cast<const char *>(data + i + 2U), n)});
    i += 2U + n;
  }
  if (bursts.empty()) {
    return 0;
  }
  nextBurst = 0;
  sendAt = sim::Now() + bursts[0].gap;
  wake.Arm(sendAt);
  phase = Phase::Playing;
  ToBoard(boardStackBottom, boardStackSize, &boardContext);
  return 0;
}
