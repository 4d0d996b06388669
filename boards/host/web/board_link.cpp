/* The web front end's whole coupling to the machine. The board runs on the main thread, the server
 * on its own. Requests from the pages cross to the board through a locked queue and an eventfd that
 * the machine's wall-clock pacer waits on; what happened on the board's lines crosses to the server
 * in batches, posted from the pacer's poll. Only the board's thread touches the machine. */
#include <poll.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/signals.h"
#include "outside/vcd.h"
#include "server.h"
#include "sim/board.h"
#include "web.h"

namespace web {

namespace {

constexpr long long NS_PER_SECOND = 1000000000LL;

struct Request {
  enum class Kind : uint8_t { Type, Reset, Pause, Resume, Speed } kind;
  std::string bytes;
  web::Speed speed;
};

/* The server's side of the board: queues what the pages ask for, and wakes the board. */
class Link final : public BoardPort {
public:
  Link() : wake_(eventfd(0U, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Link() override { close(wake_); }
  Link(const Link &) = delete;
  Link &operator=(const Link &) = delete;

  void Type(std::string bytes) override
  {
    typed_ += bytes.size();
    Push({Request::Kind::Type, std::move(bytes), Speed::RealTime});
  }
  void Reset() override { Push({Request::Kind::Reset, {}, Speed::RealTime}); }
  void Pause(bool paused) override
  {
    Push({paused ? Request::Kind::Pause : Request::Kind::Resume, {}, Speed::RealTime});
  }
  void SetSpeed(web::Speed speed) override { Push({Request::Kind::Speed, {}, speed}); }
  BoardState State() const override
  {
    return {now_.load(), paused_.load(), speed_.load(), typed_.load() + onTheLine_.load()};
  }

  /* The board's thread. */
  int WakeFd() const { return wake_; }
  std::deque<Request> Take()
  {
    uint64_t count = 0U;
    const ssize_t got = read(wake_, &count, sizeof count); /* nothing to read: nothing was pushed */
    (void)got;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::deque<Request> taken;
    taken.swap(requests_);
    return taken;
  }
  /* The board's state; onTheLine: typed bytes handed to the line that have not yet arrived. */
  void Show(uint64_t now, bool paused, web::Speed speed, size_t onTheLine)
  {
    now_.store(now);
    paused_.store(paused);
    speed_.store(speed);
    onTheLine_.store(onTheLine);
  }
  /* Typed bytes taken from the queue onto the line. */
  void Taken(size_t bytes) { typed_ -= bytes; }

private:
  void Push(Request request)
  {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(std::move(request));
    }
    const uint64_t one = 1U;
    const ssize_t written =
        write(wake_, &one, sizeof one); /* fails only when the count is full: awake anyway */
    (void)written;
  }

  int wake_;
  std::mutex mutex_;
  std::deque<Request> requests_;
  std::atomic<uint64_t> now_{0U};
  std::atomic<bool> paused_{false};
  std::atomic<web::Speed> speed_{Speed::RealTime};
  std::atomic<size_t> typed_{0U}; /* in requests not yet taken */
  std::atomic<size_t> onTheLine_{0U};
};

void Observe();

/* What the board's lines do, collected on the board's thread until the next poll; and its waits. */
class Taps final : public sim::Listener {
public:
  void PoweredUp() override
  {
    pending_.clear();
    lineEnd_ = 0U;
    if (poweredBefore_) {
      server_->Restarted(); /* a power cycle: the pages start afresh */
    }
    poweredBefore_ = true;
  }
  void Sent(uint8_t byte, sim::Cycles at) override { pending_.push_back({Signal::Tx, at, byte}); }
  void Received(uint8_t byte, sim::Cycles at) override { pending_.push_back({Signal::Rx, at, byte}); }
  void PwmChanged(unsigned channel, uint16_t compare, sim::Cycles at) override
  {
    const sim::PwmChannel state = board_->Pwm(channel);
    /* The counter's start goes first: it tells the page where the periods begin. */
    pending_.push_back(
        {static_cast<Signal>(static_cast<unsigned>(Signal::RedStart) + channel), state.startedAt, 0U});
    pending_.push_back({static_cast<Signal>(static_cast<unsigned>(Signal::Red) + channel), at, compare});
  }

  void Waiting(sim::Cycles) override { Observe(); }

  void Attach(sim::Board *board, Server *server)
  {
    board_ = board;
    server_ = server;
  }
  /* Typed bytes put on the line now: they arrive one per character time after those before. */
  void Typed(size_t bytes)
  {
    lineEnd_ = std::max(lineEnd_, board_->Now()) + static_cast<sim::Cycles>(bytes) * sim::CHAR_CYCLES;
  }
  size_t OnTheLine() const
  {
    const sim::Cycles now = board_->Now();
    return (lineEnd_ <= now)
               ? 0U
               : static_cast<size_t>((lineEnd_ - now + sim::CHAR_CYCLES - 1U) / sim::CHAR_CYCLES);
  }
  void Publish()
  {
    if (!pending_.empty()) {
      server_->Publish(std::move(pending_));
      pending_.clear();
    }
  }

private:
  sim::Board *board_ = nullptr;
  Server *server_ = nullptr;
  std::vector<Event> pending_;
  bool poweredBefore_ = false;
  sim::Cycles lineEnd_ = 0U; /* when the last byte typed has arrived */
};

/* Everything below is the board's thread's. */
sim::Board *theBoard = nullptr;
Link *link = nullptr;
std::unique_ptr<Server> server;
Taps taps;
std::unique_ptr<sim::WallClock> pace;
web::Speed speed = Speed::RealTime;
void (*each)() = nullptr;

/* What the server may read of the board at any time. */
void ShowBoard()
{
  link->Show(theBoard->Now(), pace->Paused(), speed, taps.OnTheLine());
}

/* A signal ends the run: what the board did last reaches the pages, then the server closes. */
void EndIfSignalled()
{
  if (outside::CaughtSignal() != 0) {
    taps.Publish();
    server->Stop();
    theBoard->Finish(0);
  }
}

void Handle(Request &request)
{
  switch (request.kind) {
  case Request::Kind::Type:
    pace->Inject(reinterpret_cast<const uint8_t *>(request.bytes.data()), request.bytes.size());
    taps.Typed(request.bytes.size());
    /* Counted on the line before it leaves the queue: the backlog never looks smaller than it is. */
    ShowBoard();
    link->Taken(request.bytes.size());
    break;
  case Request::Kind::Reset:
    theBoard->RequestPowerCycle();
    break;
  case Request::Kind::Pause:
    pace->Pause();
    break;
  case Request::Kind::Resume:
    pace->Resume();
    break;
  case Request::Kind::Speed:
    speed = request.speed;
    pace->SetSpeed((speed == Speed::Unpaced) ? sim::WallClock::AS_FAST_AS_POSSIBLE
                                             : ((speed == Speed::TenTimes) ? 10.0 : 1.0));
    break;
  }
}

/* The pacer's poll: publishes what happened, then waits up to timeoutNs for the pages' requests and
 * applies them. */
void Poll(void *, long long timeoutNs)
{
  taps.Publish();
  ShowBoard();
  EndIfSignalled();
  pollfd fds{link->WakeFd(), POLLIN, 0};
  const timespec timeout{static_cast<time_t>(timeoutNs / NS_PER_SECOND),
                         static_cast<long>(timeoutNs % NS_PER_SECOND)};
  (void)ppoll(&fds, 1U, (timeoutNs < 0) ? nullptr : &timeout, nullptr);
  for (Request &request : link->Take()) {
    Handle(request);
  }
  ShowBoard();
}

void Observe()
{
  if (each != nullptr) {
    each();
  }
  EndIfSignalled();
}

/* The events a variable of --vcd's dump follows. */
Signal DumpSignal(const outside::vcd::Variable &variable)
{
  switch (variable.source) {
  case outside::vcd::Source::Tx:
    return Signal::Tx;
  case outside::vcd::Source::Rx:
    return Signal::Rx;
  case outside::vcd::Source::Pin:
  case outside::vcd::Source::Compare:
    break;
  }
  return static_cast<Signal>(static_cast<unsigned>(Signal::Red) + variable.channel);
}

bool ParsePort(const std::string &text, uint16_t &port)
{
  if (text.empty() || (text.size() > 5U) ||
      !std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0') && (c <= '9'); })) {
    return false;
  }
  const unsigned long value = std::stoul(text);
  if (value > 65535U) {
    return false;
  }
  port = static_cast<uint16_t>(value);
  return true;
}

} // namespace

bool ParseListen(const std::string &text, std::string &address, uint16_t &port)
{
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    address = "127.0.0.1";
    return ParsePort(text, port);
  }
  std::string host = text.substr(0U, colon);
  if ((host.size() >= 2U) && (host.front() == '[') && (host.back() == ']')) {
    host = host.substr(1U, host.size() - 2U);
  } else if (host.find(':') != std::string::npos) {
    return false; /* an IPv6 address is written in brackets */
  }
  if (host.empty()) {
    return false;
  }
  address = host;
  return ParsePort(text.substr(colon + 1U), port);
}

int StartWebConsole(sim::Board &board, const std::string &listen, double factor, void (*everyObservation)())
{
  std::string address;
  uint16_t port = 0U;
  if (!ParseListen(listen, address, port)) {
    fprintf(stderr, "corvane-sim: --web '%s': expected [ADDR:]PORT, for example 8338 or 0.0.0.0:8338\n",
            listen.c_str());
    return 2;
  }
  static Link theLink;
  link = &theLink;
  speed = (factor == sim::WallClock::AS_FAST_AS_POSSIBLE)
              ? Speed::Unpaced
              : ((factor == 10.0) ? Speed::TenTimes : Speed::RealTime);
  /* A page may connect before the board's first pass: it is shown the starting speed. */
  link->Show(0U, false, speed, 0U);
  BoardFacts facts{sim::CORE_HZ,
                   sim::PWM_PERIOD_CYCLES,
                   sim::PWM_PERIOD_COUNTS,
                   sim::CHAR_CYCLES / 10U,
                   outside::vcd::TIMESCALE,
                   outside::vcd::SCOPE,
                   {}};
  for (const outside::vcd::Variable &variable : outside::vcd::VARIABLES) {
    facts.dump.push_back({variable.name, std::string(1U, variable.id), variable.width, DumpSignal(variable),
                          outside::vcd::Declaration(variable)});
  }
  StartFailure failure;
  server = Server::Start(address, port, CORVANE_WEB_PAGE_DIR, facts, *link, failure);
  if (server == nullptr) {
    fprintf(stderr, "corvane-sim: --web: %s\n", failure.reason.c_str());
    return (failure.kind == StartFailure::Kind::NotAnAddress) ? 2 : 1;
  }
  if (!server->Loopback()) {
    fprintf(stderr,
            "corvane-sim: warning: the page listens on %s, not on a loopback address: anyone who can reach "
            "it can type into the board\n",
            server->Url().c_str());
  }
  fprintf(stderr, "corvane-sim: the board's page is at %s (Ctrl-C ends)\n", server->Url().c_str());

  theBoard = &board;
  each = everyObservation;
  taps.Attach(&board, server.get());
  theBoard->AddListener(&taps);
  pace = std::make_unique<sim::WallClock>(board, Poll, nullptr);
  pace->SetSpeed(factor);
  return 0;
}

} // namespace web
