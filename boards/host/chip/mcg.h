/* The Multipurpose Clock Generator (MCG) and the system oscillator (OSC0) with the board's 8 MHz
 * crystal. The MCG's status register follows the mode the control registers select some time
 * later: the crystal's start-up, the PLL's lock, and the switch of each clock multiplexer. */
#ifndef CHIP_MCG_H_
#define CHIP_MCG_H_

#include <stdint.h>

#include "chip/registers.h"
#include "chip/sim.h"

namespace chip {

/* The FRDM-KL25Z's crystal on EXTAL0/XTAL0. */
constexpr uint32_t CRYSTAL_HZ = 8000000U;
/* The internal references, as trimmed at the factory. */
constexpr uint32_t SLOW_IRC_HZ = 32768U;
constexpr uint32_t FAST_IRC_HZ = 4000000U;

namespace mcg {
constexpr uint8_t S_LOLS0 = 0x80U, S_LOCK0 = 0x40U, S_PLLST = 0x20U, S_IREFST = 0x10U, S_CLKST = 0x0CU,
                  S_OSCINIT0 = 0x02U, S_IRCST = 0x01U;
/* How long the crystal takes to start (RANGE0 1 or 2: high frequency) in low-power and in high-gain
 * operation; the board's crystal never starts in the low-frequency range (RANGE0 0, 32-40 kHz). */
constexpr Picoseconds CRYSTAL_START_LOW_POWER = 600000000U; /* 0.6 ms */
constexpr Picoseconds CRYSTAL_START_HIGH_GAIN = 1000000000U;
/* The PLL locks 150 us + 1075 reference periods after it is enabled with a running reference. */
constexpr Picoseconds LOCK_BASE = 150000000U;
constexpr uint32_t LOCK_REFERENCE_PERIODS = 1075U;
/* A multiplexer takes a new selection after a few cycles of the clocks it switches between: four
 * periods of the slow internal reference here. */
constexpr Picoseconds SWITCH_DELAY = 4U * (PS_PER_SECOND / SLOW_IRC_HZ);
} // namespace mcg

/* OSC0's control register: the external reference clock OSCERCLK and the load capacitors. */
class Osc0 final : public Block8 {
public:
  static constexpr uint32_t BASE = 0x40065000U;
  static constexpr uint8_t CR_ERCLKEN = 0x80U;
  explicit Osc0(ClockSettings &owner) : owner_(owner) {}
  const char *Name() const override { return "OSC0"; }
  uint32_t Base() const override { return BASE; }
  uint32_t Size() const override { return 1U; }
  void Reset() override { cr_ = 0U; }
  uint8_t Cr() const { return cr_; }

private:
  bool ReadReg(uint32_t reg, uint8_t &value) override;
  bool WriteReg(uint32_t reg, uint8_t value) override;
  ClockSettings &owner_;
  uint8_t cr_ = 0U;
};

/* The MCG's clocks (Hz, 0: off). */
struct McgClocks {
  uint32_t out = 0U, fll = 0U, pll = 0U, ir = 0U, oscEr = 0U;
};

class Mcg final : public Block8 {
public:
  static constexpr uint32_t BASE = 0x40064000U;
  Mcg(Bus &bus, ClockSettings &owner, const Osc0 &osc) : bus_(bus), owner_(owner), osc_(osc) { Reset(); }
  const char *Name() const override { return "MCG"; }
  uint32_t Base() const override { return BASE; }
  uint32_t Size() const override { return 0x0CU; } /* C1 .. ATCVL */
  void Reset() override;
  Picoseconds NextDeadline() const override;
  void Advance() override;

  /* Schedules the status that the controls (and OSC0's CR) select, and takes what is due now. */
  void Settle();
  McgClocks Outputs() const;

private:
  /* A status field that takes the value `target` at time `at`. */
  struct Follower {
    uint8_t value = 0U;
    uint8_t target = 0U;
    Picoseconds at = NEVER;
  };
  void Follow(Follower &f, uint8_t want, Picoseconds delay);
  void Schedule();
  uint8_t ClockSelected(bool external) const;
  bool ReadReg(uint32_t reg, uint8_t &value) override;
  bool WriteReg(uint32_t reg, uint8_t value) override;
  bool OscRequested() const;
  bool PllEnabled() const;
  uint32_t PllReferenceHz() const;
  bool PllInRange() const;
  uint32_t FllHz() const;
  uint32_t IrcHz() const;
  uint8_t Status() const;

  Bus &bus_;
  ClockSettings &owner_;
  const Osc0 &osc_;
  uint8_t c1_ = 0U, c2_ = 0U, c3_ = 0U, c4_ = 0U, c5_ = 0U, c6_ = 0U, sc_ = 0U, atcvh_ = 0U, atcvl_ = 0U;
  Follower oscInit_, irefst_, clkst_, pllst_, lock_, ircst_;
  uint16_t pllDividers_ = 0U; /* PRDIV0 and VDIV0 the PLL locks on */
};

} // namespace chip

#endif /* CHIP_MCG_H_ */
