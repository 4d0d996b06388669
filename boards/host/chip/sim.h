/* The System Integration Module (SIM): clock gates, clock dividers and clock source selections,
 * the chip's identification; and the COP watchdog, whose two registers sit at the end of the SIM's
 * space but form a block of their own here (it has its own timer). */
#ifndef CHIP_SIM_H_
#define CHIP_SIM_H_

#include <stdint.h>

#include "chip/registers.h"

namespace chip {

/* Told when a register that sets a clock changed (SIM, MCG, OSC0): the owner of the clock tree. */
class ClockSettings {
public:
  virtual void ClockSettingsChanged() = 0;

protected:
  ~ClockSettings() = default;
};

namespace sim {
constexpr uint32_t BASE = 0x40047000U;
/* SOPT2 */
constexpr uint32_t SOPT2_UART0SRC =
    0x0C000000U; /* 00 off, 01 MCGFLLCLK or MCGPLLCLK/2, 10 OSCERCLK, 11 MCGIRCLK */
constexpr uint32_t SOPT2_TPMSRC = 0x03000000U;    /* the same choice for the TPMs */
constexpr uint32_t SOPT2_PLLFLLSEL = 0x00010000U; /* 1: MCGPLLCLK/2 rather than MCGFLLCLK */
/* CLKDIV1 */
constexpr uint32_t CLKDIV1_OUTDIV1 = 0xF0000000U; /* core = MCGOUTCLK / (OUTDIV1 + 1) */
constexpr uint32_t CLKDIV1_OUTDIV4 = 0x00070000U; /* bus = core / (OUTDIV4 + 1) */
} // namespace sim

class Sim final : public Block32 {
public:
  explicit Sim(ClockSettings &owner) : owner_(owner) { Reset(); }
  const char *Name() const override { return "SIM"; }
  uint32_t Base() const override { return sim::BASE; }
  uint32_t Size() const override { return 0x1100U; } /* to the COP's registers */
  void Reset() override;

  /* Whether the clock gate of the block at `base` is on; true for a block without a gate. */
  bool GateOn(uint32_t base) const;
  uint32_t Sopt2() const { return sopt2_; }
  uint32_t Clkdiv1() const { return clkdiv1_; }

private:
  bool ReadReg(uint32_t reg, uint32_t &value) override;
  bool WriteReg(uint32_t reg, uint32_t data, uint32_t lanes) override;
  uint32_t *Writable(uint32_t reg, uint32_t &mask);

  ClockSettings &owner_;
  uint32_t sopt1_ = 0U, sopt1cfg_ = 0U, sopt2_ = 0U, sopt4_ = 0U, sopt5_ = 0U, sopt7_ = 0U;
  uint32_t scgc4_ = 0U, scgc5_ = 0U, scgc6_ = 0U, scgc7_ = 0U, clkdiv1_ = 0U, fcfg1_ = 0U;
};

/* The COP watchdog: on after every reset with the longest timeout of the 1 kHz LPO (2^10 cycles,
 * 1.024 s); COPC takes one write after a reset; 0x55 then 0xAA on SRVCOP restarts the count. At
 * the timeout it asks the bus for a reset of the chip, and `timedOut` is told first (the reset
 * controller records the cause). */
class Cop final : public Block32 {
public:
  static constexpr uint32_t BASE = 0x40048100U;
  Cop(Bus &bus, void (*timedOut)(void *), void *context) : bus_(bus), timedOut_(timedOut), context_(context)
  {
    Reset();
  }
  const char *Name() const override { return "COP"; }
  uint32_t Base() const override { return BASE; }
  uint32_t Size() const override { return 8U; }
  void Reset() override;
  Picoseconds NextDeadline() const override { return deadline_; }
  void Advance() override;

  /* The bus clock, which the COP counts when COPCLKS is set. */
  void SetBusClock(uint32_t hz);

private:
  bool ReadReg(uint32_t reg, uint32_t &value) override;
  bool WriteReg(uint32_t reg, uint32_t data, uint32_t lanes) override;
  void Restart();
  void Schedule();
  uint32_t CountHz() const;
  uint64_t TimeoutCycles() const;

  Bus &bus_;
  void (*timedOut_)(void *);
  void *context_;
  uint32_t copc_ = 0U;
  bool written_ = false;
  bool armed_ = false; /* 0x55 seen, 0xAA expected */
  uint32_t busHz_ = 0U;
  uint64_t counted_ = 0U; /* cycles counted before `since` at an earlier clock */
  Picoseconds since_ = 0U;
  Picoseconds deadline_ = NEVER;
};

} // namespace chip

#endif /* CHIP_SIM_H_ */
