#include "pwm.h"

namespace sim {
namespace pwm {

namespace {

Channel channels[kLeds];

Channel &At(Led led)
{
  return channels[static_cast<unsigned>(led)];
}

} // namespace

const Channel &Get(Led led)
{
  return At(led);
}

void Start(Led led, uint16_t compare)
{
  At(led).running = true;
  SetCompare(led, compare);
}

void SetCompare(Led led, uint16_t compare)
{
  At(led).compare = compare;
  At(led).changedAt = Now();
}

} // namespace pwm
} // namespace sim
