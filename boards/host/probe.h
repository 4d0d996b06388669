/* The firmware-state probe of the native board: what the outside may see of the firmware's own
 * state, read as a debugger reads a halted board's memory, through the board layer. The probe is the
 * board's sim::Probe (the software clock, the receive ring buffer's fill) and the source of the
 * listeners' firmware events (HandedOver, Offered). No front end includes a component's header; the
 * hardware models know nothing of these. */
#ifndef HOST_PROBE_H_
#define HOST_PROBE_H_

#include <stdint.h>

#include "BlockRequest.h"

namespace board {
namespace probe {

/* The serial driver's reception of a byte (AS1.cpp, in its receive interrupt): into the pending
 * block request, the firmware's receive event once the block is full. With the probe the listeners
 * hear of each byte of a block handed to the event, and whether the firmware's receive ring buffer
 * kept it. The driver holds a weak stand-in that only receives, for a program without the probe
 * (the driver's own tests). */
void Receive(SerialRecord &record, uint8_t value);

} // namespace probe
} // namespace board

#endif /* HOST_PROBE_H_ */
