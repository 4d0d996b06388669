#include "quiet.h"

#include <algorithm>

namespace outside {

bool Quiet()
{
  const sim::Machine &machine = sim::TheMachine();
  if (machine.Uart0().LineBusy() || machine.Uart0().Transmitting()) {
    return false;
  }
  if (!machine.Stopped() && (machine.Uart0().ByteWaiting() || !machine.WaitingInIdle())) {
    return false;
  }
  return machine.Now() >= QuietFrom();
}

sim::Cycles QuietFrom()
{
  const sim::Machine &machine = sim::TheMachine();
  const sim::Cycles sent = machine.Uart0().LastSentAt();
  return (machine.Stopped() ? sent : std::max(sent, machine.Uart0().LastReceivedAt())) + QUIET_CYCLES;
}

} // namespace outside
