#include "quiet.h"

#include "RxBuf3.h"
#include "sim/uart.h"

namespace outside {

bool Quiet()
{
  if (sim::uart::LineBusy() || sim::uart::Transmitting()) {
    return false;
  }
  if (!sim::Stopped() && (sim::uart::ByteWaiting() || (RxBuf3_NofElements() != 0U))) {
    return false;
  }
  return sim::Now() >= QuietFrom();
}

sim::Cycles QuietFrom()
{
  return sim::uart::LastSentAt() + kQuietCycles;
}

} // namespace outside
