#include "pwm.h"

#include "frontend.h"
#include "machine.h"

namespace sim {

void Pwm::Reset()
{
  for (pwm::Channel &channel : channels_) {
    channel = pwm::Channel{};
  }
}

void Pwm::Save(State &state) const
{
  for (unsigned i = 0U; i < pwm::LEDS; ++i) {
    state.channels[i] = channels_[i];
  }
}

void Pwm::Load(const State &state)
{
  for (unsigned i = 0U; i < pwm::LEDS; ++i) {
    channels_[i] = state.channels[i];
  }
}

void Pwm::Start(pwm::Led led, uint16_t compare)
{
  pwm::Channel &channel = channels_[static_cast<unsigned>(led)];
  channel.running = true;
  /* Red and green share one counter (TPM2): the second starts in the phase of the first. */
  const pwm::Channel &sibling = channels_[(led == pwm::Led::Red) ? 1U : 0U];
  const bool shared = (led != pwm::Led::Blue) && sibling.running;
  channel.startedAt = shared ? sibling.startedAt : machine_.Now();
  SetCompare(led, compare);
}

void Pwm::SetCompare(pwm::Led led, uint16_t compare)
{
  pwm::Channel &channel = channels_[static_cast<unsigned>(led)];
  channel.compare = compare;
  channel.changedAt = machine_.Now();
  for (Listener *listener : machine_.Listeners()) {
    listener->PwmChanged(static_cast<unsigned>(led), compare, machine_.Now());
  }
}

namespace pwm {

const Channel &Get(Led led)
{
  return TheMachine().PwmChannels().Get(led);
}
void Start(Led led, uint16_t compare)
{
  TheMachine().PwmChannels().Start(led, compare);
}
void SetCompare(Led led, uint16_t compare)
{
  TheMachine().PwmChannels().SetCompare(led, compare);
}

} // namespace pwm

} // namespace sim
