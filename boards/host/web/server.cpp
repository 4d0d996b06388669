/* The web server on Boost.Beast: one I/O thread runs every connection, so the sessions, the history
 * and the broadcast need no locks; the board side reaches it only through asio::post. */
#include "server.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

namespace web {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

using Clock = std::chrono::steady_clock;

constexpr size_t HISTORY_BYTES = size_t{2} << 20; /* the events messages a page that joins late is sent */
constexpr size_t EVENTS_PER_MESSAGE = 4096U;
constexpr size_t MAX_QUEUED_BYTES = size_t{8} << 20;   /* a page this far behind is dropped */
constexpr auto STALL_LIMIT = std::chrono::seconds(10); /* ... and one whose queue has not drained this long */
constexpr size_t MAX_HEADER_BYTES = 8192U;
constexpr size_t MAX_CONNECTIONS = 256U;
constexpr size_t MAX_PER_ADDRESS = 64U;
constexpr size_t MAX_REQUESTS_PER_ADDRESS = 32U; /* connections of one address not (yet) a page's socket */
constexpr size_t MAX_REFUSING = 256U;      /* 503 answers on their way; beyond, a connection is closed */
constexpr int SOCKET_BUFFER_BYTES = 16384; /* a page's kernel buffers each way */
constexpr auto REQUEST_DEADLINE = std::chrono::seconds(5);
constexpr auto RESPONSE_DEADLINE = std::chrono::seconds(30);
/* How long a closing connection still reads what comes, so that its answer is not lost to a reset. */
constexpr auto LINGER = std::chrono::seconds(1);
constexpr auto BATCH_PERIOD = std::chrono::milliseconds(40);
constexpr auto STATE_PERIOD = std::chrono::milliseconds(100);
constexpr size_t RATE_SAMPLES = 10U;                 /* the real-time factor over the last second */
constexpr size_t PWM_SIGNALS = 6U;                   /* Red to BlueStart: the LED channels' state */
constexpr size_t TRIM_AFTER_BYTES = size_t{1} << 20; /* a page gone with this much queued: trim the heap */

void Log(const std::string &peer, const std::string &what)
{
  fprintf(stderr, "corvane-sim: web: %s: %s\n", peer.c_str(), what.c_str());
}

std::string EndpointText(const tcp::endpoint &endpoint)
{
  const asio::ip::address address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  });
  return text;
}

/* Why a connection failed, for the log. */
std::string Failure(const beast::error_code &error)
{
  const bool vanished = (error == asio::error::eof) || (error == asio::error::connection_reset) ||
                        (error == asio::error::broken_pipe) || (error == asio::error::not_connected) ||
                        (error == beast::error::timeout);
  return vanished ? "dropped: the connection ended without a close (" + error.message() + ")"
                  : "dropped: " + error.message();
}

const char *SpeedName(Speed speed)
{
  switch (speed) {
  case Speed::TenTimes:
    return "10";
  case Speed::Unpaced:
    return "max";
  case Speed::RealTime:
    break;
  }
  return "1";
}

std::optional<Speed> SpeedNamed(const std::string &name)
{
  for (Speed speed : {Speed::RealTime, Speed::TenTimes, Speed::Unpaced}) {
    if (name == SpeedName(speed)) {
      return speed;
    }
  }
  return std::nullopt;
}

/* The validator of a file's content: a page reloaded asks for it again with If-None-Match. */
std::string EntityTag(const std::string &content)
{
  char tag[24];
  (void)snprintf(tag, sizeof tag, "\"%016zx\"", std::hash<std::string>{}(content));
  return tag;
}

struct Asset {
  const char *target;
  const char *file;
  const char *type;
};

/* Everything the server serves: the page and its bundle, nothing else whatever the URL. */
const Asset ASSETS[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/app.css", "app.css", "text/css; charset=utf-8"},
};

class WsSession;

/* What one address holds: its connections, and those of them still HTTP requests. */
struct AddressUse {
  size_t connections = 0U;
  size_t requests = 0U;
};

/* An events message sent to the pages and kept in the history, with the last event of each LED
 * channel signal it carries (what a page that joins after it left the history still needs). */
struct Chunk {
  std::shared_ptr<const std::string> text;
  std::vector<Event> lastPwm;
  uint64_t lastAt; /* the time of its last event */
};

} // namespace

const char *SignalName(Signal signal)
{
  switch (signal) {
  case Signal::Tx:
    return "tx";
  case Signal::Rx:
    return "rx";
  case Signal::Red:
    return "red";
  case Signal::Green:
    return "green";
  case Signal::Blue:
    return "blue";
  case Signal::RedStart:
    return "redStart";
  case Signal::GreenStart:
    return "greenStart";
  case Signal::BlueStart:
    break;
  }
  return "blueStart";
}

struct Server::Impl {
  /* First: the sessions the I/O context still holds count down at its end. */
  std::map<asio::ip::address, AddressUse> addresses;
  size_t connections = 0U;
  size_t refusing = 0U;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer stateTimer{io};
  asio::steady_timer batchTimer{io};
  std::thread thread;
  BoardPort &board;
  BoardFacts facts;
  struct File {
    std::string type;
    std::string content;
    std::string tag;
  };
  std::map<std::string, File> files; /* by target */
  std::set<std::shared_ptr<WsSession>> sessions;
  std::set<std::shared_ptr<WsSession>> held; /* sessions not read until the board's input drains */
  std::vector<Event> batch;                  /* published since the last events message */
  std::deque<Chunk> history;
  size_t historyBytes = 0U;
  uint64_t historySince = 0U; /* the history holds every event after this time (the hello's "since") */
  std::array<std::optional<Event>, PWM_SIGNALS> baseline; /* the LED channels before the history */
  std::deque<std::pair<Clock::time_point, uint64_t>> rateSamples;
  double rate = 0.0;
  bool stopped = false;

  Impl(BoardPort &port, BoardFacts boardFacts) : board(port), facts(std::move(boardFacts)) {}

  void Accept();
  void TickState();
  void TickBatch();
  void Flush();
  void Keep(Chunk chunk);
  void Join(const std::shared_ptr<WsSession> &session);
  void Leave(const std::shared_ptr<WsSession> &session);
  void Broadcast(const std::shared_ptr<const std::string> &text) const;
  void Broadcast(const Json &message) const
  {
    Broadcast(std::make_shared<const std::string>(message.dump()));
  }
  void Append(std::vector<Event> events);
  bool Handle(const std::shared_ptr<WsSession> &session, const std::string &text);
  Json StateMessage();
};

namespace {

template <typename Iterator> Json EventsMessage(Iterator begin, Iterator end)
{
  Json events = Json::array();
  for (Iterator it = begin; it != end; ++it) {
    events.push_back(Json::array({static_cast<unsigned>(it->signal), it->at, it->value}));
  }
  return Json{{"type", "events"}, {"events", std::move(events)}};
}

size_t PwmSlot(Signal signal)
{
  return static_cast<size_t>(signal) - static_cast<size_t>(Signal::Red);
}

bool IsPwm(Signal signal)
{
  return signal >= Signal::Red;
}

/* Counts a connection against its address for as long as it lives. */
class AddressShare {
public:
  AddressShare(Server::Impl &server, asio::ip::address address, bool request)
      : server_(server), address_(std::move(address)), request_(request)
  {
    AddressUse &use = server_.addresses[address_];
    ++use.connections;
    use.requests += request_ ? 1U : 0U;
    ++server_.connections;
  }
  ~AddressShare()
  {
    --server_.connections;
    const auto it = server_.addresses.find(address_);
    --it->second.connections;
    it->second.requests -= request_ ? 1U : 0U;
    if (it->second.connections == 0U) {
      server_.addresses.erase(it);
    }
  }
  AddressShare(const AddressShare &) = delete;
  AddressShare &operator=(const AddressShare &) = delete;

private:
  Server::Impl &server_;
  asio::ip::address address_;
  bool request_;
};

asio::ip::address RemoteAddress(const tcp::socket &socket)
{
  beast::error_code error;
  const tcp::endpoint remote = socket.remote_endpoint(error);
  return error ? asio::ip::address() : remote.address();
}

/* The sessions are asynchronous loops: each completion handler starts the next operation, which
 * returns at once, so the calls that look recursive never nest. */
// NOLINTBEGIN(misc-no-recursion)

/* One page's WebSocket: reads its requests, writes what is broadcast, in order. */
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
  WsSession(tcp::socket socket, Server::Impl &server, std::string peer)
      : share_(server, RemoteAddress(socket), false), ws_(std::move(socket)), server_(server),
        peer_(std::move(peer))
  {
  }
  ~WsSession()
  {
    const bool large = queuedBytes_ >= TRIM_AFTER_BYTES;
    queue_.clear();
    if (large) {
      (void)malloc_trim(0U); /* what it held was freed in small pieces: return them to the system */
    }
  }
  WsSession(const WsSession &) = delete;
  WsSession &operator=(const WsSession &) = delete;

  void Start(http::request<http::string_body> request)
  {
    /* Small kernel buffers: input that is held waits in the page, and what the page does not read
     * waits in the queue, where it is counted. */
    beast::error_code ignored;
    tcp::socket &socket = beast::get_lowest_layer(ws_).socket();
    socket.set_option(asio::socket_base::receive_buffer_size(SOCKET_BUFFER_BYTES), ignored);
    socket.set_option(asio::socket_base::send_buffer_size(SOCKET_BUFFER_BYTES), ignored);
    request_ = std::move(request);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(MAX_MESSAGE_BYTES);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type &response) { response.set(http::field::server, "corvane-sim"); }));
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code error) {
      if (error) {
        self->Drop("dropped in the handshake: " + error.message());
        return;
      }
      self->server_.Join(self);
      self->Read();
    });
  }

  void Send(std::shared_ptr<const std::string> message)
  {
    if (closed_) {
      return;
    }
    queuedBytes_ += message->size();
    if (queuedBytes_ > MAX_QUEUED_BYTES) {
      Drop("dropped: more than " + std::to_string(MAX_QUEUED_BYTES >> 20) + " MB wait for it");
      return;
    }
    queue_.push_back(std::move(message));
    if (queue_.size() == 1U) {
      busySince_ = Clock::now();
      Write();
    }
  }

  /* Drops the page when its queue has not drained for STALL_LIMIT. */
  void CheckDrained(Clock::time_point now)
  {
    if (!queue_.empty() && (now - busySince_ > STALL_LIMIT)) {
      Drop("dropped: its queue has not drained for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(STALL_LIMIT).count()) + " s");
    }
  }

  /* Reads the page's next message again, after its input was held. */
  void Resume()
  {
    if (!closed_) {
      Read();
    }
  }

  /* Ends the session at once: the socket closes, pending operations end with an error. */
  void Drop(const std::string &why)
  {
    if (closed_) {
      return;
    }
    Log(peer_, why);
    Close();
  }

  void Close()
  {
    if (closed_) {
      return;
    }
    closed_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    server_.Leave(shared_from_this());
  }

  const std::string &Peer() const { return peer_; }

private:
  void Read()
  {
    ws_.async_read(buffer_,
                   [self = shared_from_this()](beast::error_code error, size_t) { self->OnRead(error); });
  }

  void OnRead(beast::error_code error)
  {
    if (closed_) {
      return;
    }
    if (error == websocket::error::closed) {
      closed_ = true;
      server_.Leave(shared_from_this());
      return;
    }
    if (error == websocket::error::message_too_big) {
      Drop("dropped: a message over " + std::to_string(MAX_MESSAGE_BYTES) + " bytes");
      return;
    }
    if (error) {
      Drop(Failure(error));
      return;
    }
    if (!ws_.got_text()) {
      Reject("dropped: a binary message");
      return;
    }
    const std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (server_.Handle(shared_from_this(), text)) {
      Read();
    }
  }

  void Write()
  {
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()),
                    [self = shared_from_this()](beast::error_code error, size_t) {
                      if (self->closed_) {
                        return;
                      }
                      if (error) {
                        self->Drop(Failure(error));
                        return;
                      }
                      self->queuedBytes_ -= self->queue_.front()->size();
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) {
                        self->Write();
                      }
                    });
  }

public:
  /* A protocol fault of the client: it is told why (close code 1008) and dropped. */
  void Reject(const std::string &why)
  {
    if (closed_) {
      return;
    }
    Log(peer_, why);
    closed_ = true;
    server_.Leave(shared_from_this());
    ws_.async_close(websocket::close_reason(websocket::close_code::policy_error),
                    [self = shared_from_this()](beast::error_code) {
                      beast::error_code ignored;
                      beast::get_lowest_layer(self->ws_).socket().close(ignored);
                    });
  }

  bool Closed() const { return closed_; }

private:
  AddressShare share_;
  websocket::stream<beast::tcp_stream> ws_;
  http::request<http::string_body> request_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_; /* shared with the other pages and the history */
  size_t queuedBytes_ = 0U;
  Clock::time_point busySince_; /* when the queue last stopped being empty */
  bool closed_ = false;
  Server::Impl &server_;
  std::string peer_;
};

/* One HTTP connection: serves the page's files, or hands an accepted upgrade to a WsSession. A
 * connection refused for want of room is answered 503 and closed. */
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
  HttpSession(tcp::socket socket, Server::Impl &server, bool refuse)
      : refusing_(refuse), stream_(std::move(socket)), server_(server)
  {
    beast::error_code error;
    const tcp::endpoint remote = stream_.socket().remote_endpoint(error);
    peer_ = error ? std::string("a client") : EndpointText(remote);
    if (refusing_) {
      ++server_.refusing;
    } else {
      address_.emplace(server_, RemoteAddress(stream_.socket()), true);
    }
    const tcp::endpoint local = stream_.socket().local_endpoint(error);
    if (!error) {
      /* The only Host a request may name: the address it reached. */
      hosts_.push_back(Lower(EndpointText(local)));
      if (local.address().is_loopback()) {
        hosts_.push_back("localhost:" + std::to_string(local.port()));
      }
    }
  }
  ~HttpSession()
  {
    if (refusing_) {
      --server_.refusing;
    }
  }
  HttpSession(const HttpSession &) = delete;
  HttpSession &operator=(const HttpSession &) = delete;

  void Start()
  {
    if (refusing_) {
      auto response = Response(http::status::service_unavailable, "text/plain",
                               "Busy: too many connections, try again in a second\n");
      response->set(http::field::retry_after, "1");
      Write(response, false);
      return;
    }
    Read();
  }

private:
  void Read()
  {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(MAX_HEADER_BYTES));
    parser_->body_limit(MAX_MESSAGE_BYTES);
    /* One deadline for the whole request, set once: a trickle of bytes does not move it. */
    stream_.expires_after(REQUEST_DEADLINE);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) { self->OnRead(error); });
  }

  void OnRead(beast::error_code error)
  {
    if ((error == http::error::end_of_stream) || ((error == beast::error::timeout) && !parser_->got_some())) {
      Close(); /* the client is done, or a kept-alive connection idled */
      return;
    }
    if (error) {
      Log(peer_, "dropped: " + error.message());
      const bool malformed =
          (&error.category() == &http::make_error_code(http::error::bad_method).category()) &&
          (error != http::error::partial_message);
      if (malformed) {
        Respond(http::status::bad_request, "Bad request\n", false);
      } else {
        Close();
      }
      return;
    }
    http::request<http::string_body> request = parser_->release();
    if (request.count(http::field::host) != 1U) {
      Log(peer_,
          "refused: a request with " + std::to_string(request.count(http::field::host)) + " Host headers");
      Respond(http::status::bad_request, "Bad request: a request names its Host once\n", false);
      return;
    }
    const std::string host = Lower(std::string(request[http::field::host]));
    if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
      Log(peer_,
          "refused: Host '" + std::string(request[http::field::host]) + "' is not this server's address");
      Respond(http::status::forbidden, "Forbidden: this server is reached by its own address\n", false);
      return;
    }
    if (websocket::is_upgrade(request)) {
      Upgrade(std::move(request), host);
      return;
    }
    Serve(request);
  }

  void Upgrade(http::request<http::string_body> request, const std::string &host)
  {
    const std::string origin(request[http::field::origin]);
    if (Lower(origin) != "http://" + host) {
      Log(peer_, "refused: WebSocket from origin '" + origin + "'");
      Respond(http::status::forbidden, "Forbidden: only the board's own page may connect\n", false);
      return;
    }
    if (request.target() != "/ws") {
      Respond(http::status::not_found, "Not found\n", false);
      return;
    }
    stream_.expires_never();
    std::make_shared<WsSession>(stream_.release_socket(), server_, peer_)->Start(std::move(request));
  }

  void Serve(const http::request<http::string_body> &request)
  {
    const bool keepAlive = request.keep_alive();
    if (request.method() != http::verb::get) {
      auto response = Response(http::status::method_not_allowed, "text/plain", "Method not allowed\n");
      response->set(http::field::allow, "GET");
      Write(response, keepAlive);
      return;
    }
    std::string target(request.target());
    const size_t query = target.find('?');
    if (query != std::string::npos) {
      target.resize(query);
    }
    const auto file = server_.files.find(target);
    if (file == server_.files.end()) {
      Respond(http::status::not_found, "Not found\n", keepAlive);
      return;
    }
    const Server::Impl::File &found = file->second;
    if (request[http::field::if_none_match] == found.tag) {
      Write(Response(http::status::not_modified, found.type, "", found.tag), keepAlive);
      return;
    }
    Write(Response(http::status::ok, found.type, found.content, found.tag), keepAlive);
  }

  using ResponsePtr = std::shared_ptr<http::response<http::string_body>>;

  /* With `tag`, the page's own file: the browser keeps it and asks whether it changed before each
   * use; anything else is not kept. */
  static ResponsePtr Response(http::status status, const std::string &type, std::string body,
                              const std::string &tag = "")
  {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::server, "corvane-sim");
    response->set(http::field::content_type, type);
    if (tag.empty()) {
      response->set(http::field::cache_control, "no-store");
    } else {
      response->set(http::field::cache_control, "no-cache");
      response->set(http::field::etag, tag);
    }
    response->set("X-Content-Type-Options", "nosniff");
    response->set("X-Frame-Options", "DENY");
    response->set("Content-Security-Policy",
                  "default-src 'self'; connect-src 'self'; img-src 'self' data: blob:; "
                  "style-src 'self' 'unsafe-inline'; frame-ancestors 'none'");
    response->body() = std::move(body);
    return response;
  }

  /* A plain-text answer. */
  void Respond(http::status status, std::string body, bool keepAlive)
  {
    Write(Response(status, "text/plain", std::move(body)), keepAlive);
  }

  void Write(const ResponsePtr &response, bool keepAlive)
  {
    response->keep_alive(keepAlive);
    response->prepare_payload();
    stream_.expires_after(RESPONSE_DEADLINE);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keepAlive](beast::error_code error, size_t) {
                        if (error) {
                          Log(self->peer_, Failure(error));
                          self->stream_.close();
                        } else if (keepAlive) {
                          self->Read();
                        } else {
                          self->Close();
                        }
                      });
  }

  /* Closes after the answer: sends the end, then reads (and ignores) what the client still sends for
   * a moment, so that its answer is not lost to a reset. */
  void Close()
  {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(LINGER);
    Drain();
  }

  void Drain()
  {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code error, size_t) {
                              if (error) {
                                self->stream_.close();
                              } else {
                                self->Drain();
                              }
                            });
  }

  bool refusing_;
  std::optional<AddressShare> address_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::array<char, 512> drain_{};
  Server::Impl &server_;
  std::string peer_;
  std::vector<std::string> hosts_;
};

// NOLINTEND(misc-no-recursion)

} // namespace

void Server::Impl::Accept() // NOLINT(misc-no-recursion): an asynchronous loop, as the sessions'
{
  acceptor.async_accept(io, [this](beast::error_code error, tcp::socket socket) {
    if (stopped) {
      return;
    }
    if (error) {
      Log("listener", error.message());
    } else {
      const auto use = addresses.find(RemoteAddress(socket));
      const bool room = (connections < MAX_CONNECTIONS) &&
                        ((use == addresses.end()) || ((use->second.connections < MAX_PER_ADDRESS) &&
                                                      (use->second.requests < MAX_REQUESTS_PER_ADDRESS)));
      if (room) {
        std::make_shared<HttpSession>(std::move(socket), *this, false)->Start();
      } else if (refusing < MAX_REFUSING) {
        std::make_shared<HttpSession>(std::move(socket), *this, true)->Start();
      } else {
        Log("listener", "closed a connection: too many clients");
      }
    }
    Accept();
  });
}

Json Server::Impl::StateMessage()
{
  const BoardState state = board.State();
  const auto wall = Clock::now();
  if (!rateSamples.empty() && (state.now < rateSamples.back().second)) {
    rateSamples.clear(); /* the board was powered up again */
  }
  rateSamples.emplace_back(wall, state.now);
  if (rateSamples.size() > RATE_SAMPLES) {
    rateSamples.pop_front();
  }
  const double seconds = std::chrono::duration<double>(wall - rateSamples.front().first).count();
  if (seconds > 0.0) {
    rate = static_cast<double>(state.now - rateSamples.front().second) / static_cast<double>(facts.coreHz) /
           seconds;
  }
  return Json{{"type", "state"},
              {"now", state.now},
              {"paused", state.paused},
              {"speed", SpeedName(state.speed)},
              {"rate", rate},
              {"inputBacklog", state.inputBacklog},
              {"inputHeld", state.inputBacklog >= INPUT_HOLD_BYTES}};
}

void Server::Impl::TickState() // NOLINT(misc-no-recursion): an asynchronous loop, as the sessions'
{
  stateTimer.expires_after(STATE_PERIOD);
  stateTimer.async_wait([this](beast::error_code error) {
    if (error || stopped) {
      return;
    }
    const Json message = StateMessage();
    if (!sessions.empty()) {
      Broadcast(message);
    }
    TickState();
  });
}

void Server::Impl::TickBatch() // NOLINT(misc-no-recursion): an asynchronous loop, as the sessions'
{
  batchTimer.expires_after(BATCH_PERIOD);
  batchTimer.async_wait([this](beast::error_code error) {
    if (error || stopped) {
      return;
    }
    Flush();
    const auto now = Clock::now();
    const std::vector<std::shared_ptr<WsSession>> all(sessions.begin(), sessions.end());
    for (const auto &session : all) {
      session->CheckDrained(now);
    }
    if (!held.empty() && (board.State().inputBacklog < INPUT_HOLD_BYTES)) {
      const std::set<std::shared_ptr<WsSession>> resumed = std::move(held);
      held.clear();
      for (const auto &session : resumed) {
        session->Resume();
      }
    }
    TickBatch();
  });
}

/* Sends what was published since the last batch to every page, and keeps it in the history. */
void Server::Impl::Flush()
{
  for (size_t i = 0U; i < batch.size(); i += EVENTS_PER_MESSAGE) {
    const auto begin = batch.cbegin() + static_cast<std::ptrdiff_t>(i);
    const auto end =
        batch.cbegin() + static_cast<std::ptrdiff_t>(std::min(batch.size(), i + EVENTS_PER_MESSAGE));
    Chunk chunk{std::make_shared<const std::string>(EventsMessage(begin, end).dump()), {}, (end - 1)->at};
    for (auto it = begin; it != end; ++it) {
      if (IsPwm(it->signal)) {
        const auto same = std::find_if(chunk.lastPwm.begin(), chunk.lastPwm.end(),
                                       [&](const Event &kept) { return kept.signal == it->signal; });
        if (same == chunk.lastPwm.end()) {
          chunk.lastPwm.push_back(*it);
        } else {
          *same = *it;
        }
      }
    }
    Broadcast(chunk.text);
    Keep(std::move(chunk));
  }
  if (batch.capacity() > EVENTS_PER_MESSAGE) {
    std::vector<Event>().swap(batch); /* a burst's room goes back */
  } else {
    batch.clear();
  }
}

/* Adds a message to the history; what falls out of it leaves its LED channels' state behind. */
void Server::Impl::Keep(Chunk chunk)
{
  historyBytes += chunk.text->size();
  history.push_back(std::move(chunk));
  while ((historyBytes > HISTORY_BYTES) && (history.size() > 1U)) {
    const Chunk &gone = history.front();
    for (const Event &event : gone.lastPwm) {
      baseline[PwmSlot(event.signal)] = event;
    }
    historyBytes -= gone.text->size();
    historySince = gone.lastAt;
    history.pop_front();
  }
}

void Server::Impl::Join(const std::shared_ptr<WsSession> &session)
{
  sessions.insert(session);
  Json signals = Json::object();
  for (unsigned i = 0U; i < SIGNALS; ++i) {
    signals[SignalName(static_cast<Signal>(i))] = i;
  }
  Json variables = Json::array();
  for (const DumpVariable &variable : facts.dump) {
    variables.push_back({{"name", variable.name},
                         {"id", variable.id},
                         {"width", variable.width},
                         {"signal", SignalName(variable.signal)},
                         {"declaration", variable.declaration}});
  }
  const Json hello{{"type", "hello"},
                   {"board",
                    {{"coreHz", facts.coreHz},
                     {"pwmPeriodCycles", facts.pwmPeriodCycles},
                     {"pwmPeriodCounts", facts.pwmPeriodCounts},
                     {"bitCycles", facts.bitCycles},
                     {"since", historySince},
                     {"signals", std::move(signals)},
                     {"dump",
                      {{"timescale", facts.dumpTimescale},
                       {"scope", facts.dumpScope},
                       {"variables", std::move(variables)}}}}}};
  session->Send(std::make_shared<const std::string>(hello.dump()));
  std::vector<Event> before;
  for (const std::optional<Event> &event : baseline) {
    if (event) {
      before.push_back(*event);
    }
  }
  if (!before.empty()) {
    std::sort(before.begin(), before.end(), [](const Event &a, const Event &b) { return a.at < b.at; });
    session->Send(std::make_shared<const std::string>(EventsMessage(before.cbegin(), before.cend()).dump()));
  }
  for (const Chunk &chunk : history) {
    session->Send(chunk.text);
  }
  session->Send(std::make_shared<const std::string>(StateMessage().dump()));
}

void Server::Impl::Leave(const std::shared_ptr<WsSession> &session)
{
  sessions.erase(session);
  held.erase(session);
}

void Server::Impl::Broadcast(const std::shared_ptr<const std::string> &text) const
{
  /* A session dropped on the way leaves the set: iterate over a copy. */
  const std::vector<std::shared_ptr<WsSession>> all(sessions.begin(), sessions.end());
  for (const auto &session : all) {
    session->Send(text);
  }
}

void Server::Impl::Append(std::vector<Event> events)
{
  batch.insert(batch.end(), events.begin(), events.end());
}

bool Server::Impl::Handle(const std::shared_ptr<WsSession> &session, const std::string &text)
{
  const Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("type") ||
      !message["type"].is_string()) {
    session->Reject("dropped: a malformed message");
    return false;
  }
  const std::string type = message["type"].get<std::string>();
  if ((type == "input") && message.contains("data") && message["data"].is_string()) {
    board.Type(message["data"].get<std::string>());
    if (board.State().inputBacklog >= INPUT_HOLD_BYTES) {
      held.insert(session); /* read again once the board has taken most of it */
      return false;
    }
    return true;
  }
  if (type == "reset") {
    board.Reset();
  } else if (type == "pause") {
    board.Pause(true);
  } else if (type == "resume") {
    board.Pause(false);
  } else if ((type == "speed") && message.contains("value") && message["value"].is_string() &&
             SpeedNamed(message["value"].get<std::string>())) {
    board.SetSpeed(*SpeedNamed(message["value"].get<std::string>()));
  } else {
    session->Reject("dropped: a message of unknown meaning");
    return false;
  }
  /* Every page shows the change at once, not only at the next state message. */
  Broadcast(StateMessage());
  return !session->Closed();
}

std::unique_ptr<Server> Server::Start(const std::string &address, uint16_t port, const std::string &pageDir,
                                      const BoardFacts &facts, BoardPort &board, StartFailure &failure)
{
  auto impl = std::make_unique<Impl>(board, facts);
  for (const Asset &asset : ASSETS) {
    std::ifstream file(pageDir + "/" + asset.file, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    if (!file || content.str().empty()) {
      failure = {StartFailure::Kind::Unavailable, "the page's files are not built (" + pageDir + "/" +
                                                      asset.file + " is missing): make web builds them"};
      return nullptr;
    }
    impl->files[asset.target] = {asset.type, content.str(), EntityTag(content.str())};
  }
  beast::error_code code;
  const std::string host = (address == "localhost") ? "127.0.0.1" : address;
  const asio::ip::address ip = asio::ip::make_address(host, code);
  if (code) {
    failure = {StartFailure::Kind::NotAnAddress, "'" + address + "' is not an IP address"};
    return nullptr;
  }
  const tcp::endpoint endpoint(ip, port);
  impl->acceptor.open(endpoint.protocol(), code);
  if (!code) {
    impl->acceptor.set_option(asio::socket_base::reuse_address(true), code);
  }
  if (!code) {
    impl->acceptor.bind(endpoint, code);
  }
  if (!code) {
    impl->acceptor.listen(asio::socket_base::max_listen_connections, code);
  }
  if (code) {
    failure = {StartFailure::Kind::Unavailable,
               "cannot listen on " + EndpointText(endpoint) + ": " + code.message()};
    return nullptr;
  }
  impl->Accept();
  impl->TickState();
  impl->TickBatch();
  /* The board's thread takes the signals that end the run. */
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  Impl *const running = impl.get();
  impl->thread = std::thread([running] { running->io.run(); });
  (void)pthread_setname_np(impl->thread.native_handle(), "corvane-web");
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server()
{
  Stop();
}

std::string Server::Url() const
{
  beast::error_code error;
  const tcp::endpoint local = impl_->acceptor.local_endpoint(error);
  return "http://" + EndpointText(local) + "/";
}

bool Server::Loopback() const
{
  beast::error_code error;
  return impl_->acceptor.local_endpoint(error).address().is_loopback();
}

void Server::Publish(std::vector<Event> events)
{
  asio::post(impl_->io,
             [impl = impl_.get(), events = std::move(events)]() mutable { impl->Append(std::move(events)); });
}

void Server::Restarted()
{
  asio::post(impl_->io, [impl = impl_.get()] {
    impl->Flush(); /* the last of the power-up before reaches the pages, then goes */
    impl->history.clear();
    impl->historyBytes = 0U;
    impl->historySince = 0U;
    impl->baseline = {};
    impl->rateSamples.clear();
    impl->Broadcast(Json{{"type", "reset"}});
  });
}

void Server::Stop()
{
  if (!impl_->thread.joinable()) {
    return;
  }
  asio::post(impl_->io, [impl = impl_.get()] {
    impl->stopped = true;
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->stateTimer.cancel();
    impl->batchTimer.cancel();
    const std::vector<std::shared_ptr<WsSession>> all(impl->sessions.begin(), impl->sessions.end());
    for (const auto &session : all) {
      session->Close();
    }
    impl->io.stop();
  });
  impl_->thread.join();
}

} // namespace web
