/* The SIM, the MCG with OSC0 and the clock tree they make, against the reference manual's rules:
 * reset values, writable and read-only bits, the clock gates, and the MCG's status following the
 * mode selected after the crystal's start-up, the PLL's lock and each switch. */
#include <gtest/gtest.h>

#include "periph_fixture.h"

namespace chip_test {
namespace {

// Checks the clock-related registers by writing them through a Chip and reading back both the
// registers and the frequencies in its clock tree. Tables drive the reset-value, writable-bit and
// gate tests; the clock tests write out mode changes step by step. Simulated time stands still
// during register accesses and moves only in RunTo and RunFor, so crystal start, PLL lock and
// clock switches become visible only after them. Get and Set fail the test on a refused access, so
// refusals are checked with Read and Write.
struct ResetValue {
  const char *name;
  uint32_t address;
  unsigned size;
  uint32_t value;
};

/* Every register the model has, right after a power-on reset. */
const ResetValue RESET_VALUES[] = {
    {"SIM_SOPT1", 0x40047000U, 4U, 0x80000000U},
    {"SIM_SOPT1CFG", 0x40047004U, 4U, 0U},
    {"SIM_SOPT2", 0x40048004U, 4U, 0U},
    {"SIM_SOPT4", 0x4004800CU, 4U, 0U},
    {"SIM_SOPT5", 0x40048010U, 4U, 0U},
    {"SIM_SOPT7", 0x40048018U, 4U, 0U},
    {"SIM_SCGC4", 0x40048034U, 4U, 0xF0000030U},
    {"SIM_SCGC5", 0x40048038U, 4U, 0x00000182U},
    {"SIM_SCGC6", 0x4004803CU, 4U, 0x00000001U},
    {"SIM_SCGC7", 0x40048040U, 4U, 0x00000100U},
    {"SIM_CLKDIV1", 0x40048044U, 4U, 0x00010000U},
    {"SIM_COPC", 0x40048100U, 4U, 0x0000000CU},
    {"MCG_C1", 0x40064000U, 1U, 0x04U},
    {"MCG_C2", 0x40064001U, 1U, 0x80U},
    {"MCG_C5", 0x40064004U, 1U, 0x00U},
    {"MCG_C6", 0x40064005U, 1U, 0x00U},
    {"MCG_S", 0x40064006U, 1U, 0x10U},
    {"MCG_SC", 0x40064008U, 1U, 0x02U},
    {"OSC0_CR", 0x40065000U, 1U, 0x00U},
    {"PMC_LVDSC1", 0x4007D000U, 1U, 0x10U},
    {"PMC_LVDSC2", 0x4007D001U, 1U, 0x00U},
    {"PMC_REGSC", 0x4007D002U, 1U, 0x04U},
    {"SMC_PMPROT", 0x4007E000U, 1U, 0x00U},
    {"SMC_PMSTAT", 0x4007E003U, 1U, 0x01U},
    {"RCM_SRS0", 0x4007F000U, 1U, 0x82U},
    {"RCM_RPFC", 0x4007F004U, 1U, 0x00U},
    {"RCM_RPFW", 0x4007F005U, 1U, 0x00U},
};

TEST(ChipResetValues, EveryRegisterAfterPowerOn)
{
  Chip chip;
  for (const ResetValue &r : RESET_VALUES) {
    EXPECT_EQ(chip.Get(r.address, r.size), r.value) << r.name;
  }
}

// A bit that is 1 in afterOnes and 0 in afterZeros is writable; one that is equal in both reads
// the same whatever is written. For SIM_SCGC4, 0xF0CC1CF0 against 0xF0000030 leaves 0x00CC1CC0
// writable.
struct Writable {
  const char *name;
  uint32_t address;
  unsigned size;
  uint32_t afterOnes;  /* read after writing all ones */
  uint32_t afterZeros; /* read after writing zero */
};

/* Reserved bits keep their reset value, read-only bits their state. */
const Writable WRITABLE[] = {
    {"SIM_SOPT2", 0x40048004U, 4U, 0x0F0500F0U, 0U},
    {"SIM_SCGC4", 0x40048034U, 4U, 0xF0CC1CF0U, 0xF0000030U},
    {"SIM_SCGC5", 0x40048038U, 4U, 0x00003FA3U, 0x00000182U},
    {"SIM_SCGC6", 0x4004803CU, 4U, 0xAF800003U, 0U},
    {"SIM_CLKDIV1", 0x40048044U, 4U, 0xF0070000U, 0U},
    {"SIM_SDID (read-only)", 0x40048024U, 4U, 0x25151006U, 0x25151006U},
    {"PMC_LVDSC1 (LVDACK reads 0, LVDF read-only)", 0x4007D000U, 1U, 0x33U, 0U},
    {"PMC_LVDSC2", 0x4007D001U, 1U, 0x23U, 0U},
    {"PMC_REGSC (REGONS read-only)", 0x4007D002U, 1U, 0x15U, 0x04U},
    {"RCM_SRS0 (read-only)", 0x4007F000U, 1U, 0x82U, 0x82U},
    {"RCM_RPFC", 0x4007F004U, 1U, 0x07U, 0U},
    {"RCM_RPFW", 0x4007F005U, 1U, 0x1FU, 0U},
};

TEST(ChipRegisters, WritableBitsAndReservedOnes)
{
  for (const Writable &w : WRITABLE) {
    // A fresh chip for each row: all ones in a gate or divider register would otherwise change the
    // clocks under the rows after it. Set also demands that a write to a read-only register is
    // accepted and ignored, not refused.
    Chip chip;
    chip.Set(w.address, w.size == 4U ? 0xFFFFFFFFU : 0xFFU, w.size);
    EXPECT_EQ(chip.Get(w.address, w.size), w.afterOnes) << w.name;
    chip.Set(w.address, 0U, w.size);
    EXPECT_EQ(chip.Get(w.address, w.size), w.afterZeros) << w.name;
  }
}

TEST(ChipRegisters, NarrowAccessesReachTheirBytesOnly)
{
  Chip chip;
  // The bus is little-endian, so offset 3 is bits 31-24: 0x10 there joins the reset value
  // 0x00010000 to make 0x10010000.
  chip.Set8(0x40048047U, 0x10U); /* CLKDIV1's top byte: OUTDIV1 1, OUTDIV4 kept */
  EXPECT_EQ(chip.Get(0x40048044U), 0x10010000U);
  chip.Set(0x40048046U, 0x0003U, 2U); /* the upper halfword: OUTDIV1 0, OUTDIV4 3 */
  EXPECT_EQ(chip.Get(0x40048044U), 0x00030000U);
  EXPECT_EQ(chip.Get(0x40048046U, 2U), 0x0003U);
  uint32_t value = 0U;
  EXPECT_FALSE(chip.Read(0x40048045U, value, 2U)) << "a misaligned halfword";
  EXPECT_FALSE(chip.Read(0x40064000U, value, 4U)) << "the MCG's registers are bytes";
}

TEST(ChipRegisters, WriteOnceRegisters)
{
  Chip chip;
  chip.Set8(0x4007E000U, 0x2AU); /* SMC_PMPROT: every mode allowed */
  // The write must still be accepted, as Set fails on a bus error; only its value is dropped. The
  // reset below arms the register again, shown by a value other than the first.
  chip.Set8(0x4007E000U, 0x00U); /* ignored: write-once after reset */
  EXPECT_EQ(chip.Get8(0x4007E000U), 0x2AU);
  chip.peripherals.Reset();
  chip.Set8(0x4007E000U, 0x08U);
  EXPECT_EQ(chip.Get8(0x4007E000U), 0x08U);
}

TEST(ChipRegisters, UnmodelledOffsetsAndSettingsAreRefused)
{
  Chip chip;
  uint32_t value = 0U;
  EXPECT_FALSE(chip.Read(0x40048008U, value)) << "a SIM offset with no register";
  EXPECT_FALSE(chip.Read(0x40064007U, value, 1U)) << "the MCG's reserved offset 7";
  EXPECT_FALSE(chip.Read(0x40037000U, value)) << "the PIT is not modelled";
  // Read alone would also fail for a gate that is off; the null from Find shows that there is no
  // model at all.
  EXPECT_EQ(chip.peripherals.Find(0x40037000U), nullptr);
  EXPECT_FALSE(chip.Write(0x4007E001U, 0x40U, 1U)) << "very low power run";
  EXPECT_FALSE(chip.Write(0x40064008U, 0x80U, 1U)) << "the MCG's automatic trim";
}

struct GateCase {
  const char *name;
  uint32_t base;
  uint32_t scgc;
  uint32_t bit;
};

const GateCase GATES[] = {
    {"UART0", 0x4006A000U, 0x40048034U, 1U << 10U}, {"PORTA", 0x40049000U, 0x40048038U, 1U << 9U},
    {"PORTB", 0x4004A000U, 0x40048038U, 1U << 10U}, {"PORTC", 0x4004B000U, 0x40048038U, 1U << 11U},
    {"PORTD", 0x4004C000U, 0x40048038U, 1U << 12U}, {"PORTE", 0x4004D000U, 0x40048038U, 1U << 13U},
    {"TPM0", 0x40038000U, 0x4004803CU, 1U << 24U},  {"TPM1", 0x40039000U, 0x4004803CU, 1U << 25U},
    {"TPM2", 0x4003A000U, 0x4004803CU, 1U << 26U},
};

TEST(ChipGates, EachBlockAnswersOnlyWithItsGateOn)
{
  for (const GateCase &g : GATES) {
    Chip chip;
    uint32_t value = 0U;
    EXPECT_FALSE(chip.peripherals.GateOn(g.base)) << g.name;
    EXPECT_FALSE(chip.Read(g.base, value, 1U)) << g.name << " with its gate off";
    // Read, then written back with one bit more, so the gates already on after reset stay on.
    chip.Set(g.scgc, chip.Get(g.scgc) | g.bit);
    EXPECT_TRUE(chip.peripherals.GateOn(g.base)) << g.name;
    EXPECT_TRUE(chip.Read(g.base, value, 1U)) << g.name << " with its gate on";
    chip.Set(g.scgc, chip.Get(g.scgc) & ~g.bit);
    EXPECT_FALSE(chip.Read(g.base, value, 1U)) << g.name << " with its gate off again";
  }
  Chip chip;
  for (uint32_t ungated : {0x40047000U, 0x40064000U, 0x40065000U, 0x4007D000U, 0x4007E000U, 0x4007F000U}) {
    EXPECT_TRUE(chip.peripherals.GateOn(ungated)) << std::hex << ungated;
  }
}

TEST(ChipClocks, FeiAfterResetRunsTheFllOnTheSlowReference)
{
  Chip chip;
  // A reference to the live tree, not a snapshot, so the write to C4 further down shows in it:
  // 32768 x 1464 = 47972352 Hz.
  const chip::Clocks &c = chip.peripherals.ClockTree();
  EXPECT_EQ(c.mcgFll, 32768U * 640U); /* 20.97 MHz */
  EXPECT_EQ(c.mcgOut, c.mcgFll);
  EXPECT_EQ(c.core, c.mcgFll);
  EXPECT_EQ(c.bus, c.mcgFll / 2U);
  EXPECT_EQ(c.mcgPll, 0U);
  EXPECT_EQ(c.oscEr, 0U);
  chip.Set8(0x40064003U, 0xA0U); /* C4: DMX32, DRST_DRS 01 */
  EXPECT_EQ(c.mcgFll, 32768U * 1464U);
}

TEST(ChipClocks, ModeStepsFollowTheStatusTheManualGives)
{
  Chip chip;
  // The three writes happen at time 0, so the 600 us of crystal start-up below can be given to
  // RunTo as an absolute time.
  chip.Set8(0x40065000U, 0x80U); /* ERCLKEN */
  chip.Set8(0x40064001U, 0x14U); /* RANGE0 1, EREFS0: the crystal starts */
  chip.Set8(0x40064000U, 0x98U); /* CLKS external, FRDIV 3, IREFS 0 */
  /* The crystal takes 0.6 ms in low-power operation; until then nothing switches. */
  chip.RunTo(599U * US);
  EXPECT_EQ(chip.Get8(0x40064006U), 0x10U);
  chip.RunTo(600U * US);
  EXPECT_EQ(chip.Get8(0x40064006U) & 0x02U, 0x02U) << "OSCINIT0";
  EXPECT_EQ(chip.peripherals.ClockTree().oscEr, 8000000U);
  chip.RunFor(MS);
  EXPECT_EQ(chip.Get8(0x40064006U), 0x0AU) << "FBE: OSCINIT0, IREFST 0, CLKST external";
  EXPECT_EQ(chip.peripherals.ClockTree().mcgOut, 8000000U);
  // With RANGE0 1, FRDIV 3 divides by 256: 8 MHz becomes 31250 Hz, and x640 makes 20 MHz.
  EXPECT_EQ(chip.peripherals.ClockTree().mcgFll, 8000000U / 256U * 640U) << "FLL on crystal / (32 << 3)";

  chip.Set8(0x40064004U, 0x01U); /* PRDIV0 1: 4 MHz reference */
  chip.Set8(0x40064005U, 0x40U); /* PLLS, x24 */
  const Picoseconds enabled = chip.bus.now;
  // One period at 4 MHz is 250000 ps, so 1075 of them take 268.75 us and the lock comes 418.75 us
  // after the write of C6. The check 1 ps earlier pins that moment exactly.
  const Picoseconds lock = 150U * US + 1075U * 250000U; /* 150 us + 1075 reference periods */
  chip.RunTo(enabled + lock - 1U);
  EXPECT_EQ(chip.Get8(0x40064006U) & 0x60U, 0x20U) << "PLLST before LOCK0";
  chip.RunTo(enabled + lock);
  // 0x6A is LOCK0 (0x40), PLLST (0x20), CLKST 2 (0x08) and OSCINIT0 (0x02); in PEE CLKST becomes 3
  // and the value 0x6E.
  EXPECT_EQ(chip.Get8(0x40064006U), 0x6AU) << "PBE: LOCK0, PLLST, CLKST still external";
  EXPECT_EQ(chip.peripherals.ClockTree().mcgFll, 0U) << "the FLL is off while PLLS selects the PLL";
  EXPECT_EQ(chip.peripherals.ClockTree().mcgPll, 96000000U);

  chip.Set8(0x40064000U, 0x18U); /* CLKS 0: the PLL */
  EXPECT_EQ(chip.Get8(0x40064006U) & 0x0CU, 0x08U) << "the switch takes a moment";
  chip.RunFor(MS);
  EXPECT_EQ(chip.Get8(0x40064006U), 0x6EU) << "PEE";
  EXPECT_EQ(chip.peripherals.ClockTree().mcgOut, 96000000U);
  EXPECT_EQ(chip.peripherals.ClockTree().core, 96000000U) << "OUTDIV1 is still 0";
}

TEST(ChipClocks, TheProductImagesPlanGives48MHz)
{
  Chip chip;
  chip.PeeAt48MHz();
  // 96 MHz / 2 by OUTDIV1 1 gives the core its 48 MHz, and OUTDIV4 1 halves that again for the
  // bus.
  const chip::Clocks &c = chip.peripherals.ClockTree();
  EXPECT_EQ(c.core, 48000000U);
  EXPECT_EQ(c.bus, 24000000U);
  EXPECT_EQ(c.mcgPll, 96000000U);
  EXPECT_EQ(c.oscEr, 8000000U);
}

TEST(ChipClocks, ThingsThatNeverLockOrStart)
{
  {
    Chip chip; /* RANGE0 0: the 8 MHz crystal is outside the low range and never starts */
    chip.Set8(0x40064001U, 0x04U);
    chip.Set8(0x40064000U, 0x98U);
    // Two seconds are far more than the 0.6 ms a start takes, and S still shows only IREFST: the
    // MCG stays on its internal reference.
    chip.RunFor(2000U * MS);
    EXPECT_EQ(chip.Get8(0x40064006U), 0x10U);
  }
  {
    Chip chip; /* PRDIV0 0: an 8 MHz reference, above the PLL's 2 - 4 MHz */
    chip.Set8(0x40064001U, 0x14U);
    chip.Set8(0x40064000U, 0x98U);
    chip.Set8(0x40064005U, 0x40U);
    chip.RunFor(100U * MS);
    EXPECT_EQ(chip.Get8(0x40064006U) & 0x60U, 0x20U) << "PLLST without LOCK0";
  }
  {
    Chip chip; /* new dividers on a locked PLL: it locks again */
    chip.PeeAt48MHz();
    chip.Set8(0x40064005U, 0x41U); /* x25 */
    // No time has passed since the write, so LOCK0 must fall at once; after the new lock the
    // output is 4 MHz x 25 = 100 MHz.
    EXPECT_EQ(chip.Get8(0x40064006U) & 0x40U, 0U);
    chip.RunFor(MS);
    EXPECT_EQ(chip.Get8(0x40064006U) & 0x40U, 0x40U);
    EXPECT_EQ(chip.peripherals.ClockTree().mcgPll, 100000000U);
  }
}

TEST(ChipClocks, OscerclkOnlyWithErclken)
{
  Chip chip;
  chip.Set8(0x40064001U, 0x14U); /* the crystal for the MCG alone: FBE */
  chip.Set8(0x40064000U, 0x98U);
  chip.RunFor(2U * MS);
  EXPECT_EQ(chip.peripherals.ClockTree().mcgOut, 8000000U);
  EXPECT_EQ(chip.peripherals.ClockTree().oscEr, 0U);
  // The crystal is already running, so ERCLKEN alone decides and OSCERCLK appears with no time
  // passing.
  chip.Set8(0x40065000U, 0x80U);
  EXPECT_EQ(chip.peripherals.ClockTree().oscEr, 8000000U);
  chip.Set8(0x40065000U, 0xFFU);
  EXPECT_EQ(chip.Get8(0x40065000U), 0xAFU) << "bits 6 and 4 are reserved";
}

TEST(ChipClocks, PeripheralClocksFollowSopt2AndTheGates)
{
  Chip chip;
  chip.PeeAt48MHz();
  chip.Set(0x4004803CU, chip.Get(0x4004803CU) | (1U << 26U)); /* TPM2's gate */
  // The gate has to be on before this write, or it is refused. In 1 ms the counter reaches 48000,
  // still below the 65535 after which it would wrap.
  chip.Set(0x4003A000U, 0x08U);                               /* CMOD 1, PS 0, MOD 0xFFFF */
  chip.RunFor(1000U * US);
  EXPECT_EQ(chip.Get(0x4003A004U), 48000U) << "48 MHz: PLL / 2";
  chip.Set(0x40048004U, (chip.Get(0x40048004U) & ~0x03000000U) | 0x02000000U); /* TPMSRC OSCERCLK */
  // Cleared so the next count starts from 0; otherwise 1 ms at 8 MHz would end at 56000.
  chip.Set(0x4003A004U, 0U);
  chip.RunFor(1000U * US);
  EXPECT_EQ(chip.Get(0x4003A004U), 8000U) << "8 MHz: OSCERCLK";
  chip.Set(0x40048004U, chip.Get(0x40048004U) & ~0x03000000U); /* TPMSRC off */
  chip.RunFor(1000U * US);
  EXPECT_EQ(chip.Get(0x4003A004U), 8000U) << "no clock: the counter stands";
}

} // namespace
} // namespace chip_test
