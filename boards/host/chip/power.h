/* The power and reset modules the start-up configures: the power management controller (PMC: low
 * voltage detection, the regulator), the system mode controller (SMC: which power modes may be
 * entered) and the reset control module (RCM: the cause of the last reset, the reset pin filter).
 * The supply never droops and the chip stays in run mode, so they are registers with their reset
 * values, writable bits and read-only flags; a setting that would leave run mode is refused as one
 * the model does not have. */
#ifndef CHIP_POWER_H_
#define CHIP_POWER_H_

#include <stdint.h>

#include "chip/registers.h"

namespace chip {

/* The rule of one 8-bit register. */
struct Register8 {
  uint8_t offset = 0U;
  uint8_t reset = 0U;
  uint8_t writable = 0U;
  uint8_t refused = 0U;   /* bits whose setting the model does not have */
  bool writeOnce = false; /* takes the first write after a reset only */
};

/* A block of 8-bit registers that only hold their values. */
class Registers8 : public Block8 {
public:
  static constexpr unsigned MAX = 4U;
  const char *Name() const override { return name_; }
  uint32_t Base() const override { return base_; }
  uint32_t Size() const override { return size_; }
  void Reset() override;

protected:
  Registers8(const char *name, uint32_t base, uint32_t size, const Register8 *rules, unsigned count);
  /* The value of the register at `index` of the rules, for a model's read-only fields. */
  void SetValue(unsigned index, uint8_t value) { values_[index] = value; }

private:
  bool ReadReg(uint32_t reg, uint8_t &value) override;
  bool WriteReg(uint32_t reg, uint8_t value) override;
  int Index(uint32_t reg) const;

  const char *name_;
  uint32_t base_, size_;
  const Register8 *rules_;
  unsigned count_;
  uint8_t values_[MAX] = {};
  bool written_[MAX] = {};
};

class Pmc final : public Registers8 {
public:
  Pmc();
};

class Smc final : public Registers8 {
public:
  Smc();
};

class Rcm final : public Registers8 {
public:
  Rcm();
  /* SRS0 after the next Reset(): the cause of that reset. */
  enum class Cause : uint8_t { POWER_ON = 0x82U /* POR and LVD */, WATCHDOG = 0x20U /* COP */ };
  void SetNextCause(Cause cause) { cause_ = cause; }
  void Reset() override;

private:
  Cause cause_ = Cause::POWER_ON;
};

} // namespace chip

#endif /* CHIP_POWER_H_ */
