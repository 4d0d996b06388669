/* The RGB LED's three PWM channels on this board: QEMU's microbit has no timer outputs to drive, so
 * each channel keeps its compare value, for a debugger or a test to read. */
#ifndef QEMU_PWMLDD_H_
#define QEMU_PWMLDD_H_

#include "PE_Types.h"

/* Period of the channels in timer ticks (2 ms at 24 MHz), and the compare value at start. */
constexpr word PwmLdd_PERIOD_TICKS = 48000U;
constexpr word PwmLdd_INIT_COMPARE = 24000U;

/* Compare value of a ratio in 1/65536 of the period, rounded to the nearest tick. */
constexpr word PwmLdd_CompareOfRatio(word ratio)
{
  return static_cast<word>((static_cast<dword>(PwmLdd_PERIOD_TICKS) * ratio + 32768UL) >> 16);
}
static_assert(PwmLdd_CompareOfRatio(0U) == 0U, "ratio 0 keeps the LED dark");
static_assert(PwmLdd_CompareOfRatio(0xFFFFU) == PwmLdd_PERIOD_TICKS - 1U, "full ratio is the last tick");

/* The compare value of a channel whose record an Init returned. */
word PwmLdd_GetCompare(const LDD_TDeviceData *DeviceDataPtr);

#endif /* QEMU_PWMLDD_H_ */
