/* The simulator's web server: the board's page over HTTP and one WebSocket per page, on a thread of
 * its own. It knows nothing of the machine: the board side publishes what happened on the board's
 * lines (from its own thread, through a queue into the server's) and receives what the pages ask for
 * through a BoardPort, whose calls come from the server's thread.
 *
 * Safe by default: a request whose Host header is not the address the connection reached (or
 * "localhost" on a loopback address) is refused, and so is a WebSocket upgrade whose Origin is not
 * the page's own; only the page's own files are served; a message from a page is at most
 * MAX_MESSAGE_BYTES. A client that sends something malformed or too large, or that vanishes, is
 * dropped and logged on standard error; the board and the other clients carry on.
 *
 * Bounded whatever the clients do: at most MAX_CONNECTIONS connections, MAX_PER_ADDRESS of them from
 * one address and MAX_REQUESTS_PER_ADDRESS of those still sending a request (beyond: 503 with
 * Retry-After); a request's head and body must arrive within REQUEST_DEADLINE of its first read,
 * however slowly they trickle. A page's socket is read only while the board has fewer than
 * INPUT_HOLD_BYTES typed bytes still to receive (nothing of it, controls included, until then: the
 * page holds its own typing while the state says inputHeld or paused). A page is dropped when what waits for
 * it exceeds MAX_QUEUED_BYTES, or has not been all written for STALL_LIMIT. The messages a page is sent are
 * shared with every other page and with the history, never copied per page.
 *
 * The page protocol: JSON text messages, one object each, with "type".
 *   To the page:
 *     {"type":"hello","board":{"coreHz","pwmPeriodCycles","pwmPeriodCounts","bitCycles",
 *                              "since","signals":{NAME: number},"dump":{"timescale","scope","variables"}}}
 *         first, on every connection (BoardFacts, the Signal numbers by SignalName; "since": the
 *         time after which the history below holds every event, 0 while it holds all).
 *     {"type":"events","events":[[signal, at, value], ...]}
 *         what happened on the board's lines (Event, in time order), at most one message every
 *         BATCH_PERIOD carrying all events since the last (longer batches are split at
 *         EVENTS_PER_MESSAGE). A page that joins is sent first the history: the LED channels' last
 *         events before it, then the latest HISTORY_BYTES of events messages.
 *     {"type":"state","now","paused","speed":"1"|"10"|"max","rate","inputBacklog","inputHeld"}
 *         every STATE_PERIOD and after each control: the board's time in cycles, the real-time
 *         factor, the typed bytes not yet received by the board, and whether the pages' input is
 *         held (not read) until that backlog drains below INPUT_HOLD_BYTES.
 *     {"type":"reset"}
 *         the board powered up again: what was captured before is gone.
 *   From the page:
 *     {"type":"input","data":TEXT}     typed bytes (TEXT in UTF-8); a page splits a longer paste
 *                                      into messages of at most MAX_MESSAGE_BYTES.
 *     {"type":"reset"} {"type":"pause"} {"type":"resume"} {"type":"speed","value":"1"|"10"|"max"}
 */
#ifndef WEB_SERVER_H_
#define WEB_SERVER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace web {

constexpr size_t MAX_MESSAGE_BYTES = 4096U;
constexpr size_t INPUT_HOLD_BYTES = 4096U; /* about as much as the pseudo-terminal takes ahead */

/* The board's lines as the page draws them. Their numbers are stated here only: the hello message
 * gives the page each one's name (SignalName). */
enum class Signal : uint8_t { Tx, Rx, Red, Green, Blue, RedStart, GreenStart, BlueStart };
constexpr unsigned SIGNALS = 8U;
const char *SignalName(Signal signal);

/* Tx, Rx: a byte on UART0, `at` the end of its stop bit. Red, Green, Blue: the compare value set on
 * the colour's PWM channel at `at`. RedStart, GreenStart, BlueStart: the colour's counter started at
 * `at` (its periods start there), value 0. Times in core cycles since power-up. */
struct Event {
  Signal signal;
  uint64_t at;
  uint32_t value;
};

enum class Speed : uint8_t { RealTime, TenTimes, Unpaced };

struct BoardState {
  uint64_t now; /* core cycles since power-up */
  bool paused;
  Speed speed;
  size_t inputBacklog; /* bytes typed that the board has not yet received */
};

/* A variable of the value change dump the page writes, as --vcd declares it: its declaration line,
 * and the line it follows (Red to Blue: the pin when one bit wide, the compare value when wider). */
struct DumpVariable {
  std::string name;
  std::string id;
  unsigned width;
  Signal signal;
  std::string declaration;
};

/* The board's constants the page needs to draw it, and the vocabulary of its waveform dump. */
struct BoardFacts {
  uint64_t coreHz;
  uint64_t pwmPeriodCycles;
  uint32_t pwmPeriodCounts;
  uint64_t bitCycles;
  std::string dumpTimescale;
  std::string dumpScope;
  std::vector<DumpVariable> dump;
};

/* What the pages may ask of the board. Called on the server's thread; the board side hands the
 * requests to its own. State() must be safe to call from any thread. */
class BoardPort {
public:
  virtual ~BoardPort() = default;
  virtual void Type(std::string bytes) = 0;
  virtual void Reset() = 0;
  virtual void Pause(bool paused) = 0;
  virtual void SetSpeed(Speed speed) = 0;
  virtual BoardState State() const = 0;
};

/* Why the server could not start. */
struct StartFailure {
  enum class Kind : uint8_t {
    None,
    NotAnAddress, /* the address is no IP literal: a usage error */
    Unavailable,  /* the page's files are missing, or the address cannot be had (in use, not ours) */
  } kind = Kind::None;
  std::string reason;
};

class Server {
public:
  struct Impl;

  /* Listens on `address` (an IPv4 or IPv6 literal, or "localhost") and `port` (0: any free one)
   * and serves the page's files found in `pageDir`. Null, with what failed in `failure`, when the
   * page's files are missing or the address cannot be had. */
  static std::unique_ptr<Server> Start(const std::string &address, uint16_t port, const std::string &pageDir,
                                       const BoardFacts &facts, BoardPort &board, StartFailure &failure);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  /* The page's address, for example "http://127.0.0.1:8338/". */
  std::string Url() const;
  bool Loopback() const;

  /* From any thread: events in time order, after those published before. */
  void Publish(std::vector<Event> events);
  /* From any thread: the board was powered up again; what was captured before is dropped. */
  void Restarted();
  /* Closes every connection and ends the server's thread. */
  void Stop();

private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace web

#endif /* WEB_SERVER_H_ */
