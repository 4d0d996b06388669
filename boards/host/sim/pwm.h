/* The three PWM channels of the RGB LED as the simulated board keeps them: the compare value of
 * each, and when it last changed, for the live view, the front ends and tests. Edge-aligned and
 * low-true: the pin is low (the LED lit) from each period's start for `compare` counts of the
 * 48000-count (2 ms) period. The counters count at 24 MHz, two core cycles a count, from the start
 * of their timer unit: the red and green channels share TPM2, blue has TPM0. */
#ifndef SIM_PWM_H_
#define SIM_PWM_H_

#include <stdint.h>

#include "clock.h"

namespace sim {

namespace pwm {

constexpr uint32_t PERIOD_COUNTS = 48000U;
constexpr Cycles CYCLES_PER_COUNT = 2U; /* 48 MHz / 24 MHz */
constexpr Cycles PERIOD_CYCLES = PERIOD_COUNTS * CYCLES_PER_COUNT;

enum class Led : uint8_t { Red, Green, Blue };
constexpr unsigned LEDS = 3U;

struct Channel {
  bool running;
  uint16_t compare;
  Cycles changedAt;
  Cycles startedAt; /* the counter's start: periods begin at startedAt + k * PERIOD_CYCLES */
};

} // namespace pwm

class Pwm {
public:
  explicit Pwm(Machine &machine) : machine_(machine) {}
  /* Power-up: every channel stopped at compare 0. */
  void Reset();
  const pwm::Channel &Get(pwm::Led led) const { return channels_[static_cast<unsigned>(led)]; }
  void Start(pwm::Led led, uint16_t compare);
  void SetCompare(pwm::Led led, uint16_t compare);

  /* For checkpoints. */
  struct State {
    pwm::Channel channels[pwm::LEDS];
  };
  void Save(State &state) const;
  void Load(const State &state);

private:
  Machine &machine_;
  pwm::Channel channels_[pwm::LEDS] = {};
};

/* The process's machine's channels, by name. */
namespace pwm {
const Channel &Get(Led led);
void Start(Led led, uint16_t compare);
void SetCompare(Led led, uint16_t compare);
} // namespace pwm

} // namespace sim

#endif /* SIM_PWM_H_ */
