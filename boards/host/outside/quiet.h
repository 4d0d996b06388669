/* When the firmware counts as quiet, judged from outside as a person at the terminal judges it:
 * nothing on its way to the board or being sent by it, nothing sent or received on the line for
 * the last 100 ms of virtual time, no received byte waiting in the UART, and the CPU waiting in the
 * idle task (no task has anything left to do). 100 ms are two polls of the shell: a byte received
 * that long ago has been read. A stopped CPU never reads again, so what waits for it does not
 * count then. */
#ifndef OUTSIDE_QUIET_H_
#define OUTSIDE_QUIET_H_

#include "sim/machine.h"

namespace outside {

constexpr sim::Cycles QUIET_CYCLES = sim::Milliseconds(100U);

bool Quiet();
/* The earliest time at which Quiet() can become true by time alone. */
sim::Cycles QuietFrom();

} // namespace outside

#endif /* OUTSIDE_QUIET_H_ */
