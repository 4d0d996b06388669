/* PWM drivers of the simulated board: one implementation for the three LED channels. PwmLdd1 and
 * PwmLdd2 share the timer unit TU1 (TPM2), PwmLdd3 has TU3 (TPM0); a timer unit's record is taken
 * when its first channel starts. */
#include "DeviceRecord.h"
#include "PE_LDD.h"
#include "PwmCompare.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"
#include "sim/machine.h"

namespace {

using sim::Led;

static_assert(board::PWM_PERIOD_TICKS == sim::PWM_PERIOD_COUNTS, "the model's period is the drivers'");

/* The records keep their user data as every driver's record does; PWM drivers have no events to
 * hand it back, so nothing reads it. */
struct TimerUnitRecord {
  // cppcheck-suppress unusedStructMember ; kept in the record, read by no event
  LDD_TUserData *userData;
};

struct ChannelRecord {
  // cppcheck-suppress unusedStructMember ; kept in the record, read by no event
  LDD_TUserData *userData;
  Led led;
};

LDD_TDeviceData *Init(LDD_TUserData *userData, Led led, uint8_t index, uint8_t timerUnit)
{
  (void)board::SharedRecord(timerUnit, TimerUnitRecord{nullptr});
  ChannelRecord *const record = board::NewRecord(index, ChannelRecord{userData, led});
  sim::TheMachine().PwmChannels().Start(led, board::PWM_INITIAL_COMPARE);
  return record;
}

LDD_TError SetRatio16(LDD_TDeviceData *device, word ratio)
{
  const ChannelRecord &record = *static_cast<ChannelRecord *>(device);
  sim::TheMachine().PwmChannels().SetCompare(record.led, board::PwmCompareValue(ratio));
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
