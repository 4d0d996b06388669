/* PwmLdd1 to PwmLdd3 on this board: one channel implementation bound to three instances, each over
 * its timer unit (TU1 for red and green, TU3 for blue) as on the KL25Z, so the driver records take
 * the same places in PE_LDD_DeviceDataList. */
#include "PwmLdd.h"

#include "DeviceRecord.h"
#include "PE_LDD.h"
#include "PwmCompare.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"

namespace {

/* The records, for a debugger to read: a timer unit's period, a channel's user data, its unit and
 * its compare value (only the compare value is read by the code, through PwmLdd_GetCompare). */
struct TimerUnit {
  // cppcheck-suppress unusedStructMember ; for a debugger
  word period; /* ticks */
};

struct Channel {
  // cppcheck-suppress unusedStructMember ; for a debugger: PWM drivers have no events
  LDD_TUserData *user;
  // cppcheck-suppress unusedStructMember ; for a debugger
  TimerUnit *unit;
  word compare;
};

/* The timer unit's record is taken from the RTOS heap by the first channel over it. */
LDD_TDeviceData *ChannelInit(LDD_TUserData *user, byte unitId, byte channelId)
{
  TimerUnit *const unit = board::SharedRecord(unitId, TimerUnit{static_cast<word>(board::PWM_PERIOD_TICKS)});
  return board::NewRecord(channelId, Channel{user, unit, board::PWM_INITIAL_COMPARE});
}

/* One copy for the three channels, which each PwmLddN_SetRatio16 calls. */
__attribute__((noinline)) LDD_TError ChannelSetRatio16(LDD_TDeviceData *dev, word ratio)
{
  Channel &channel = *static_cast<Channel *>(dev);
  channel.compare = board::PwmCompareValue(ratio);
  return ERR_OK;
}

} // namespace

word PwmLdd_GetCompare(const LDD_TDeviceData *DeviceDataPtr)
{
  const Channel &channel = *static_cast<const Channel *>(DeviceDataPtr);
  return channel.compare;
}

LDD_TDeviceData *PwmLdd1_Init(LDD_TUserData *UserDataPtr)
{
  return ChannelInit(UserDataPtr, PE_LDD_COMPONENT_TU1_ID, PE_LDD_COMPONENT_PwmLdd1_ID);
}
LDD_TError PwmLdd1_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return ChannelSetRatio16(DeviceDataPtr, Ratio);
}

LDD_TDeviceData *PwmLdd2_Init(LDD_TUserData *UserDataPtr)
{
  return ChannelInit(UserDataPtr, PE_LDD_COMPONENT_TU1_ID, PE_LDD_COMPONENT_PwmLdd2_ID);
}
LDD_TError PwmLdd2_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return ChannelSetRatio16(DeviceDataPtr, Ratio);
}

LDD_TDeviceData *PwmLdd3_Init(LDD_TUserData *UserDataPtr)
{
  return ChannelInit(UserDataPtr, PE_LDD_COMPONENT_TU3_ID, PE_LDD_COMPONENT_PwmLdd3_ID);
}
LDD_TError PwmLdd3_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return ChannelSetRatio16(DeviceDataPtr, Ratio);
}
