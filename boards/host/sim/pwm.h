/* The three PWM channels of the RGB LED as the native board keeps them: the compare value of each,
 * and when it last changed. Edge-aligned and low-true: the pin is low (the LED lit) from each
 * period's start for `compare` counts of the 48000-count (2 ms) period (pins.h). The counters
 * count at 24 MHz, two core cycles a count, from the start of their timer unit: the red and green
 * channels share TPM2, blue has TPM0. */
#ifndef SIM_PWM_H_
#define SIM_PWM_H_

#include <stdint.h>

#include "pins.h"

namespace sim {

class Machine;

enum class Led : uint8_t { Red, Green, Blue };

class PwmTimers {
public:
  /* Power-up: every channel stopped at compare 0. */
  struct State {
    PwmChannel channels[PWM_CHANNELS] = {};
  };
  /* `state` is the machine's (power-up resets it, checkpoints copy it). */
  PwmTimers(Machine &machine, State &state) : machine_(machine), state_(state) {}

  const PwmChannel &Get(Led led) const { return state_.channels[static_cast<unsigned>(led)]; }
  void Start(Led led, uint16_t compare);
  void SetCompare(Led led, uint16_t compare);

private:
  Machine &machine_;
  State &state_;
};

} // namespace sim

#endif /* SIM_PWM_H_ */
