#include "quiet.h"

#include <algorithm>

namespace outside {

bool Quiet()
{
  const sim::Machine &machine = sim::TheMachine();
  if (machine.uart.LineBusy() || machine.uart.Transmitting()) {
    return false;
  }
  if (!machine.Stopped() && (machine.uart.ByteWaiting() || !machine.WaitingInIdle())) {
    return false;
  }
  return machine.Now() >= QuietFrom();
}

sim::Cycles QuietFrom()
{
  const sim::Machine &machine = sim::TheMachine();
  const sim::Cycles sent = machine.uart.LastSentAt();
  return (machine.Stopped() ? sent : std::max(sent, machine.uart.LastReceivedAt())) + kQuietCycles;
}

} // namespace outside
