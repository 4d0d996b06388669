/* The LED's pins as every simulated board drives them: three PWM channels, edge-aligned and
 * low-true. Shared by the face (board.h) and the native board's PWM model (pwm.h). */
#ifndef SIM_PINS_H_
#define SIM_PINS_H_

#include <stdint.h>

#include "clock.h"

namespace sim {

/* The LED's PWM: 48000 counts of 2 ms, two core cycles a count (24 MHz); channels 0 red, 1 green,
 * 2 blue. */
constexpr unsigned PWM_CHANNELS = 3U;
constexpr uint32_t PWM_PERIOD_COUNTS = 48000U;
constexpr Cycles PWM_CYCLES_PER_COUNT = 2U;
constexpr Cycles PWM_PERIOD_CYCLES = PWM_PERIOD_COUNTS * PWM_CYCLES_PER_COUNT;

/* A PWM channel as its pin shows it. */
struct PwmChannel {
  bool running;     /* its counter counts */
  uint16_t compare; /* the pin is low for this many counts from each period's start */
  Cycles changedAt; /* when the compare value was last written */
  Cycles startedAt; /* the counter's start: periods begin at startedAt + k * PWM_PERIOD_CYCLES */
};

} // namespace sim

#endif /* SIM_PINS_H_ */
