#include "probe.h"

#include "Cpu.h"
#include "RxBuf3.h"
#include "TmDt1.h"
#include "sim/machine.h"

namespace board {
namespace probe {

namespace {

/* Outside the firmware image: it is the observer's, and stays over power-ups. */
ReceiveObserver receiveObserver = nullptr;

/* No critical section open, the mask clear and nothing pending: the firmware is between steps. */
bool Readable()
{
  const sim::Machine &machine = sim::TheMachine();
  return (SR_lock == 0U) && !machine.Masked() && !machine.AnyPending() && !machine.InHandler();
}

} // namespace

bool ReadClock(Clock &clock)
{
  if (!Readable()) {
    return false;
  }
  DATEREC date{};
  TIMEREC time{};
  (void)TmDt1_GetDate(&date);
  (void)TmDt1_GetTime(&time);
  clock = Clock{date.Year, date.Month, date.Day, time.Hour, time.Min, time.Sec, time.Sec100};
  return true;
}

void SetReceiveObserver(ReceiveObserver observer)
{
  receiveObserver = observer;
}

ReceiveObserver CurrentReceiveObserver()
{
  return receiveObserver;
}

unsigned ReceiveBufferHeld()
{
  return RxBuf3_NofElements();
}

} // namespace probe
} // namespace board
