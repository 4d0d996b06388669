#include "console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "TmDt1.h"
#include "Cpu.h"
#include "port.h"
#include "quiet.h"
#include "sim/machine.h"
#include "sim/pwm.h"
#include "sim/uart.h"

namespace outside {

namespace {

constexpr long kViewPeriodNs = 100L * 1000L * 1000L; /* the live view's refresh */

int inputFd = -1;
int outputFd = -1;
bool inputEnded = false;
bool liveView = false;
volatile sig_atomic_t interrupted = 0;
std::string pendingOutput;
timespec wallStart{};
long long lastViewNs = -kViewPeriodNs;
bool viewDue = false;
std::string lastView;

long long WallNs()
{
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (static_cast<long long>(t.tv_sec) - wallStart.tv_sec) * 1000000000LL + (t.tv_nsec - wallStart.tv_nsec);
}

/* 48 cycles a microsecond: a cycle is 125/6 ns. */
sim::Cycles WallCycles()
{
  return static_cast<sim::Cycles>(WallNs()) * 6U / 125U;
}

long long NsOf(sim::Cycles cycles)
{
  return static_cast<long long>(cycles * 125U / 6U);
}

void OnInterrupt(int)
{
  interrupted = 1;
}

/* Writes all of `bytes`, unless nobody reads the other end (a pseudo-terminal without a client):
 * then the rest is lost, as on a serial line. */
void WriteAll(int fd, const std::string &bytes)
{
  size_t done = 0U;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if ((n < 0) && (errno == EINTR)) {
      continue;
    } else {
      break;
    }
  }
}

void Flush()
{
  WriteAll(outputFd, pendingOutput);
  pendingOutput.clear();
}

void Output(uint8_t byte, sim::Cycles)
{
  pendingOutput += static_cast<char>(byte);
}

void ObserveEnd()
{
  if ((interrupted != 0) || (inputEnded && Quiet())) {
    Flush();
    sim::Finish(0);
  }
}

/* How long to block before the wall clock reaches `next`: -1 for ever, 0 when it has. The live view
 * wants a refresh at least every kViewPeriodNs. */
long long BlockingNs(sim::Cycles next, long long wall)
{
  long long untilNs = -1;
  if (next != sim::kNever) {
    untilNs = NsOf(next) - wall;
    if (untilNs <= 0) {
      return 0;
    }
  }
  if (liveView && ((untilNs < 0) || (untilNs > kViewPeriodNs))) {
    untilNs = kViewPeriodNs;
  }
  return untilNs;
}

enum class Input { Taken, None, Ended };

/* Bytes typed on the line arrive at the virtual time of the wall clock now, never before the
 * current time nor after the next deadline. */
Input TakeInput(sim::Cycles next)
{
  unsigned char bytes[256];
  const ssize_t n = read(inputFd, bytes, sizeof bytes);
  if (n > 0) {
    sim::Cycles at = WallCycles();
    if (at < sim::Now()) {
      at = sim::Now();
    }
    if (at > next) {
      at = next;
    }
    sim::Advance(at);
    sim::uart::Send(bytes, static_cast<size_t>(n));
    return Input::Taken;
  }
  return ((n < 0) && ((errno == EINTR) || (errno == EAGAIN))) ? Input::None : Input::Ended;
}

/* Waits for the wall clock to reach `next`, taking input on the way. Returns the virtual time
 * reached: `next`, or earlier when something came in (or the run is to end). */
sim::Cycles Pace(sim::Cycles next)
{
  Flush();
  for (;;) {
    const long long wall = WallNs();
    if (liveView && (wall - lastViewNs >= kViewPeriodNs)) {
      lastViewNs = wall;
      viewDue = true;
    }
    const long long untilNs = BlockingNs(next, wall);
    if (interrupted != 0) {
      return sim::Now(); /* the observer ends the run at the next wait */
    }
    if (untilNs == 0) {
      return next;
    }
    pollfd fds{inputEnded ? -1 : inputFd, POLLIN, 0};
    const timespec timeout{static_cast<time_t>(untilNs / 1000000000LL), static_cast<long>(untilNs % 1000000000LL)};
    if (ppoll(&fds, 1U, (untilNs < 0) ? nullptr : &timeout, nullptr) <= 0) {
      continue;
    }
    if ((fds.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      continue;
    }
    switch (TakeInput(next)) {
    case Input::Taken:
      return sim::Now();
    case Input::Ended:
      inputEnded = true;
      return sim::Now(); /* the observer now waits for quiet */
    case Input::None:
      break;
    }
  }
}

/* The live view, drawn from the idle task, where no firmware code is mid-way (and so neither is the
 * software clock). */
void DrawView()
{
  if (!viewDue || (SR_lock != 0U) || sim::Masked() || sim::AnyPending()) {
    return;
  }
  viewDue = false;
  DATEREC date{};
  TIMEREC time{};
  (void)TmDt1_GetDate(&date);
  (void)TmDt1_GetTime(&time);
  static const char *const names[sim::pwm::kLeds] = {"red", "green", "blue"};
  unsigned level[sim::pwm::kLeds];
  std::string leds;
  for (unsigned i = 0U; i < sim::pwm::kLeds; ++i) {
    const sim::pwm::Channel &channel = sim::pwm::Get(static_cast<sim::pwm::Led>(i));
    const unsigned lit = channel.running ? channel.compare : 0U;
    const unsigned percent = (lit * 100U + sim::pwm::kPeriodCounts / 2U) / sim::pwm::kPeriodCounts;
    level[i] = lit * 255U / sim::pwm::kPeriodCounts;
    char text[32];
    snprintf(text, sizeof text, "  %s %3u%%", names[i], percent);
    leds += text;
  }
  char clock[48];
  snprintf(clock, sizeof clock, "   clock %02u.%02u.%04u %02u:%02u:%02u,%02u", date.Day, date.Month, date.Year, time.Hour,
           time.Min, time.Sec, time.Sec100);
  const std::string view = "LED" + leds + clock;
  if (isatty(STDOUT_FILENO) != 0) {
    char swatch[48];
    snprintf(swatch, sizeof swatch, "\033[48;2;%u;%u;%um    \033[0m ", level[0], level[1], level[2]);
    WriteAll(STDOUT_FILENO, "\r\033[K" + std::string(swatch) + view);
  } else if (view != lastView) {
    WriteAll(STDOUT_FILENO, view + "\n");
  }
  lastView = view;
}

void Start()
{
  clock_gettime(CLOCK_MONOTONIC, &wallStart);
  struct sigaction action{};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sim::uart::SetOutput(Output);
  sim::SetPacer(Pace);
  sim::SetObserver(ObserveEnd);
}

} // namespace

void StartTerminalConsole()
{
  inputFd = STDIN_FILENO;
  outputFd = STDOUT_FILENO;
  Start();
}

bool StartPtyConsole()
{
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if ((master < 0) || (grantpt(master) != 0) || (unlockpt(master) != 0)) {
    perror("corvane-sim: pseudo-terminal");
    return false;
  }
  const char *const path = ptsname(master);
  /* Held open by the simulator too, so that the line stays up between clients. */
  const int slave = (path != nullptr) ? open(path, O_RDWR | O_NOCTTY) : -1;
  termios mode{};
  if ((slave < 0) || (tcgetattr(slave, &mode) != 0)) {
    perror("corvane-sim: pseudo-terminal");
    return false;
  }
  cfmakeraw(&mode); /* bytes unchanged both ways, like the board's line */
  cfsetispeed(&mode, B38400);
  cfsetospeed(&mode, B38400);
  tcsetattr(slave, TCSANOW, &mode);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fprintf(stderr, "corvane-sim: serial line on %s (38400 8N1), Ctrl-C ends\n", path);
  inputFd = master;
  outputFd = master;
  liveView = true;
  Start();
  sim::SetIdleObserver(DrawView);
  return true;
}

} // namespace outside
