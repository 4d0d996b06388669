/*
 * Plays the three PWM drivers for tests. The driver functions at the bottom pass their number, 1
 * to 3, to two shared helpers: Init enters a record in PE_LDD_DeviceDataList, and Record checks
 * the device it is given against that entry before it logs the call. Reset() clears the log, the
 * ratios and the flag but leaves the device list as it is.
 */
#include "FakePwm.h"

#include "PE_Error.h"
#include "PE_LDD.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"

namespace fake_pwm {

std::vector<Call> calls;
// Wider than word, so that -1 differs from every ratio a driver can be given, 0 included.
long ratio[3] = {-1, -1, -1};
bool foreignRecord = false;

void Reset()
{
  calls.clear();
  for (long &r : ratio) {
    r = -1;
  }
  foreignRecord = false;
}

namespace {

int records[3]; /* the drivers' records: only their addresses matter */

const unsigned LIST_INDEX[3] = {PE_LDD_COMPONENT_PwmLdd1_ID, PE_LDD_COMPONENT_PwmLdd2_ID,
                                PE_LDD_COMPONENT_PwmLdd3_ID};

LDD_TDeviceData *Init(int driver)
{
  // Drivers count from 1 and the arrays from 0: driver 3 uses records[2].
  LDD_TDeviceData *const record = &records[driver - 1];
  PE_LDD_DeviceDataList[LIST_INDEX[driver - 1]] = record;
  return record;
}

LDD_TError Record(int driver, LDD_TDeviceData *device, word value)
{
  // A wrong record only sets the flag: the call is still logged and answered with ERR_OK, and the
  // flag stays set until Reset().
  if (device != PE_LDD_DeviceDataList[LIST_INDEX[driver - 1]]) {
    foreignRecord = true;
  }
  calls.push_back({driver, device, value});
  ratio[driver - 1] = value;
  return ERR_OK;
}

} /* namespace */

} /* namespace fake_pwm */

LDD_TDeviceData *PwmLdd1_Init(LDD_TUserData *)
{
  return fake_pwm::Init(1);
}

LDD_TDeviceData *PwmLdd2_Init(LDD_TUserData *)
{
  return fake_pwm::Init(2);
}

LDD_TDeviceData *PwmLdd3_Init(LDD_TUserData *)
{
  return fake_pwm::Init(3);
}

LDD_TError PwmLdd1_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return fake_pwm::Record(1, DeviceDataPtr, Ratio);
}

LDD_TError PwmLdd2_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return fake_pwm::Record(2, DeviceDataPtr, Ratio);
}

LDD_TError PwmLdd3_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return fake_pwm::Record(3, DeviceDataPtr, Ratio);
}
