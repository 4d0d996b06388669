/*
 * Funnels the three SetRatio16 functions into one list of driver number, device pointer and ratio,
 * so that a test can compare channel, device and order in one go. Each call answers ERR_OK, and
 * Reset empties the list.
 */
#include "FakePwm.h"

#include "PE_Error.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"

namespace fake_pwm {

std::vector<Call> calls;

void Reset()
{
  calls.clear();
}

namespace {

LDD_TError Record(int driver, LDD_TDeviceData *device, word ratio)
{
  calls.push_back({driver, device, ratio});
  return ERR_OK;
}

} /* namespace */

} /* namespace fake_pwm */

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
