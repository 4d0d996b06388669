/* Fuzz target: the shell in-process. Arbitrary byte streams arrive on the serial line, through the
 * UART driver's event into the receive ring buffer (which drops what finds it full), and reach
 * FSSH1_ReadAndParseLine with the real dispatcher, built-in group, LED groups and application parser
 * chain; only the board edge is faked (tests/support), and the output is recorded here.
 *
 * Input: chunks, each a control byte and then (control & 0x3F) bytes, which arrive back to back, a
 * byte's time at the line rate apart. What follows the chunk is control >> 6:
 *   0  nothing: the next chunk goes on with the same stream;
 *   1  a reader call, then the shell's sleep of 5 ticks with the line quiet;
 *   2  a reader call while the stream goes on (no tick);
 *   3  one tick (one alone may fall inside a stream; two in a row are a silence).
 * The shell's own schedule holds under the input's: the reader runs at the latest 5 ticks after its
 * last call, and at the tick of a silence that ends a loss (FSSH1_ReaderDue); while it prints, a tick
 * comes every tick period of output. The input is cut at MAX_INPUT bytes (libFuzzer's -max_len,
 * unless given): more than a poll period brings at the line rate (192 bytes), eight times the
 * receive buffer, room for a dozen commands; longer inputs cost their time in more of the same. At
 * the end the line stays quiet for 20 ticks, the reader running on its schedule, so that every loss
 * has been reported.
 *
 * Checked after every call: the line buffer is terminated and holds fewer than its size - 1
 * characters; the LED ratios and the clock equal what the small model of the command language
 * (shell_model.cpp) gives for the commands the groups saw, and every PWM channel holds its LED's
 * ratio; no byte went to the serial driver. Checked after each input, from the sender's side (sent
 * lines, tests/harness/sent_lines.h): every command the groups saw is a whole line sent, every line
 * sent after a quiet poll period ran, every other line that did not run was reported in time; and
 * every error line begins with "***".
 * Each input starts from the firmware's start-up state, so that a crash replays from its input. */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FSSH1.h"
#include "FakeAS1.h"
#include "FakePwm.h"
#include "RxBuf3.h"
#include "Shell.h"
#include "ShellInProcess.h"
#include "input_limit.h"
#include "sent_lines.h"
#include "shell_model.h"
#include "show.h"

namespace {

constexpr size_t CMD_BUF_SIZE = 32;  /* the shell task's cmd_buf */
constexpr unsigned POLL_TICKS = 5;   /* the shell's sleep between calls */
constexpr unsigned FINAL_TICKS = 20; /* quiet at the end: every silence seen, every loss reported */
constexpr uint64_t BYTE_US = 260;    /* a byte's time at 38400 baud */
constexpr uint64_t TICK_US = 10000;  /* the RTOS tick */
constexpr size_t MAX_INPUT = 256;    /* bytes of input judged; the rest is cut */

bool Unseen(const std::string &cmd)
{
  return model::BuiltinRefuses(cmd);
}

/* What the shell did during the current input. One record serves every input, cleared at its end
 * and keeping the memory it took: an input allocates where it needs more than any input before it
 * (libFuzzer then runs it again to tell growth from a leak), and frees within itself what it
 * allocated for itself. */
struct Record {
  std::vector<std::string> seenByGroups;
  std::string errOut;      /* the error channel */
  uint64_t now = 0;        /* the time of the line, in microseconds */
  uint64_t tickAt = 0;     /* the time of the last tick */
  uint64_t printingUs = 0; /* printed since the last tick that came while printing */
  sent::SentLines sent{Unseen};

  void Clear()
  {
    seenByGroups.clear();
    errOut.clear();
    now = 0;
    tickAt = 0;
    printingUs = 0;
    sent.Clear();
  }
};
Record *current = nullptr;

/* Each byte printed takes its time on the line, as each byte received, and a tick comes every tick
 * period of printing (its hook sees the receive line's silences while the shell prints). */
void OutChar(byte c)
{
  current->sent.Printed(c, current->now);
  current->now += BYTE_US;
  current->printingUs += BYTE_US;
  if (current->printingUs >= TICK_US) {
    current->printingUs -= TICK_US;
    current->tickAt += TICK_US;
    FSSH1_OnTick();
  }
}
void ErrChar(byte c)
{
  current->errOut += static_cast<char>(c);
  OutChar(c);
}

/* The serial line's own input, so that the reader sees the receive buffer's marks. */
const FSSH1_StdIOType SERIAL_IO = {FSSH1_ReadChar, OutChar, ErrChar, FSSH1_KeyPressed};

/* The application parser chain, with every command it is offered noted first. */
byte RecordingChain(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  current->seenByGroups.emplace_back(reinterpret_cast<const char *>(cmd));
  current->sent.Offered(current->seenByGroups.back(), current->now);
  return ParseCommand(cmd, handled, io);
}

[[noreturn]] void Fail(const std::string &what)
{
  std::fprintf(stderr, "shell invariant broken: %s\nerror output: %s\n", what.c_str(),
               Show(current->errOut).c_str());
  std::abort();
}

class ShellRun {
public:
  explicit ShellRun(Record &record) : record_(record)
  {
    current = &record_;
    shell_in_process::Start();
    buf_[0] = '\0';
    state_ = model::Observe();
  }

  void Arrive(const uint8_t *bytes, size_t n)
  {
    for (size_t i = 0; i < n; i++) {
      const byte held = RxBuf3_NofElements();
      if (!fake_as1::Receive(bytes[i])) {
        Fail("the reception was not armed again after a byte");
      }
      const bool stored = held < RxBuf3_BUF_SIZE;
      if (RxBuf3_NofElements() != (stored ? held + 1U : held)) {
        Fail("the receive buffer held " + std::to_string(held) + " and then " +
             std::to_string(RxBuf3_NofElements()));
      }
      record_.sent.Arrived(bytes[i], record_.now);
      record_.now += BYTE_US;
    }
  }

  /* A tick of the RTOS, and the shell's call when its sleep is over. */
  void Tick()
  {
    record_.tickAt += TICK_US;
    record_.now = std::max(record_.now, record_.tickAt);
    FSSH1_OnTick();
    if (++ticksSinceCall_ >= POLL_TICKS || FSSH1_ReaderDue()) {
      Poll();
    }
  }

  void Poll()
  {
    ticksSinceCall_ = 0;
    const size_t before = seenByGroups.size();
    (void)FSSH1_ReadAndParseLine(buf_.get(), CMD_BUF_SIZE, &SERIAL_IO, RecordingChain);
    if (std::memchr(buf_.get(), 0, CMD_BUF_SIZE) == nullptr) {
      Fail("line buffer not terminated");
    }
    const size_t len = std::strlen(reinterpret_cast<const char *>(buf_.get()));
    if (len >= CMD_BUF_SIZE - 1U) {
      Fail("line buffer holds " + std::to_string(len) + " characters after a call");
    }
    for (size_t i = before; i < seenByGroups.size(); i++) {
      state_ = model::Apply(state_, seenByGroups[i]);
    }
    const model::State now = model::Observe();
    if (now != state_) {
      Fail("state " + model::Describe(now) + ", expected " + model::Describe(state_) +
           (seenByGroups.size() > before ? " after " + Show(seenByGroups.back()) : " (no command)"));
    }
    for (unsigned i = 0; i < 3U; i++) {
      if (fake_pwm::ratio[i] != now.led[i]) {
        Fail("PWM channel " + std::to_string(i + 1U) + " holds " + std::to_string(fake_pwm::ratio[i]) +
             ", its LED " + std::to_string(now.led[i]));
      }
    }
    if (!fake_as1::wire.empty()) {
      Fail("output bypassed the stdio record");
    }
    if (fake_pwm::foreignRecord) {
      Fail("a PWM driver was given another driver's record");
    }
  }

  void Finish()
  {
    for (unsigned t = 0; t < FINAL_TICKS; t++) {
      Tick();
    }
    Poll();
    if (RxBuf3_NofElements() != 0U) {
      Fail("received characters left unread");
    }
    const std::string ran = record_.sent.Check();
    if (!ran.empty()) {
      Fail(ran);
    }
    for (size_t start = 0; start < errOut.size();) {
      size_t end = errOut.find("\r\n", start);
      end = end == std::string::npos ? errOut.size() : end + 2U;
      if (errOut.compare(start, 3, "***") != 0) {
        Fail("error line without \"***\": " + Show(errOut.substr(start, end - start)));
      }
      start = end;
    }
  }

private:
  Record &record_;
  std::vector<std::string> &seenByGroups = record_.seenByGroups;
  const std::string &errOut = record_.errOut;
  /* On the heap, made once: a write past it is caught. */
  static inline const std::unique_ptr<uint8_t[]> buf_{new uint8_t[CMD_BUF_SIZE]};
  model::State state_{};
  unsigned ticksSinceCall_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  LimitInputLength(argc, argv, MAX_INPUT);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static Record record;
  ShellRun run(record);
  size = std::min(size, MAX_INPUT);
  for (size_t i = 0; i < size;) {
    const uint8_t control = data[i++];
    const size_t n = std::min<size_t>(control & 0x3FU, size - i);
    run.Arrive(data + i, n);
    i += n;
    switch (control >> 6) {
    case 1:
      run.Poll();
      for (unsigned t = 0; t < POLL_TICKS; t++) {
        run.Tick();
      }
      break;
    case 2:
      run.Poll();
      break;
    case 3:
      run.Tick();
      break;
    default:
      break;
    }
  }
  run.Finish();
  record.Clear();
  return 0;
}
