/* The QEMU board's PWM channels: compare values from ratios, and their driver records. */
#include <gtest/gtest.h>

#include "FakeKernel.h"
#include "PE_LDD.h"
#include "PwmLdd.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"

namespace {

// Runs the three PWM channels through one table of their functions, checking where their records
// are listed, which timer unit each uses and how a 16-bit ratio becomes a compare value. The
// fixture initialises all three before each test, and PwmLdd_GetCompare reads the results back.
struct Instance {
  const char *name;
  LDD_TDeviceData *(*init)(LDD_TUserData *);
  LDD_TError (*setRatio)(LDD_TDeviceData *, word);
  unsigned listIndex;
  unsigned unitIndex;
};

// The order matters: dev[i] is the record made by INSTANCES[i], so dev[1] is PwmLdd2. The first
// two name the same timer unit.
const Instance INSTANCES[] = {
    {"PwmLdd1", PwmLdd1_Init, PwmLdd1_SetRatio16, PE_LDD_COMPONENT_PwmLdd1_ID, PE_LDD_COMPONENT_TU1_ID},
    {"PwmLdd2", PwmLdd2_Init, PwmLdd2_SetRatio16, PE_LDD_COMPONENT_PwmLdd2_ID, PE_LDD_COMPONENT_TU1_ID},
    {"PwmLdd3", PwmLdd3_Init, PwmLdd3_SetRatio16, PE_LDD_COMPONENT_PwmLdd3_ID, PE_LDD_COMPONENT_TU3_ID},
};

class QemuPwmLddTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    fakekernel::Reset(); /* the heap's blocks, PE_LDD_DeviceDataList */
    for (size_t i = 0; i < 3; ++i) {
      dev[i] = INSTANCES[i].init(nullptr);
    }
  }
  LDD_TDeviceData *dev[3] = {};
};

TEST_F(QemuPwmLddTest, RecordsTakeTheirPlacesAndTheChannelsShareTheirTimerUnit)
{
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(INSTANCES[i].name);
    EXPECT_EQ(PE_LDD_DeviceDataList[INSTANCES[i].listIndex], dev[i]);
    EXPECT_NE(PE_LDD_DeviceDataList[INSTANCES[i].unitIndex], nullptr);
    EXPECT_EQ(PwmLdd_GetCompare(dev[i]), 24000U) << "half of the period until a ratio is set";
  }
  EXPECT_NE(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_TU1_ID], PE_LDD_DeviceDataList[PE_LDD_COMPONENT_TU3_ID]);
  // None of the three channels owns these places, so an entry here would mean a record stored at a
  // wrong index.
  EXPECT_EQ(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_RTOSTICKLDD1_ID], nullptr);
  EXPECT_EQ(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_AS1_ID], nullptr);
}

TEST_F(QemuPwmLddTest, CompareValueOfRatio)
{
  // Expected is ratio * 48000 / 65536, rounded to nearest: 0x5555 (21845) gives 15999.76, so
  // 16000; 0xFFFF gives 47999.27, so 47999, still below the full period.
  const struct {
    word ratio;
    word compare;
  } cases[] = {
      {0x0000U, 0U},     {0x0001U, 1U},     {0x7FFFU, 23999U}, {0x8000U, 24000U},
      {0x5555U, 16000U}, {0xFFFEU, 47999U}, {0xFFFFU, 47999U},
  };
  for (const auto &c : cases) {
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(::testing::Message() << INSTANCES[i].name << " ratio " << c.ratio);
      EXPECT_EQ(INSTANCES[i].setRatio(dev[i], c.ratio), ERR_OK);
      EXPECT_EQ(PwmLdd_GetCompare(dev[i]), c.compare);
    }
  }
}

TEST_F(QemuPwmLddTest, ChannelsAreIndependent)
{
  // The neighbour on the same timer unit, dev[0], must keep its compare value as well as dev[2] on
  // the other unit.
  EXPECT_EQ(PwmLdd2_SetRatio16(dev[1], 0xFFFFU), ERR_OK);
  EXPECT_EQ(PwmLdd_GetCompare(dev[0]), 24000U);
  EXPECT_EQ(PwmLdd_GetCompare(dev[1]), 47999U);
  EXPECT_EQ(PwmLdd_GetCompare(dev[2]), 24000U);
}

} // namespace
