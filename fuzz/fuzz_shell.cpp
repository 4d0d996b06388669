// Fuzz target: the shell in-process. Arbitrary byte streams reach FSSH1_ReadAndParseLine in chunks
// that the input chooses, through a stdio record of our own, with the real dispatcher, built-in group,
// LED groups and application parser chain; only the board edge is faked (tests/support).
//
// Input: chunks, each a control byte and then (control & 0x3F) bytes of received text. After each
// chunk the reader runs (control >> 6) times (0 to 3: several chunks may pile up between polls).
// At the end it runs until everything received has been read.
//
// Checked after every call: the line buffer is terminated and holds fewer than its size - 1
// characters; the LED ratios and the clock equal what the small model of the command language
// (shell_model.cpp) gives for the commands the groups saw, and every PWM channel holds its LED's
// ratio; no byte went to the serial driver. Checked after each input: the groups saw exactly the
// lines the model makes of the byte stream (none lost, none added, none executed in pieces), every
// overlong line's head was reported, and every error line begins with "***".
// Each input starts from the firmware's start-up state, so that a crash replays from its input.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FSSH1.h"
#include "Shell.h"
#include "FakeAS1.h"
#include "FakePwm.h"
#include "ShellInProcess.h"
#include "shell_model.h"
#include "StdioRecord.h"
#include "show.h"

namespace {

constexpr size_t kCmdBufSize = 32; // the shell task's cmd_buf

std::vector<std::string> seenByGroups;

// The application parser chain, with every command it is offered noted first.
byte RecordingChain(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  seenByGroups.emplace_back(reinterpret_cast<const char *>(cmd));
  return ParseCommand(cmd, handled, io);
}

void Check(bool ok, const std::string &what)
{
  if (!ok) {
    std::fprintf(stderr, "shell invariant broken: %s\n", what.c_str());
    std::abort();
  }
}

class ShellRun {
public:
  ShellRun() : buf_(new uint8_t[kCmdBufSize])
  {
    shell_in_process::Start();
    recording::Drain();
    recording::Clear();
    seenByGroups.clear();
    fake_as1::wire.clear();
    buf_[0] = '\0';
    state_ = model::Observe();
  }

  void Receive(const std::string &bytes)
  {
    recording::Feed(bytes);
    splitter_.Receive(bytes, lines_);
  }

  void Poll()
  {
    const size_t before = seenByGroups.size();
    (void)FSSH1_ReadAndParseLine(buf_.get(), kCmdBufSize, recording::Io(), RecordingChain);
    Check(std::memchr(buf_.get(), 0, kCmdBufSize) != nullptr, "line buffer not terminated");
    Check(std::strlen(reinterpret_cast<const char *>(buf_.get())) < kCmdBufSize - 1U,
          "line buffer holds " + std::to_string(std::strlen(reinterpret_cast<const char *>(buf_.get()))) +
              " characters after a call");
    Check(seenByGroups.size() - before <= 1U, "more than one line executed in one call");
    for (size_t i = before; i < seenByGroups.size(); i++) {
      state_ = model::Apply(state_, seenByGroups[i]);
    }
    const model::State now = model::Observe();
    Check(now == state_, "state " + model::Describe(now) + ", expected " + model::Describe(state_) +
                             (seenByGroups.size() > before ? " after " + Show(seenByGroups.back()) : " (no command)"));
    for (unsigned i = 0; i < 3U; i++) {
      Check(fake_pwm::ratio[i] == now.led[i], "PWM channel " + std::to_string(i + 1U) + " holds " +
                                                  std::to_string(fake_pwm::ratio[i]) + ", its LED " +
                                                  std::to_string(now.led[i]));
    }
    Check(fake_as1::wire.empty(), "output bypassed the stdio record");
    Check(!fake_pwm::foreignRecord, "a PWM driver was given another driver's record");
  }

  void Finish()
  {
    // Everything received is read within one call per byte, plus one for the last line.
    for (size_t n = recording::Waiting() + 1U; n > 0U && recording::Waiting() > 0U; n--) {
      Poll();
    }
    Poll();
    Check(recording::Waiting() == 0U, "received characters left unread");

    std::vector<std::string> expected;
    for (const std::string &line : lines_.executed) {
      const std::string cmd = model::WithoutSilentMark(line);
      if (!model::BuiltinRefuses(cmd)) {
        expected.push_back(cmd);
      }
    }
    std::string seen;
    std::string want;
    for (const std::string &s : seenByGroups) {
      seen += Show(s) + " ";
    }
    for (const std::string &s : expected) {
      want += Show(s) + " ";
    }
    Check(seen == want, "groups saw " + seen + "; expected " + want);

    // The heads of overlong lines are reported, in order.
    const std::string &err = recording::StdErr();
    size_t at = 0;
    for (const std::string &head : lines_.overlongHeads) {
      const std::string report = "*** Failed or unknown command: " + model::WithoutSilentMark(head) + "\r\n";
      at = err.find(report, at);
      Check(at != std::string::npos, "overlong line " + Show(head) + " not reported");
      at += report.size();
    }
    for (size_t start = 0; start < err.size();) {
      size_t end = err.find("\r\n", start);
      end = end == std::string::npos ? err.size() : end + 2U;
      Check(err.compare(start, 3, "***") == 0, "error line without \"***\": " + Show(err.substr(start, end - start)));
      start = end;
    }
  }

private:
  std::unique_ptr<uint8_t[]> buf_;
  model::State state_{};
  model::LineSplitter splitter_{kCmdBufSize};
  model::Lines lines_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  ShellRun run;
  for (size_t i = 0; i < size;) {
    const uint8_t control = data[i++];
    const size_t n = std::min<size_t>(control & 0x3FU, size - i);
    run.Receive(std::string(reinterpret_cast<const char *>(data + i), n));
    i += n;
    for (unsigned polls = control >> 6; polls > 0U; polls--) {
      run.Poll();
    }
  }
  run.Finish();
  return 0;
}
