/* The three PWM channels on the fake chip's TPM2 and TPM0: timer set-up, channel modes, pins,
 * records, and the compare values the ratios give. Fields are decoded with the reference manual's
 * bit positions written out here. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeChip.h"
#include "FakeKernel.h"
#include "PE_LDD.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"

namespace {

using fake_chip::chip;

// One row per colour: its driver's functions, the hardware they should use, and two places in
// PE_LDD_DeviceDataList, lddIndex for the channel's record and unitIndex for its timer's.
struct PwmChannelCase {
  const char *name;
  LDD_TDeviceData *(*init)(LDD_TUserData *);
  LDD_TError (*setRatio)(LDD_TDeviceData *, word);
  kl25z::Tpm *tpm;
  unsigned channel;
  kl25z::Port *port;
  unsigned pin;
  unsigned mux;
  unsigned lddIndex;
  unsigned unitIndex;
};

// Red and green share TPM2 and so have the same unitIndex; blue has TPM0 to itself.
const PwmChannelCase CHANNELS[] = {
    {"PwmLdd1 red", PwmLdd1_Init, PwmLdd1_SetRatio16, &chip.tpm2, 0U, &chip.portb, 18U, 3U, 3U, 2U},
    {"PwmLdd2 green", PwmLdd2_Init, PwmLdd2_SetRatio16, &chip.tpm2, 1U, &chip.portb, 19U, 3U, 4U, 2U},
    {"PwmLdd3 blue", PwmLdd3_Init, PwmLdd3_SetRatio16, &chip.tpm0, 1U, &chip.portd, 1U, 4U, 6U, 5U},
};

class PwmLddTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    fake_chip::Reset();
    fakekernel::Reset();
    // Filling devs_ in table order makes devs_[i] the record of CHANNELS[i], which the tests rely
    // on.
    for (const PwmChannelCase &c : CHANNELS) { /* in the start-up's order */
      devs_.push_back(c.init(nullptr));
    }
  }
  std::vector<LDD_TDeviceData *> devs_;
};

TEST_F(PwmLddTest, InitStartsEachTimerAt24MHzWith48000TickPeriodsAndEachChannelLowTrueAtHalf)
{
  for (size_t i = 0; i < std::size(CHANNELS); ++i) {
    const PwmChannelCase &c = CHANNELS[i];
    SCOPED_TRACE(c.name);
    const uint32_t sc = c.tpm->SC.peek();
    EXPECT_EQ(sc & 7U, 1U) << "PS: 48 MHz / 2";
    EXPECT_EQ((sc >> 3) & 3U, 1U) << "CMOD: counting on the TPM clock";
    EXPECT_EQ(sc & 0x20U, 0U) << "CPWMS 0: up-counting, edge-aligned";
    // The counter runs from 0 to MOD inclusive, so 47999 gives 48000 ticks, 2 ms at 24 MHz.
    EXPECT_EQ(c.tpm->MOD.peek(), 47999U);
    EXPECT_DOUBLE_EQ(48e6 / (1U << (sc & 7U)) / (c.tpm->MOD.peek() + 1U), 500.0) << "2 ms period";
    const uint32_t cnsc = c.tpm->C[c.channel].CnSC.peek();
    EXPECT_EQ((cnsc >> 4) & 3U, 2U) << "MSB:MSA 10: edge-aligned PWM";
    EXPECT_EQ((cnsc >> 2) & 3U, 1U) << "ELSB:ELSA 01: low-true, the LED lit while low";
    // Half of the 48000 ticks, checked on the first value written to the channel.
    EXPECT_EQ(fake_chip::WritesTo(&c.tpm->C[c.channel].CnV).front(), 24000U);
    EXPECT_EQ((c.port->PCR[c.pin].peek() >> 8) & 7U, c.mux);
    EXPECT_EQ(PE_LDD_DeviceDataList[c.lddIndex], devs_[i]);
    EXPECT_NE(PE_LDD_DeviceDataList[c.unitIndex], nullptr);
    EXPECT_NE(PE_LDD_DeviceDataList[c.unitIndex], devs_[i]);
  }
  EXPECT_EQ(fake_chip::GateViolations(), std::vector<std::string>{});
  // Both PwmLdd1 and PwmLdd2 need this timer, but the second must find it set up: writing MOD
  // again would touch a timer already running.
  EXPECT_EQ(fake_chip::WritesTo(&chip.tpm2.MOD).size(), 1U) << "TU1 is set up once for its two channels";
  EXPECT_EQ(fakekernel::Allocations().size(), 5U) << "TU1, PwmLdd1, PwmLdd2, TU3, PwmLdd3";
}

// The compare value is ratio * 48000 / 65536, rounded to nearest: 0xFFFF gives 47999.27, so 47999,
// while 1 gives 0.73, so 1 and not 0.
TEST_F(PwmLddTest, RatiosGiveTheRoundedShareOfThePeriodOnTheirOwnChannelOnly)
{
  const struct {
    word ratio;
    uint32_t compare;
  } ratios[] = {{0U, 0U}, {0x8000U, 24000U}, {0xFFFFU, 47999U}, {0x0001U, 1U}, {0x7FFFU, 23999U}};
  for (size_t i = 0; i < std::size(CHANNELS); ++i) {
    const PwmChannelCase &c = CHANNELS[i];
    for (const auto &r : ratios) {
      SCOPED_TRACE(std::string(c.name) + " ratio " + std::to_string(r.ratio));
      for (const PwmChannelCase &other : CHANNELS) {
        // 12345 is none of the expected values, so both a missing write to the channel under test
        // and a stray one to another show up.
        other.tpm->C[other.channel].CnV.poke(12345U);
      }
      EXPECT_EQ(c.setRatio(devs_[i], r.ratio), ERR_OK);
      for (const PwmChannelCase &other : CHANNELS) {
        EXPECT_EQ(other.tpm->C[other.channel].CnV.peek(), (&other == &c) ? r.compare : 12345U) << other.name;
      }
    }
  }
}

} // namespace
