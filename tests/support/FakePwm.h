/* The three PWM drivers PwmLdd1 to PwmLdd3: each Init puts a record of its own in
 * PE_LDD_DeviceDataList and returns it; each SetRatio16 call is recorded, and its ratio kept. */
#ifndef TEST_SUPPORT_FAKE_PWM_H_
#define TEST_SUPPORT_FAKE_PWM_H_

#include <vector>

#include "PE_Types.h"

namespace fake_pwm {

struct Call {
  int driver; /* 1 to 3: PwmLdd1 to PwmLdd3 */
  LDD_TDeviceData *device;
  word ratio;
  bool operator==(const Call &other) const
  {
    return driver == other.driver && device == other.device && ratio == other.ratio;
  }
};

extern std::vector<Call> calls;
extern long ratio[3];      /* the ratio PwmLdd1 to PwmLdd3 was last given, or -1 before the first */
extern bool foreignRecord; /* a driver was given another record than its own in PE_LDD_DeviceDataList */

void Reset();

} /* namespace fake_pwm */

#endif /* TEST_SUPPORT_FAKE_PWM_H_ */
