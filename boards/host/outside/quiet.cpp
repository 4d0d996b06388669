/*
 * Decides quietness from the board's state at one instant; Quiet checks for activity first and
 * takes its deadline from QuietFrom.
 */
#include "quiet.h"

#include <algorithm>

namespace outside {

bool Quiet(sim::Board &board)
{
  const sim::LineState line = board.Line();
  if (line.arriving || line.transmitting) {
    return false;
  }
  if (!board.Stopped()) {
    sim::Probe *const probe = board.FirmwareProbe();
    if (line.receiveFull || !board.Asleep() || ((probe != nullptr) && (probe->ReceiveBufferFill() != 0U))) {
      return false;
    }
  }
  return board.Now() >= QuietFrom(board);
}

sim::Cycles QuietFrom(sim::Board &board)
{
  const sim::LineState line = board.Line();
  // Without a probe the receive buffer cannot be seen, so while the CPU runs the last arrival
  // counts too.
  const bool judgedByLine = !board.Stopped() && (board.FirmwareProbe() == nullptr);
  return (judgedByLine ? std::max(line.lastSentAt, line.lastArrivedAt) : line.lastSentAt) + QUIET_CYCLES;
}

} // namespace outside
