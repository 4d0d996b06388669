/* PwmLdd1 to PwmLdd3 on this board: one channel implementation bound to three instances, each over
 * its timer unit (TU1 for red and green, TU3 for blue) as on the KL25Z, so the driver records take
 * the same places in PE_LDD_DeviceDataList. */
#include "PwmLdd.h"

#include "FreeRTOS.h"
#include "PE_LDD.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"

namespace {

struct TimerUnit {
  word period; /* ticks */
};

struct Channel {
  LDD_TUserData *user;
  TimerUnit *unit;
  word compare;
};

/* The timer unit's record, taken from the RTOS heap by the first channel over it. */
TimerUnit *UnitInit(byte unitId)
{
  auto *unit = static_cast<TimerUnit *>(PE_LDD_DeviceDataList[unitId]);
  if (unit == nullptr) {
    unit = static_cast<TimerUnit *>(pvPortMalloc(sizeof(TimerUnit)));
    unit->period = PwmLdd_PERIOD_TICKS;
    PE_LDD_DeviceDataList[unitId] = unit;
  }
  return unit;
}

LDD_TDeviceData *ChannelInit(LDD_TUserData *user, byte unitId, byte channelId)
{
  TimerUnit *unit = UnitInit(unitId);
  auto *ch = static_cast<Channel *>(pvPortMalloc(sizeof(Channel)));
  *ch = Channel{user, unit, PwmLdd_INIT_COMPARE};
  PE_LDD_DeviceDataList[channelId] = ch;
  return ch;
}

LDD_TError ChannelSetRatio16(LDD_TDeviceData *dev, word ratio)
{
  static_cast<Channel *>(dev)->compare = PwmLdd_CompareOfRatio(ratio);
  return ERR_OK;
}

} // namespace

word PwmLdd_GetCompare(const LDD_TDeviceData *DeviceDataPtr)
{
  return static_cast<const Channel *>(DeviceDataPtr)->compare;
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
