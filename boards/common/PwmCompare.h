/* The RGB LED's PWM channels as every board drives them: a 48000-tick period (2 ms of a 24 MHz
 * counter), edge-aligned and low-true, so the LED is lit for the compare value's ticks of each
 * period. */
#ifndef BOARDS_COMMON_PWMCOMPARE_H_
#define BOARDS_COMMON_PWMCOMPARE_H_

#include <stdint.h>

#include "PE_Types.h"

namespace board {

constexpr uint32_t PWM_PERIOD_TICKS = 48000U;
constexpr word PWM_INITIAL_COMPARE = 24000U; /* half the period, until a ratio is set */

/* The compare value of a ratio in 1/65536 of the period, rounded to the nearest tick. */
constexpr word PwmCompareValue(word ratio)
{
  return static_cast<word>((PWM_PERIOD_TICKS * uint32_t{ratio} + uint32_t{0x8000U}) >> 16U);
}

static_assert(PWM_PERIOD_TICKS <= (UINT32_MAX - 0x8000U) / 0xFFFFU, "the product fits 32 bits");
static_assert(PwmCompareValue(0U) == 0U, "ratio 0: the LED stays dark");
static_assert(PwmCompareValue(0x8000U) == PWM_INITIAL_COMPARE, "ratio 0x8000: half the period");
static_assert(PwmCompareValue(0xFFFFU) == PWM_PERIOD_TICKS - 1U, "ratio 0xFFFF: the period but one tick");

} // namespace board

#endif /* BOARDS_COMMON_PWMCOMPARE_H_ */
