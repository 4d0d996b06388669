#include "chip/power.h"

namespace chip {

namespace {

/* LVDSC1: LVDF (read-only, never set), LVDACK (write-only), LVDIE, LVDRE (on), LVDV; LVDSC2: LVWF,
 * LVWACK, LVWIE, LVWV; REGSC: BGEN, ACKISO (never set), REGONS (read-only: the regulator runs), BGBE. */
constexpr Register8 PMC_REGS[] = {{0U, 0x10U, 0x33U}, {1U, 0x00U, 0x23U}, {2U, 0x04U, 0x11U}};
/* PMPROT (write-once): AVLP, ALLS, AVLLS; PMCTRL: RUNM (very low power run refused), STOPM;
 * STOPCTRL: PSTOPO, PORPO, VLLSM; PMSTAT (read-only): run mode. */
constexpr Register8 SMC_REGS[] = {
    {0U, 0x00U, 0x2AU, 0U, true}, {1U, 0x00U, 0x07U, 0x60U}, {2U, 0x03U, 0xE7U}, {3U, 0x01U, 0x00U}};
/* SRS0 and SRS1 (read-only: the reset causes); RPFC: RSTFLTSS, RSTFLTSRW; RPFW: RSTFLTSEL. */
constexpr Register8 RCM_REGS[] = {
    {0U, 0x82U, 0x00U}, {1U, 0x00U, 0x00U}, {4U, 0x00U, 0x07U}, {5U, 0x00U, 0x1FU}};

template <unsigned N> constexpr unsigned Count(const Register8 (&)[N])
{
  static_assert(N <= Registers8::MAX, "room for the block's registers");
  return N;
}

} // namespace

Registers8::Registers8(const char *name, uint32_t base, uint32_t size, const Register8 *rules, unsigned count)
    : name_(name), base_(base), size_(size), rules_(rules), count_(count)
{
  Registers8::Reset();
}

void Registers8::Reset()
{
  for (unsigned i = 0U; i < count_; ++i) {
    values_[i] = rules_[i].reset;
    written_[i] = false;
  }
}

int Registers8::Index(uint32_t reg) const
{
  for (unsigned i = 0U; i < count_; ++i) {
    if (rules_[i].offset == reg) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool Registers8::ReadReg(uint32_t reg, uint8_t &value)
{
  const int i = Index(reg);
  if (i < 0) {
    return false;
  }
  value = values_[i];
  return true;
}

bool Registers8::WriteReg(uint32_t reg, uint8_t value)
{
  const int i = Index(reg);
  if (i < 0) {
    return false;
  }
  const Register8 &rule = rules_[i];
  if ((value & rule.refused) != 0U) {
    return false;
  }
  if (rule.writeOnce && written_[i]) {
    return true;
  }
  written_[i] = true;
  values_[i] = static_cast<uint8_t>(Merge(values_[i], value, 0xFFU, rule.writable));
  return true;
}

Pmc::Pmc() : Registers8("PMC", 0x4007D000U, 3U, PMC_REGS, Count(PMC_REGS)) {}

Smc::Smc() : Registers8("SMC", 0x4007E000U, 4U, SMC_REGS, Count(SMC_REGS)) {}

Rcm::Rcm() : Registers8("RCM", 0x4007F000U, 6U, RCM_REGS, Count(RCM_REGS)) {}

void Rcm::Reset()
{
  Registers8::Reset();
  SetValue(0U, static_cast<uint8_t>(cause_));
  cause_ = Cause::POWER_ON;
}

} // namespace chip
