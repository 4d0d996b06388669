/*
 * Keeps the tick as a single deadline that arms itself one period ahead whenever it fires.
 */
#include "systick.h"

#include "machine.h"

namespace sim {

SysTick::SysTick(Machine &machine, State &state)
    : machine_(machine), state_(state), restart_(machine, Restart, this)
{
}

void SysTick::Start(Cycles period)
{
  if (period == 0U) {
    Fault("SysTick: a period of 0 cycles");
  }
  state_.period = period;
  // While the deadline is armed only the stored period changes, so a new length applies from the
  // next restart.
  if (!restart_.Armed()) {
    restart_.Arm(machine_.Now() + period);
  }
}

void SysTick::Stop()
{
  restart_.Disarm();
}

void SysTick::Restart(void *self)
{
  SysTick &s = *static_cast<SysTick *>(self);
  s.restart_.Arm(s.machine_.Now() + s.state_.period);
  s.machine_.Raise(Exception::SysTick);
}

} // namespace sim
