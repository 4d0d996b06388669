#include "console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "player.h"
#include "quiet.h"
#include "signals.h"
#include "sim/board.h"
#include "writes.h"

namespace outside {

namespace {

constexpr long long MILLISECOND_NS = 1000LL * 1000LL;
constexpr long long VIEW_PERIOD_NS = 100LL * MILLISECOND_NS; /* the live view's refresh */
/* A client such as picocom flushes the line just after opening it: the board powers up this long
 * after the first open, so that the help screen is not flushed away. */
constexpr long long SETTLE_NS = 200LL * MILLISECOND_NS;
/* The line stops taking input while this much waits to arrive, like a real line whose sender
 * blocks: at the line rate about a second of bytes. */
constexpr size_t MAX_WAITING_BYTES = 4096U;

ConsoleSettings settings;
int inputFd = -1;
int outputFd = -1;
bool onPty = false;
int watchFd = -1; /* inotify on the pseudo-terminal's path: its opens and closes */
bool everOpened = false;
bool clientOpen = false;
bool inputEnded = false;
bool liveView = false;
bool viewLines = false; /* the live view as lines, to an output that is no terminal in the foreground */
bool viewDrawn = false; /* on this terminal, to end with a line end */
bool running = false;
bool outputFailed = false;
std::string pendingOutput;
timespec wallStart{};
long long lastViewNs = -VIEW_PERIOD_NS;
bool viewDue = false;
std::string lastView;
sim::Cycles lineEnd = 0U; /* when the last byte typed has arrived */
sim::Board *theBoard = nullptr;
sim::WallClock *wallClock = nullptr; /* the board's pacer, for the whole process */
/* The keys of the live view (--pty): this terminal's input, read a key at a time while the process
 * is in the terminal's foreground. */
constexpr char POWER_CYCLE_KEY = 'r';
bool keysEnded = false;
bool keysSet = false;
termios keysSaved{};

long long WallNs()
{
  timespec t{};
  (void)clock_gettime(CLOCK_MONOTONIC, &t);
  return (static_cast<long long>(t.tv_sec) - wallStart.tv_sec) * 1000000000LL +
         (t.tv_nsec - wallStart.tv_nsec);
}

/* A terminal whose foreground is this process: where the live view is drawn and its keys read. A
 * run started with '&' draws nothing over the shell's prompt, and reads no key meant for the shell. */
bool InForeground(int fd)
{
  return (isatty(fd) != 0) && (tcgetpgrp(fd) == getpgrp());
}

/* The live view's keys, a key at a time without echo, while in the foreground; whatever mode the
 * shell left when the process was stopped and brought back, it is set again. */
bool ReadingKeys()
{
  if (!liveView || keysEnded || !InForeground(STDIN_FILENO)) {
    return false;
  }
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) != 0) {
    return false;
  }
  if ((mode.c_lflag & (ICANON | ECHO)) != 0U) {
    if (!keysSet) {
      keysSaved = mode;
      keysSet = true;
    }
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO); /* Ctrl-C still signals */
    mode.c_cc[VMIN] = 1U;
    mode.c_cc[VTIME] = 0U;
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  return true;
}

/* This terminal's mode as the process found it, when it is still in the foreground to set it. */
void RestoreKeys()
{
  if (keysSet && InForeground(STDIN_FILENO)) {
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &keysSaved);
  }
  keysSet = false;
}

/* A failed write to standard output: said once, and the run ends with status 1. */
void OutputFailed(const char *what)
{
  if (!outputFailed) {
    outputFailed = true;
    Say(std::string(what) + ": " + strerror(errno));
  }
  if (running) {
    theBoard->Finish(1);
  }
}

/* To the pseudo-terminal: what its client does not take (a full queue, a client gone) is lost, as
 * on a serial line. */
void WriteToPty(const std::string &bytes)
{
  size_t done = 0U;
  while (done < bytes.size()) {
    const ssize_t n = write(outputFd, bytes.data() + done, bytes.size() - done);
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
  if (pendingOutput.empty()) {
    return;
  }
  if (onPty) {
    if (clientOpen) {
      WriteToPty(pendingOutput);
    }
  } else if (!outputFailed && !WriteAll(outputFd, pendingOutput)) {
    pendingOutput.clear();
    OutputFailed("standard output");
  }
  pendingOutput.clear();
}

void SetRaw()
{
  termios mode{};
  if (tcgetattr(outputFd, &mode) != 0) {
    return;
  }
  cfmakeraw(&mode); /* bytes unchanged both ways, and no echo, like the board's line */
  (void)cfsetispeed(&mode, B38400);
  (void)cfsetospeed(&mode, B38400);
  if (tcsetattr(outputFd, TCSANOW, &mode) != 0) {
    perror("corvane-sim: pseudo-terminal mode");
  }
}

/* Whether a client holds the pseudo-terminal open: once it has been opened, the master side hangs
 * up while no client has it open. Each new client finds it raw, whatever the one before left. */
void CheckClient()
{
  if (!everOpened) {
    return;
  }
  pollfd fds{outputFd, 0, 0};
  const bool open = (poll(&fds, 1U, 0) >= 0) && ((fds.revents & POLLHUP) == 0);
  if (open != clientOpen) {
    clientOpen = open;
    SetRaw();
    pendingOutput.clear();
  }
}

/* A client opened or closed the line: whoever opens it next finds it raw. */
void DrainWatch()
{
  char events[4096];
  bool any = false;
  while (read(watchFd, events, sizeof events) > 0) {
    any = true;
  }
  if (any) {
    everOpened = true;
    SetRaw();
  }
  CheckClient();
}

/* Bytes typed and not yet arrived at the UART, or held for the live player. */
size_t BytesWaiting()
{
  if (settings.record) {
    return LivePending();
  }
  if (lineEnd <= theBoard->Now()) {
    return 0U;
  }
  return static_cast<size_t>((lineEnd - theBoard->Now() + sim::CHAR_CYCLES - 1U) / sim::CHAR_CYCLES);
}

void Observe()
{
  if (settings.each != nullptr) {
    settings.each();
  }
  if (settings.record) {
    LiveObserve();
  }
  const bool done = inputEnded && Quiet(*theBoard) && (!settings.record || LiveIdle());
  if ((CaughtSignal() != 0) || done) {
    if (settings.record) {
      LiveEnd(theBoard->Now());
    }
    Flush();
    theBoard->Finish(0);
  }
}

enum class Input { Taken, None, Ended };

/* Bytes typed on the line arrive at the virtual time the wall clock has reached. */
Input TakeInput()
{
  unsigned char bytes[256];
  const ssize_t n = read(inputFd, bytes, sizeof bytes);
  if (n > 0) {
    if (settings.record) {
      wallClock->Inject(bytes, 0U); /* nothing on the line yet: the time moves to the wall clock's */
      LiveSend(bytes, static_cast<size_t>(n), theBoard->Now()); /* the next observation plays it */
    } else {
      wallClock->Inject(bytes, static_cast<size_t>(n));
      lineEnd = std::max(lineEnd, theBoard->Now()) + static_cast<sim::Cycles>(n) * sim::CHAR_CYCLES;
    }
    return Input::Taken;
  }
  if ((n < 0) && ((errno == EINTR) || (errno == EAGAIN))) {
    return Input::None;
  }
  if (onPty) {
    CheckClient(); /* the client went: the line stays */
    return Input::None;
  }
  return Input::Ended;
}

/* The live view's key or SIGUSR1: the board is powered off and up again, as by its power switch. A
 * recording is a script, which holds no power cycle: there it is refused. */
void PowerCycle()
{
  if (settings.record) {
    Say("no power cycle while recording: a script holds none");
    return;
  }
  lineEnd = 0U; /* what was on its way is gone with the power */
  theBoard->RequestPowerCycle();
}

void TakeKeys()
{
  char keys[64];
  const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
  if (n == 0) {
    keysEnded = true;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if ((keys[i] == POWER_CYCLE_KEY) || (keys[i] == (POWER_CYCLE_KEY - 'a' + 'A'))) {
      PowerCycle();
    }
  }
}

/* The end asked for by a signal: what is held is written, the live player's last wait reported. */
[[noreturn]] void EndOnSignal()
{
  if (settings.record) {
    LiveEnd(theBoard->Now());
  }
  Flush();
  theBoard->Finish(0);
}

/* What the signals asked for: the end, or a power cycle. */
void TakeSignals()
{
  if (CaughtSignal() != 0) {
    EndOnSignal();
  }
  if (TakePowerCycleRequest()) {
    PowerCycle();
  }
}

/* The wall clock's poll: waits at most timeoutNs (-1: until something comes) for input, a client of
 * the pseudo-terminal or a signal, and handles what came. The live view wants a refresh at least
 * every VIEW_PERIOD_NS. */
void Poll(void *, long long timeoutNs)
{
  Flush();
  TakeSignals();
  const long long wall = WallNs();
  if (liveView) {
    if (wall - lastViewNs >= VIEW_PERIOD_NS) {
      lastViewNs = wall;
      viewDue = true;
    }
    const long long untilView = lastViewNs + VIEW_PERIOD_NS - wall;
    timeoutNs = ((timeoutNs < 0) || (timeoutNs > untilView)) ? untilView : timeoutNs;
  }
  const bool reading = !inputEnded && (!onPty || clientOpen) && (BytesWaiting() < MAX_WAITING_BYTES);
  pollfd fds[3] = {
      {((onPty && !clientOpen) || inputEnded) ? -1 : inputFd, static_cast<short>(reading ? POLLIN : 0), 0},
      {onPty ? watchFd : -1, POLLIN, 0},
      {ReadingKeys() ? STDIN_FILENO : -1, POLLIN, 0}};
  const timespec timeout{static_cast<time_t>(timeoutNs / 1000000000LL),
                         static_cast<long>(timeoutNs % 1000000000LL)};
  if (ppoll(fds, 3U, (timeoutNs < 0) ? nullptr : &timeout, &WaitMask()) <= 0) {
    TakeSignals();
    return;
  }
  if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    TakeKeys();
  }
  if ((fds[1].revents & POLLIN) != 0) {
    DrainWatch();
  }
  if (onPty && ((fds[0].revents & (POLLHUP | POLLERR)) != 0) && ((fds[0].revents & POLLIN) == 0)) {
    CheckClient();
  } else if (((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) && (TakeInput() == Input::Ended)) {
    inputEnded = true; /* the observer now waits for quiet */
  }
}

/* The live view, drawn from the idle task, where no firmware code is mid-way (and so neither is the
 * software clock). */
void DrawView()
{
  sim::FirmwareClock time{};
  sim::Probe *const probe = theBoard->FirmwareProbe();
  if (!viewDue || (probe == nullptr) || !probe->ReadClock(time)) {
    return;
  }
  viewDue = false;
  static const char *const names[sim::PWM_CHANNELS] = {"red", "green", "blue"};
  unsigned level[sim::PWM_CHANNELS];
  std::string leds;
  for (unsigned i = 0U; i < sim::PWM_CHANNELS; ++i) {
    const sim::PwmChannel channel = theBoard->Pwm(i);
    const unsigned lit = channel.running ? channel.compare : 0U;
    const unsigned percent = (lit * 100U + sim::PWM_PERIOD_COUNTS / 2U) / sim::PWM_PERIOD_COUNTS;
    level[i] = lit * 255U / sim::PWM_PERIOD_COUNTS;
    char text[32];
    (void)snprintf(text, sizeof text, "  %s %3u%%", names[i], percent);
    leds += text;
  }
  char clock[48];
  (void)snprintf(clock, sizeof clock, "   clock %02u.%02u.%04u %02u:%02u:%02u,%02u", time.day, time.month,
                 time.year, time.hour, time.minute, time.second, time.hundredths);
  const std::string view = "LED" + leds + clock;
  bool written = true;
  if (InForeground(STDOUT_FILENO)) {
    char swatch[48];
    (void)snprintf(swatch, sizeof swatch, "\033[48;2;%u;%u;%um    \033[0m ", level[0], level[1], level[2]);
    const char *const hint = keysEnded ? "" : "   r: power cycle";
    written = WriteAll(STDOUT_FILENO, "\r\033[K" + std::string(swatch) + view + hint);
    viewDrawn = true;
  } else if (viewLines && (view != lastView)) {
    written = WriteAll(STDOUT_FILENO, view + "\n");
  }
  if (!written) {
    OutputFailed("standard output (the live view)");
  }
  lastView = view;
}

/* The console's ear on the board: the line's output, every wait, and the idle task's for the view. */
struct Console final : sim::Listener {
  void Sent(uint8_t byte, sim::Cycles) override { pendingOutput += static_cast<char>(byte); }
  void Waiting(sim::Cycles) override { Observe(); }
  void Idle(sim::Cycles) override
  {
    if (liveView) {
      DrawView();
    }
  }
} console;

void Start(sim::Board &board, const ConsoleSettings &chosen)
{
  theBoard = &board;
  settings = chosen;
  (void)clock_gettime(CLOCK_MONOTONIC, &wallStart);
  BlockSignals();
  theBoard->AddListener(&console);
  wallClock = new sim::WallClock(board, Poll, nullptr); /* it re-anchors at every power-up */
  wallClock->SetSpeed(settings.speed);
  running = true;
}

} // namespace

void StartTerminalConsole(sim::Board &board, const ConsoleSettings &chosen)
{
  inputFd = STDIN_FILENO;
  outputFd = STDOUT_FILENO;
  Start(board, chosen);
}

bool StartPtyConsole(sim::Board &board, const ConsoleSettings &chosen)
{
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if ((master < 0) || (grantpt(master) != 0) || (unlockpt(master) != 0)) {
    perror("corvane-sim: pseudo-terminal");
    return false;
  }
  const char *const path = ptsname(master);
  watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if ((path == nullptr) || (watchFd < 0) || (inotify_add_watch(watchFd, path, IN_OPEN | IN_CLOSE) < 0)) {
    perror("corvane-sim: watching the pseudo-terminal");
    return false;
  }
  inputFd = master;
  outputFd = master;
  onPty = true;
  SetRaw();
  (void)fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  Say(std::string("serial line on ") + path + " (38400 8N1)" +
      (chosen.atOnce ? "" : "; the board powers up when a client opens it") + "; key r or kill -USR1 " +
      std::to_string(getpid()) + " power-cycles it; Ctrl-C ends");
  liveView = true;
  viewLines = chosen.viewLines;
  Start(board, chosen);
  return true;
}

bool AwaitPtyClient()
{
  while (!clientOpen && (CaughtSignal() == 0)) {
    pollfd fds{watchFd, POLLIN, 0};
    if (ppoll(&fds, 1U, nullptr, &WaitMask()) > 0) {
      DrainWatch();
    }
  }
  const long long settleEnd = WallNs() + SETTLE_NS;
  for (long long left = SETTLE_NS; (left > 0) && (CaughtSignal() == 0); left = settleEnd - WallNs()) {
    const timespec timeout{static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
    (void)ppoll(nullptr, 0U, &timeout, &WaitMask());
  }
  (void)TakePowerCycleRequest(); /* a board not yet powered up has nothing to cycle */
  return CaughtSignal() == 0;
}

bool FinishConsole()
{
  running = false;
  Flush();
  RestoreKeys();
  if (viewDrawn && InForeground(STDOUT_FILENO) && !WriteAll(STDOUT_FILENO, "\n")) {
    OutputFailed("standard output (the live view)");
  }
  viewDrawn = false;
  return !outputFailed;
}

} // namespace outside
