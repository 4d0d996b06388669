/* When the firmware counts as quiet, for the players of scripts: nothing on its way to the board or
 * being sent by it, nothing waiting in the UART or in the firmware's receive ring buffer for the
 * shell to read (read through the board's probe), the CPU waiting in the idle task (no task has
 * anything left to do), and nothing sent on the line for the last 100 ms of virtual time. A stopped
 * CPU never reads again, so what waits for it does not count then.
 *
 * The ring buffer's fill, not the line, tells that the firmware has read what it was sent: the
 * shell sleeps between its reads with bytes still waiting, and a reader that takes one line or
 * every waiting line per read alike leaves the buffer empty only once it has read them all. A board
 * without a probe is judged from the line alone: nothing received for 100 ms either. */
#ifndef OUTSIDE_QUIET_H_
#define OUTSIDE_QUIET_H_

#include "sim/board.h"

namespace outside {

constexpr sim::Cycles QUIET_CYCLES = sim::Milliseconds(100U);

bool Quiet(sim::Board &board);
/* The earliest time at which Quiet() can become true by time alone. */
sim::Cycles QuietFrom(sim::Board &board);

} // namespace outside

#endif /* OUTSIDE_QUIET_H_ */
