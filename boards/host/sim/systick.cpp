#include "systick.h"

#include "machine.h"

namespace sim {

SysTick::SysTick(Machine &machine) : machine_(machine), restart_(machine, Restart, this) {}

void SysTick::Reset()
{
  period_ = 0U;
  restart_.Disarm();
}

void SysTick::Start(Cycles period)
{
  if (period == 0U) {
    Fault("SysTick: a period of 0 cycles");
  }
  period_ = period;
  if (!restart_.Armed()) {
    restart_.Arm(machine_.Now() + period_);
  }
}

void SysTick::Stop()
{
  restart_.Disarm();
}

void SysTick::Restart(void *self)
{
  SysTick &s = *static_cast<SysTick *>(self);
  s.restart_.Arm(s.machine_.Now() + s.period_);
  s.machine_.Raise(Exception::SysTick);
}

} // namespace sim
