/* The three PWM channels of the RGB LED as the simulated board keeps them: the compare value of
 * each, and when it last changed, for the live view and for tests. Edge-aligned and low-true: the
 * LED is lit for `compare` counts of each 48000-count (2 ms) period. */
#ifndef SIM_PWM_H_
#define SIM_PWM_H_

#include <stdint.h>

#include "machine.h"

namespace sim {
namespace pwm {

constexpr uint32_t kPeriodCounts = 48000U;

enum class Led : uint8_t { Red, Green, Blue };
constexpr unsigned kLeds = 3U;

struct Channel {
  bool running;
  uint16_t compare;
  Cycles changedAt;
};

const Channel &Get(Led led);
void Start(Led led, uint16_t compare);
void SetCompare(Led led, uint16_t compare);

} // namespace pwm
} // namespace sim

#endif /* SIM_PWM_H_ */
