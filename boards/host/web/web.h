/* The board in a browser: corvane-sim --web [ADDR:]PORT serves a page that shows the board and its
 * LED, a terminal on UART0, a logic analyzer of the LED outputs and the UART lines, and the board's
 * controls (reset, pause, speed). The firmware runs as in every other mode. */
#ifndef WEB_WEB_H_
#define WEB_WEB_H_

#include <stdint.h>

#include <string>

#include "sim/board.h"

namespace web {

constexpr uint16_t DEFAULT_PORT = 8338U;

/* "[ADDR:]PORT" with ADDR an IPv4 literal, a bracketed IPv6 literal or "localhost" (the default,
 * 127.0.0.1), and PORT 0 to 65535 (0: any free port). False when malformed. */
bool ParseListen(const std::string &text, std::string &address, uint16_t &port);

/* Starts the server and hooks the board's pacer and a listener on it: the board runs paced to
 * the wall clock, `factor` times as fast (1, 10, or 0 for as fast as possible) until a signal
 * (outside::CatchSignals), and `everyObservation` (if any) runs at every observation. Prints the
 * page's address on standard error (and a warning when it is not a loopback address). Returns 0, or
 * the exit status for a malformed address (2) or an address or page that cannot be had (1), with the
 * reason on standard error. Call before the board's Run. */
int StartWebConsole(sim::Board &board, const std::string &listen, double factor, void (*everyObservation)());

} // namespace web

#endif /* WEB_WEB_H_ */
