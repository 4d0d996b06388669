/* PWM drivers of the simulated board: one implementation for the three LED channels. PwmLdd1 and
 * PwmLdd2 share the timer unit TU1 (TPM2), PwmLdd3 has TU3 (TPM0); a timer unit's record is taken
 * when its first channel starts. */
#include "PE_LDD.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"
#include "sim/pwm.h"
#include "task.h"

namespace {

using sim::pwm::Led;

/* The compare value of a 16-bit ratio: (period * ratio + half) >> 16, so 0 gives 0 and 0xFFFF gives
 * one count less than the period. */
constexpr uint16_t CompareOf(word ratio)
{
  return static_cast<uint16_t>((sim::pwm::kPeriodCounts * ratio + 32768U) >> 16U);
}
static_assert(CompareOf(0U) == 0U && CompareOf(0xFFFFU) == 47999U && CompareOf(0x8000U) == 24000U,
              "compare value formula and period agree");

struct TimerUnitRecord {
  LDD_TUserData *userData;
};

struct ChannelRecord {
  LDD_TUserData *userData;
  Led led;
};

void StartTimerUnit(uint8_t index)
{
  if (PE_LDD_DeviceDataList[index] == nullptr) {
    auto *const record = static_cast<TimerUnitRecord *>(pvPortMalloc(sizeof(TimerUnitRecord)));
    record->userData = nullptr;
    PE_LDD_DeviceDataList[index] = record;
  }
}

LDD_TDeviceData *Init(LDD_TUserData *userData, Led led, uint8_t index, uint8_t timerUnit)
{
  StartTimerUnit(timerUnit);
  auto *const record = static_cast<ChannelRecord *>(pvPortMalloc(sizeof(ChannelRecord)));
  record->userData = userData;
  record->led = led;
  PE_LDD_DeviceDataList[index] = record;
  sim::pwm::Start(led, static_cast<uint16_t>(sim::pwm::kPeriodCounts / 2U)); /* half duty until set */
  return record;
}

LDD_TError SetRatio16(LDD_TDeviceData *device, word ratio)
{
  sim::pwm::SetCompare(static_cast<ChannelRecord *>(device)->led, CompareOf(ratio));
  return ERR_OK;
}

} // namespace

LDD_TDeviceData *PwmLdd1_Init(LDD_TUserData *UserDataPtr)
{
  return Init(UserDataPtr, Led::Red, PE_LDD_COMPONENT_PwmLdd1_ID, PE_LDD_COMPONENT_TU1_ID);
}

LDD_TError PwmLdd1_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return SetRatio16(DeviceDataPtr, Ratio);
}

LDD_TDeviceData *PwmLdd2_Init(LDD_TUserData *UserDataPtr)
{
  return Init(UserDataPtr, Led::Green, PE_LDD_COMPONENT_PwmLdd2_ID, PE_LDD_COMPONENT_TU1_ID);
}

LDD_TError PwmLdd2_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return SetRatio16(DeviceDataPtr, Ratio);
}

LDD_TDeviceData *PwmLdd3_Init(LDD_TUserData *UserDataPtr)
{
  return Init(UserDataPtr, Led::Blue, PE_LDD_COMPONENT_PwmLdd3_ID, PE_LDD_COMPONENT_TU3_ID);
}

LDD_TError PwmLdd3_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return SetRatio16(DeviceDataPtr, Ratio);
}
