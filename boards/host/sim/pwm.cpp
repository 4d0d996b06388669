#include "pwm.h"

#include "machine.h"

namespace sim {

void PwmTimers::Start(Led led, uint16_t compare)
{
  PwmChannel &channel = state_.channels[static_cast<unsigned>(led)];
  channel.running = true;
  /* Red and green share one counter (TPM2): the second starts in the phase of the first. */
  const PwmChannel &sibling = state_.channels[(led == Led::Red) ? 1U : 0U];
  const bool shared = (led != Led::Blue) && sibling.running;
  channel.startedAt = shared ? sibling.startedAt : machine_.Now();
  SetCompare(led, compare);
}

void PwmTimers::SetCompare(Led led, uint16_t compare)
{
  PwmChannel &channel = state_.channels[static_cast<unsigned>(led)];
  channel.compare = compare;
  channel.changedAt = machine_.Now();
  machine_.Tell([led, compare](Listener &listener, Cycles at) {
    listener.PwmChanged(static_cast<unsigned>(led), compare, at);
  });
}

} // namespace sim
