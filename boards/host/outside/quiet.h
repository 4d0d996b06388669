/* When the firmware counts as quiet: no received byte waiting (in the UART or in the firmware's
 * receive ring buffer) or on its way, nothing being sent, and nothing sent for the last 100 ms of
 * virtual time. A stopped CPU never reads again, so what waits for it does not count then. */
#ifndef OUTSIDE_QUIET_H_
#define OUTSIDE_QUIET_H_

#include "sim/machine.h"

namespace outside {

constexpr sim::Cycles kQuietCycles = sim::Milliseconds(100U);

bool Quiet();
/* The earliest time at which Quiet() can become true by time alone. */
sim::Cycles QuietFrom();

} // namespace outside

#endif /* OUTSIDE_QUIET_H_ */
