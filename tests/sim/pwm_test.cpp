/* The PWM drivers of the simulated board: records in the device table, the compare value of a
 * ratio, and the channel each driver drives. */
#include <stdint.h>

#include <gtest/gtest.h>

#include "FakeKernel.h"
#include "PE_LDD.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"
#include "sim/machine.h"

namespace {

using sim::Led;

// One row ties a driver's functions to the LED it must drive, its own slot in the device table and
// the slot of the timer unit beneath it.
struct Driver {
  LDD_TDeviceData *(*init)(LDD_TUserData *);
  LDD_TError (*setRatio16)(LDD_TDeviceData *, word);
  Led led;
  unsigned index;
  unsigned timerUnit;
};

// The first two drivers share TU1 and the third uses TU3. A row's position is also its index into
// records and afterInit.
const Driver drivers[] = {
    {PwmLdd1_Init, PwmLdd1_SetRatio16, Led::Red, PE_LDD_COMPONENT_PwmLdd1_ID, PE_LDD_COMPONENT_TU1_ID},
    {PwmLdd2_Init, PwmLdd2_SetRatio16, Led::Green, PE_LDD_COMPONENT_PwmLdd2_ID, PE_LDD_COMPONENT_TU1_ID},
    {PwmLdd3_Init, PwmLdd3_SetRatio16, Led::Blue, PE_LDD_COMPONENT_PwmLdd3_ID, PE_LDD_COMPONENT_TU3_ID},
};

// The drivers are initialised once for the whole suite, so the tests share their records.
// afterInit is copied right after each init because the ratio test changes the compare values
// later; the half-duty test thus holds in whatever order the tests run.
class Pwm : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    for (const Driver &driver : drivers) {
      records[&driver - drivers] = driver.init(nullptr);
      afterInit[&driver - drivers] = sim::TheMachine().PwmChannels().Get(driver.led);
    }
  }
  static LDD_TDeviceData *records[3];
  static sim::PwmChannel afterInit[3];
};
LDD_TDeviceData *Pwm::records[3];
sim::PwmChannel Pwm::afterInit[3];

TEST_F(Pwm, EachInitStoresItsRecordAndTheTimerUnitsAreTakenOnce)
{
  EXPECT_EQ(fakekernel::Allocations().size(), 5U) << "three channels, TU1 and TU3";
  for (const Driver &driver : drivers) {
    EXPECT_EQ(PE_LDD_DeviceDataList[driver.index], records[&driver - drivers]);
    EXPECT_NE(PE_LDD_DeviceDataList[driver.timerUnit], nullptr);
  }
  EXPECT_NE(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_TU1_ID], PE_LDD_DeviceDataList[PE_LDD_COMPONENT_TU3_ID]);
}

TEST_F(Pwm, AChannelStartsAtHalfDutyUntilARatioIsSet)
{
  for (const sim::PwmChannel &channel : afterInit) {
    EXPECT_TRUE(channel.running);
    EXPECT_EQ(channel.compare, 24000U);
  }
}

TEST_F(Pwm, TheCompareValueOfARatioDrivesItsOwnLedOnly)
{
  // The values fit ratio * 48000 / 65536 rounded to the nearest count: 655 gives 479.7 and so 480,
  // 1 gives 0.73 and so 1, and 0xFFFF gives 47999.3 and so 47999, one short of 48000.
  const struct {
    word ratio;
    uint16_t compare;
  } cases[] = {{0U, 0U}, {0xFFFFU, 47999U}, {0x7FFFU, 23999U}, {0x8000U, 24000U}, {655U, 480U}, {1U, 1U}};
  for (const Driver &driver : drivers) {
    for (const auto &c : cases) {
      // Adding 1 and 2 modulo 3 names the other two rows: for the last driver, rows 0 and 1. Their
      // values are read before the call, since earlier rounds have changed them.
      const uint16_t others[2] = {
          sim::TheMachine().PwmChannels().Get(drivers[(&driver - drivers + 1) % 3].led).compare,
          sim::TheMachine().PwmChannels().Get(drivers[(&driver - drivers + 2) % 3].led).compare};
      EXPECT_EQ(driver.setRatio16(records[&driver - drivers], c.ratio), ERR_OK);
      EXPECT_EQ(sim::TheMachine().PwmChannels().Get(driver.led).compare, c.compare) << "ratio " << c.ratio;
      EXPECT_EQ(sim::TheMachine().PwmChannels().Get(drivers[(&driver - drivers + 1) % 3].led).compare,
                others[0]);
      EXPECT_EQ(sim::TheMachine().PwmChannels().Get(drivers[(&driver - drivers + 2) % 3].led).compare,
                others[1]);
    }
  }
}

} // namespace
