/* Stand-ins for the three PWM drivers: each SetRatio16 call is recorded. */
#ifndef SHELL_TEST_FAKE_PWM_H_
#define SHELL_TEST_FAKE_PWM_H_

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

void Reset();

} /* namespace fake_pwm */

#endif /* SHELL_TEST_FAKE_PWM_H_ */
