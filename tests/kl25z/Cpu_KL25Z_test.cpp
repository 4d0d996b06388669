/* The KL25Z CPU component on the fake chip: the clock set-up of __init_hardware against a model of
 * the MCG's status register, and the chip settings of Cpu_ChipSettings. Expected bit positions
 * are written out from the reference manual, not taken from the driver's own definitions. */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "Cpu.h"
#include "FakeChip.h"
#include "FakeKernel.h"
#include "Startup.h"

namespace {

using fake_chip::Access;
using fake_chip::chip;

// Takes a field of width bits starting at bit shift: Bits(0x80, 6, 2) is 2. The width must stay
// below 32, or the shift that makes the mask may be undefined.
uint32_t Bits(uint32_t value, unsigned shift, unsigned width)
{
  return (value >> shift) & ((1UL << width) - 1UL);
}

/* The MCG's status as the control registers would make it, each flag following its cause only
 * after some reads, as on the chip, and the PLL's lock and the crystal's start the slowest. The PLL
 * locks only on a 2-4 MHz reference from the running crystal (8 MHz), its output at 48-100 MHz. */
class McgModel {
public:
  // Called for register reads; all but those of S pass through unchanged. Time advances only by
  // reading S: a flag takes on its new state at the settleReads-th read after its cause is seen to
  // change. PLLST, with 2, still shows the old state on the first read and the new one on the
  // second, so code that does not poll sees stale status.
  uint32_t operator()(const void *cell, uint32_t stored)
  {
    if (cell != &chip.mcg.S) {
      return stored;
    }
    const uint8_t target = Target();
    uint8_t seen = 0U;
    for (Flag &f : flags_) {
      // A cause that changes again before the flag has settled starts the count anew. The flag
      // keeps reporting its old state meanwhile.
      if ((target & f.mask) != f.pending) {
        f.pending = target & f.mask;
        f.reads = 0U;
      }
      if (++f.reads >= f.settleReads) {
        f.reported = f.pending;
      }
      seen |= f.reported;
    }
    return seen;
  }

private:
  // pending and reported hold the bits in their place in S, under mask, so CLKST's two bits change
  // together. pending is where the flag is heading, reported what a read shows.
  struct Flag {
    uint8_t mask;
    unsigned settleReads;
    uint8_t pending;
    uint8_t reported;
    unsigned reads;
  };

  // Works out the state S would settle at from the control registers as they are now. With PRDIV0
  // 1 and VDIV0 0, for instance, the reference is 8 / 2 = 4 MHz and the output 4 * 24 = 96 MHz,
  // both in range, so LOCK0 is due.
  static uint8_t Target()
  {
    const uint8_t c1 = chip.mcg.C1.peek();
    const uint8_t c2 = chip.mcg.C2.peek();
    const uint8_t c5 = chip.mcg.C5.peek();
    const uint8_t c6 = chip.mcg.C6.peek();
    const bool crystal = (c2 & 0x04U) != 0U;         /* EREFS0 */
    const bool pllSelected = (c6 & 0x40U) != 0U;     /* PLLS */
    const double ref = 8e6 / (Bits(c5, 0, 5) + 1U);  /* PRDIV0 */
    const double vco = ref * (Bits(c6, 0, 5) + 24U); /* VDIV0 */
    const bool locked = crystal && pllSelected && ref >= 2e6 && ref <= 4e6 && vco >= 48e6 && vco <= 100e6;
    const unsigned clks = Bits(c1, 6, 2);
    // CLKS 0 stands for either the FLL or the PLL, and CLKST tells them apart as 0 and 3. The lock
    // is not looked at here, so switching to an unlocked PLL has to be caught by the order of the
    // log.
    const unsigned clkst = (clks == 0U) ? (pllSelected ? 3U : 0U) : clks;
    return static_cast<uint8_t>((locked ? 0x40U : 0U) | (pllSelected ? 0x20U : 0U) |
                                ((c1 & 0x04U) ? 0x10U : 0U) | (clkst << 2) | (crystal ? 0x02U : 0U));
  }

  /* After reset (FEI): IREFST set, the rest clear. */
  Flag flags_[5] = {
      {0x40U, 8U, 0U, 0U, 0U},       /* LOCK0 */
      {0x20U, 2U, 0U, 0U, 0U},       /* PLLST */
      {0x10U, 2U, 0x10U, 0x10U, 0U}, /* IREFST */
      {0x0CU, 2U, 0U, 0U, 0U},       /* CLKST */
      {0x02U, 6U, 0U, 0U, 0U},       /* OSCINIT0 */
  };
};

// Starts each test in the chip's reset state, with a new McgModel whose flags agree with the S
// value poked here. Without the model S would never change, and a driver waiting on it would not
// get on.
class ClockSetup : public ::testing::Test {
protected:
  void SetUp() override
  {
    fake_chip::Reset();
    chip.mcg.C1.poke(0x04U); /* reset values: FEI */
    chip.mcg.C2.poke(0x80U);
    chip.mcg.S.poke(0x10U);
    // OUTDIV1 is 0 here, so the core would run at the full MCG output until the driver writes its
    // own dividers.
    chip.sim.CLKDIV1.poke(0x00010000U);
    fake_chip::SetReadModel(McgModel{});
  }

  static bool IsMcgS(const Access &a) { return !a.write && a.cell == &chip.mcg.S; }
};

TEST_F(ClockSetup, GivesCore48BusAndPeripherals24And48MHzFromThePll)
{
  __init_hardware();

  const uint32_t c1 = chip.mcg.C1.peek();
  const uint32_t c5 = chip.mcg.C5.peek();
  const uint32_t c6 = chip.mcg.C6.peek();
  EXPECT_EQ(Bits(c1, 6, 2), 0U) << "CLKS: FLL/PLL output";
  EXPECT_EQ(Bits(c1, 2, 1), 0U) << "IREFS: external reference";
  EXPECT_EQ(Bits(c6, 6, 1), 1U) << "PLLS";
  EXPECT_EQ(Bits(chip.mcg.C2.peek(), 2, 1), 1U) << "EREFS0: crystal";
  EXPECT_EQ(Bits(chip.mcg.C2.peek(), 4, 2), 1U) << "RANGE0: high range, 3-8 MHz";
  EXPECT_EQ(Bits(chip.osc0.CR.peek(), 7, 1), 1U) << "ERCLKEN: OSCERCLK for the clock output";

  // The frequencies are recomputed from the registers, so other divider pairs that give the same
  // clocks pass too.
  const uint32_t pll = 8000000UL / (Bits(c5, 0, 5) + 1U) * (Bits(c6, 0, 5) + 24U);
  const uint32_t clkdiv1 = chip.sim.CLKDIV1.peek();
  const uint32_t core = pll / (Bits(clkdiv1, 28, 4) + 1U);
  // The bus divider works on the core clock, not on the PLL: 96 / 2 = 48 MHz, then 48 / 2 = 24
  // MHz.
  const uint32_t bus = core / (Bits(clkdiv1, 16, 3) + 1U);
  EXPECT_EQ(pll, 96000000UL);
  EXPECT_EQ(core, 48000000UL);
  EXPECT_EQ(bus, 24000000UL);

  const uint32_t sopt2 = chip.sim.SOPT2.peek();
  EXPECT_EQ(Bits(sopt2, 16, 1), 1U) << "PLLFLLSEL: MCGPLLCLK/2";
  EXPECT_EQ(Bits(sopt2, 26, 2), 1U) << "UART0SRC: MCGPLLCLK/2 = 48 MHz";
  EXPECT_EQ(Bits(sopt2, 24, 2), 1U) << "TPMSRC: MCGPLLCLK/2 = 48 MHz";
}

TEST_F(ClockSetup, TurnsTheWatchdogOffFirstAndChangesModeOnlyOnceTheMcgReportsTheLastOne)
{
  __init_hardware();
  const auto &log = fake_chip::Log();
  ASSERT_FALSE(log.empty());
  // The first log entry of any kind must be this write, so not even a read may come before it. The
  // watchdog runs from reset, and COPC can be written only once after it.
  EXPECT_EQ(log[0].cell, &chip.sim.COPC);
  EXPECT_TRUE(log[0].write);
  EXPECT_EQ(log[0].value, 0U);

  // The returned lambdas capture by value, because mask and value are gone by the time Find calls
  // them.
  auto reports = [](uint32_t mask, uint32_t value) {
    return [=](const Access &a) { return IsMcgS(a) && (a.value & mask) == value; };
  };
  auto writesC1Clks = [](unsigned clks) {
    return [=](const Access &a) { return a.write && a.cell == &chip.mcg.C1 && Bits(a.value, 6, 2) == clks; };
  };
  const size_t toFbe = fake_chip::Find(writesC1Clks(2U));
  // Mask 0x1E takes in IREFST, CLKST and OSCINIT0. The wanted 0x0A is CLKST 2, shifted to 0x08,
  // plus OSCINIT0 0x02, with IREFST clear. The search starts at the switch, so an earlier report
  // does not count.
  const size_t inFbe = fake_chip::Find(reports(0x1EU, 0x0AU), toFbe); /* OSCINIT0, IREFST 0, CLKST 2 */
  const size_t pllOn =
      fake_chip::Find([](const Access &a) { return a.write && a.cell == &chip.mcg.C6 && (a.value & 0x40U); });
  const size_t locked = fake_chip::Find(reports(0x60U, 0x60U), pllOn); /* PLLST, LOCK0 */
  // Searched from pllOn, since CLKS is also 0 in the reset mode and an earlier write of C1 could
  // match.
  const size_t toPee = fake_chip::Find(writesC1Clks(0U), pllOn);
  const size_t inPee = fake_chip::Find(reports(0x0CU, 0x0CU), toPee);
  const size_t dividers =
      fake_chip::Find([](const Access &a) { return a.write && a.cell == &chip.sim.CLKDIV1; });
  const size_t end = log.size();

  // The ASSERT_LT checks against end fail when a search found nothing, so the order checks compare
  // real positions.
  ASSERT_LT(inFbe, end) << "FBE reached";
  EXPECT_LT(inFbe, pllOn) << "the PLL is set up in FBE, on the crystal";
  ASSERT_LT(locked, end);
  EXPECT_LT(locked, toPee) << "the PLL drives the core only once locked";
  ASSERT_LT(inPee, end) << "the set-up waits until the MCG reports the PLL as its output";
  EXPECT_LT(dividers, toPee) << "the core never sees 96 MHz undivided";
}

/* Cpu_ChipSettings: each step a read-modify-write of its fields; bits outside them are kept. */
struct ChipSetting {
  // bytes is 1 or 4 and picks the register type behind the untyped cell. mask covers the fields
  // the step sets, and value is what they must hold, with no bits outside mask.
  const char *what;
  const void *cell;
  unsigned bytes;
  uint32_t mask;
  uint32_t value;
};

// The rows stand in the order in which the registers must first be written. ISF in the pin
// registers is cleared by writing 1, so an update has to write it as 0 to leave a pending flag
// alone.
const ChipSetting CHIP_SETTINGS[] = {
    {"SIM_SOPT2 CLKOUTSEL 6", &chip.sim.SOPT2, 4U, 0x000000E0U, 0x000000C0U},
    {"PORTA_PCR4 ISF 0 MUX 7", &chip.porta.PCR[4], 4U, 0x01000700U, 0x00000700U},
    {"RCM_RPFW RSTFLTSEL 0", &chip.rcm.RPFW, 1U, 0x1FU, 0x00U},
    {"RCM_RPFC RSTFLTSS 0 RSTFLTSRW 0", &chip.rcm.RPFC, 1U, 0x07U, 0x00U},
    {"PMC_LVDSC1 LVDACK 1 LVDIE 0 LVDRE 1 LVDV 0", &chip.pmc.LVDSC1, 1U, 0x73U, 0x50U},
    {"PMC_LVDSC2 LVWACK 1 LVWIE 0 LVWV 0", &chip.pmc.LVDSC2, 1U, 0x63U, 0x40U},
    {"PMC_REGSC BGEN 0 ACKISO 0 BGBE 0", &chip.pmc.REGSC, 1U, 0x19U, 0x00U},
    {"SMC_PMPROT 0", &chip.smc.PMPROT, 1U, 0xFFU, 0x00U},
    {"PORTC_PCR3 ISF 0 MUX 5", &chip.portc.PCR[3], 4U, 0x01000700U, 0x00000500U},
    {"PORTA_PCR20 ISF 0 MUX 7", &chip.porta.PCR[20], 4U, 0x01000700U, 0x00000700U},
    {"NVIC_IPR1 PRI_6 0", &chip.nvic.IPR[1], 4U, 0x00FF0000U, 0x00000000U},
};

uint32_t Peek(const ChipSetting &s)
{
  return (s.bytes == 1U) ? static_cast<const Reg<uint8_t> *>(s.cell)->peek()
                         : static_cast<const Reg<uint32_t> *>(s.cell)->peek();
}

void Poke(const ChipSetting &s, uint32_t value)
{
  if (s.bytes == 1U) {
    // The table holds const pointers, but the registers belong to the writable fake chip, so
    // casting const away is allowed.
    const_cast<Reg<uint8_t> *>(static_cast<const Reg<uint8_t> *>(s.cell))->poke(static_cast<uint8_t>(value));
  } else {
    const_cast<Reg<uint32_t> *>(static_cast<const Reg<uint32_t> *>(s.cell))->poke(value);
  }
}

TEST(ChipSettings, ChangeOnlyTheirFieldsInTheirOrderWithThePortsClocked)
{
  /* All ones shows a field or a neighbour written 0, all zeros a bit set that should not be. */
  for (const uint32_t before : {0xFFFFFFFFUL, 0x00000000UL}) {
    SCOPED_TRACE(before);
    fake_chip::Reset();
    for (const ChipSetting &s : CHIP_SETTINGS) {
      Poke(s, before);
    }
    Cpu_ChipSettings();

    std::vector<const void *> order;
    for (const Access &a : fake_chip::Log()) {
      for (const ChipSetting &s : CHIP_SETTINGS) {
        // Only the first write to each register is noted, so a register written twice still counts
        // as one step.
        if (a.write && a.cell == s.cell && std::find(order.begin(), order.end(), s.cell) == order.end()) {
          order.push_back(s.cell);
        }
      }
    }
    // ASSERT and not EXPECT: the loop below indexes order by table row and would run past its end
    // if one were absent.
    ASSERT_EQ(order.size(), std::size(CHIP_SETTINGS)) << "every register written";
    for (size_t i = 0; i < std::size(CHIP_SETTINGS); ++i) {
      const ChipSetting &s = CHIP_SETTINGS[i];
      const uint32_t all = (s.bytes == 1U) ? 0xFFU : 0xFFFFFFFFU;
      // For LVDSC1 with all ones before, 0xFF & ~0x73 is 0x8C, and with 0x50 set the result is
      // 0xDC. From all zeros it is 0x50.
      EXPECT_EQ(Peek(s), ((before & all) & ~s.mask) | s.value) << s.what;
      EXPECT_EQ(order[i], s.cell) << "step " << i + 1 << ": " << s.what;
    }
    EXPECT_EQ(fake_chip::GateViolations(), std::vector<std::string>{});
  }
}

} // namespace
