/* The web server on Boost.Beast: one I/O thread runs every connection, so the sessions, the history
 * and the broadcast need no locks; the board side reaches it only through asio::post. */
#include "server.h"

#include <signal.h>
#include <stdio.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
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

constexpr size_t HISTORY_EVENTS = size_t{1} << 18; /* what a page that joins late is shown */
constexpr size_t EVENTS_PER_MESSAGE = 4096U;
constexpr size_t MAX_QUEUED_BYTES = size_t{32} << 20; /* a client this far behind is dropped */
constexpr size_t MAX_HEADER_BYTES = 8192U;
constexpr size_t MAX_CONNECTIONS = 128U;
constexpr auto REQUEST_TIMEOUT = std::chrono::seconds(30);
constexpr auto STATE_PERIOD = std::chrono::milliseconds(100);
constexpr size_t RATE_SAMPLES = 10U; /* the real-time factor over the last second */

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
  size_t connections = 0U; /* first: the sessions the I/O context still holds count down at its end */
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer stateTimer{io};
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
  std::deque<Event> history;
  std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> rateSamples;
  double rate = 0.0;
  bool stopped = false;

  Impl(BoardPort &port, BoardFacts boardFacts) : board(port), facts(std::move(boardFacts)) {}

  void Accept();
  void TickState();
  void Join(const std::shared_ptr<WsSession> &session);
  void Leave(const std::shared_ptr<WsSession> &session);
  void Broadcast(const Json &message) const;
  void Append(std::vector<Event> events);
  void Handle(const std::shared_ptr<WsSession> &session, const std::string &text);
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

/* The sessions are asynchronous loops: each completion handler starts the next operation, which
 * returns at once, so the calls that look recursive never nest. */
// NOLINTBEGIN(misc-no-recursion)

/* One page's WebSocket: reads its requests, writes what is broadcast, in order. */
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
  WsSession(tcp::socket socket, Server::Impl &server, std::string peer)
      : ws_(std::move(socket)), server_(server), peer_(std::move(peer))
  {
  }

  void Start(http::request<http::string_body> request)
  {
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
      Drop("dropped: it reads too slowly");
      return;
    }
    queue_.push_back(std::move(message));
    if (queue_.size() == 1U) {
      Write();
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
    server_.Handle(shared_from_this(), text);
    if (!closed_) {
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

private:
  websocket::stream<beast::tcp_stream> ws_;
  http::request<http::string_body> request_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  size_t queuedBytes_ = 0U;
  bool closed_ = false;
  Server::Impl &server_;
  std::string peer_;
};

/* One HTTP connection: serves the page's files, or hands an accepted upgrade to a WsSession. */
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
  HttpSession(tcp::socket socket, Server::Impl &server) : stream_(std::move(socket)), server_(server)
  {
    beast::error_code error;
    const tcp::endpoint remote = stream_.socket().remote_endpoint(error);
    peer_ = error ? std::string("a client") : EndpointText(remote);
    const tcp::endpoint local = stream_.socket().local_endpoint(error);
    if (!error) {
      /* The only Host a request may name: the address it reached. */
      hosts_.push_back(Lower(EndpointText(local)));
      if (local.address().is_loopback()) {
        hosts_.push_back("localhost:" + std::to_string(local.port()));
      }
    }
    ++server_.connections;
  }
  ~HttpSession() { --server_.connections; }
  HttpSession(const HttpSession &) = delete;
  HttpSession &operator=(const HttpSession &) = delete;

  void Start() { Read(); }

private:
  void Read()
  {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(MAX_HEADER_BYTES));
    parser_->body_limit(MAX_MESSAGE_BYTES);
    stream_.expires_after(REQUEST_TIMEOUT);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) { self->OnRead(error); });
  }

  void OnRead(beast::error_code error)
  {
    if (error == http::error::end_of_stream) {
      Close();
      return;
    }
    if (error) {
      Log(peer_, "dropped: " + error.message());
      const bool malformed =
          (&error.category() == &http::make_error_code(http::error::bad_method).category()) &&
          (error != http::error::partial_message);
      if (malformed) {
        Respond(http::status::bad_request, "text/plain", "Bad request\n", false);
      } else {
        Close();
      }
      return;
    }
    http::request<http::string_body> request = parser_->release();
    const std::string host = Lower(std::string(request[http::field::host]));
    if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
      Log(peer_,
          "refused: Host '" + std::string(request[http::field::host]) + "' is not this server's address");
      Respond(http::status::forbidden, "text/plain", "Forbidden: this server is reached by its own address\n",
              false);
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
      Respond(http::status::forbidden, "text/plain", "Forbidden: only the board's own page may connect\n",
              false);
      return;
    }
    if (request.target() != "/ws") {
      Respond(http::status::not_found, "text/plain", "Not found\n", false);
      return;
    }
    stream_.expires_never();
    std::make_shared<WsSession>(stream_.release_socket(), server_, peer_)->Start(std::move(request));
  }

  void Serve(const http::request<http::string_body> &request)
  {
    const bool keepAlive = request.keep_alive();
    if (request.method() != http::verb::get) {
      Respond(http::status::method_not_allowed, "text/plain", "Method not allowed\n", keepAlive);
      return;
    }
    std::string target(request.target());
    const size_t query = target.find('?');
    if (query != std::string::npos) {
      target.resize(query);
    }
    const auto file = server_.files.find(target);
    if (file == server_.files.end()) {
      Respond(http::status::not_found, "text/plain", "Not found\n", keepAlive);
      return;
    }
    const Server::Impl::File &found = file->second;
    if (request[http::field::if_none_match] == found.tag) {
      Respond(http::status::not_modified, found.type, "", keepAlive, found.tag);
      return;
    }
    Respond(http::status::ok, found.type, found.content, keepAlive, found.tag);
  }

  /* With `tag`, the page's own file: the browser keeps it and asks whether it changed before each
   * use; anything else is not kept. */
  void Respond(http::status status, const std::string &type, std::string body, bool keepAlive,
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
    response->keep_alive(keepAlive);
    response->body() = std::move(body);
    response->prepare_payload();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keepAlive](beast::error_code error, size_t) {
                        if (error) {
                          Log(self->peer_, Failure(error));
                          self->Close();
                        } else if (keepAlive) {
                          self->Read();
                        } else {
                          self->Close();
                        }
                      });
  }

  void Close()
  {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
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
    } else if (connections + sessions.size() >= MAX_CONNECTIONS) {
      Log("listener", "refused a connection: too many clients");
    } else {
      std::make_shared<HttpSession>(std::move(socket), *this)->Start();
    }
    Accept();
  });
}

Json Server::Impl::StateMessage()
{
  const BoardState state = board.State();
  const auto wall = std::chrono::steady_clock::now();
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
              {"rate", rate}};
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
                     {"signals", std::move(signals)},
                     {"dump",
                      {{"timescale", facts.dumpTimescale},
                       {"scope", facts.dumpScope},
                       {"variables", std::move(variables)}}}}}};
  session->Send(std::make_shared<const std::string>(hello.dump()));
  for (size_t i = 0U; i < history.size(); i += EVENTS_PER_MESSAGE) {
    const auto begin = history.cbegin() + static_cast<std::ptrdiff_t>(i);
    const auto end =
        history.cbegin() + static_cast<std::ptrdiff_t>(std::min(history.size(), i + EVENTS_PER_MESSAGE));
    session->Send(std::make_shared<const std::string>(EventsMessage(begin, end).dump()));
  }
  session->Send(std::make_shared<const std::string>(StateMessage().dump()));
}

void Server::Impl::Leave(const std::shared_ptr<WsSession> &session)
{
  sessions.erase(session);
}

void Server::Impl::Broadcast(const Json &message) const
{
  const auto text = std::make_shared<const std::string>(message.dump());
  /* A session dropped on the way leaves the set: iterate over a copy. */
  const std::vector<std::shared_ptr<WsSession>> all(sessions.begin(), sessions.end());
  for (const auto &session : all) {
    session->Send(text);
  }
}

void Server::Impl::Append(std::vector<Event> events)
{
  for (size_t i = 0U; !sessions.empty() && (i < events.size()); i += EVENTS_PER_MESSAGE) {
    const auto begin = events.cbegin() + static_cast<std::ptrdiff_t>(i);
    const auto end =
        events.cbegin() + static_cast<std::ptrdiff_t>(std::min(events.size(), i + EVENTS_PER_MESSAGE));
    Broadcast(EventsMessage(begin, end));
  }
  history.insert(history.end(), events.begin(), events.end());
  while (history.size() > HISTORY_EVENTS) {
    history.pop_front();
  }
}

void Server::Impl::Handle(const std::shared_ptr<WsSession> &session, const std::string &text)
{
  const Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("type") ||
      !message["type"].is_string()) {
    session->Reject("dropped: a malformed message");
    return;
  }
  const std::string type = message["type"].get<std::string>();
  if ((type == "input") && message.contains("data") && message["data"].is_string()) {
    board.Type(message["data"].get<std::string>());
  } else if (type == "reset") {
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
    return;
  }
  /* Every page shows the change at once, not only at the next state message. */
  if (type != "input") {
    Broadcast(StateMessage());
  }
}

std::unique_ptr<Server> Server::Start(const std::string &address, uint16_t port, const std::string &pageDir,
                                      const BoardFacts &facts, BoardPort &board, std::string &error)
{
  auto impl = std::make_unique<Impl>(board, facts);
  for (const Asset &asset : ASSETS) {
    std::ifstream file(pageDir + "/" + asset.file, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    if (!file || content.str().empty()) {
      error = "the page's files are not built (" + pageDir + "/" + asset.file +
              " is missing): make web builds them";
      return nullptr;
    }
    impl->files[asset.target] = {asset.type, content.str(), EntityTag(content.str())};
  }
  beast::error_code failure;
  const std::string host = (address == "localhost") ? "127.0.0.1" : address;
  const asio::ip::address ip = asio::ip::make_address(host, failure);
  if (failure) {
    error = "'" + address + "' is not an IP address";
    return nullptr;
  }
  const tcp::endpoint endpoint(ip, port);
  impl->acceptor.open(endpoint.protocol(), failure);
  if (!failure) {
    impl->acceptor.set_option(asio::socket_base::reuse_address(true), failure);
  }
  if (!failure) {
    impl->acceptor.bind(endpoint, failure);
  }
  if (!failure) {
    impl->acceptor.listen(asio::socket_base::max_listen_connections, failure);
  }
  if (failure) {
    error = "cannot listen on " + EndpointText(endpoint) + ": " + failure.message();
    return nullptr;
  }
  impl->Accept();
  impl->TickState();
  /* The board's thread takes the signals that end the run. */
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  Impl *const running = impl.get();
  impl->thread = std::thread([running] { running->io.run(); });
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
    impl->history.clear();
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
    const std::vector<std::shared_ptr<WsSession>> all(impl->sessions.begin(), impl->sessions.end());
    for (const auto &session : all) {
      session->Close();
    }
    impl->io.stop();
  });
  impl_->thread.join();
}

} // namespace web
