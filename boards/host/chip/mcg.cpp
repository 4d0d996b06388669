#include "chip/mcg.h"

#include <initializer_list>

namespace chip {

namespace {

constexpr uint32_t C1 = 0U, C2 = 1U, C3 = 2U, C4 = 3U, C5 = 4U, C6 = 5U, S = 6U, SC = 8U, ATCVH = 10U,
                   ATCVL = 11U;

constexpr uint8_t C1_CLKS = 0xC0U;  /* 00 FLL or PLL (PLLS), 01 internal reference, 10 external reference */
constexpr uint8_t C1_FRDIV = 0x38U; /* the FLL's external reference divider */
constexpr uint8_t C1_IREFS = 0x04U; /* the FLL's reference: 1 slow internal, 0 external divided */
constexpr uint8_t C1_IRCLKEN = 0x02U;
constexpr uint8_t C2_RANGE0 = 0x30U, C2_HGO0 = 0x08U, C2_EREFS0 = 0x04U, C2_LP = 0x02U, C2_IRCS = 0x01U;
constexpr uint8_t C2_WRITABLE = 0xBFU; /* LOCRE0, RANGE0, HGO0, EREFS0, LP, IRCS */
constexpr uint8_t C4_DMX32 = 0x80U, C4_DRST_DRS = 0x60U;
constexpr uint8_t C5_PLLCLKEN0 = 0x40U, C5_PRDIV0 = 0x1FU, C5_WRITABLE = 0x7FU;
constexpr uint8_t C6_PLLS = 0x40U, C6_VDIV0 = 0x1FU;
constexpr uint8_t SC_ATME = 0x80U, SC_ATMF = 0x20U, SC_FCRDIV = 0x0EU, SC_LOCS0 = 0x01U;
constexpr uint8_t SC_WRITABLE = 0x5EU; /* ATMS, FLTPRSRV, FCRDIV */
/* The factory trims of the internal references (each chip has its own), which the model does not
 * use to set their frequencies: they run at their trimmed SLOW_IRC_HZ and FAST_IRC_HZ. */
constexpr uint8_t C3_FACTORY = 0x80U, C4_FACTORY = 0x10U;

/* The FLL's multiplication factor by DRST_DRS, with DMX32 clear and set. */
constexpr uint32_t FLL_FACTOR[2][4] = {{640U, 1280U, 1920U, 2560U}, {732U, 1464U, 2197U, 2929U}};

} // namespace

bool Osc0::ReadReg(uint32_t reg, uint8_t &value)
{
  value = cr_;
  return reg == 0U;
}

bool Osc0::WriteReg(uint32_t reg, uint8_t value)
{
  if (reg != 0U) {
    return false;
  }
  cr_ = static_cast<uint8_t>(value & 0xAFU); /* ERCLKEN, EREFSTEN, SC2P .. SC16P */
  owner_.ClockSettingsChanged();
  return true;
}

void Mcg::Reset()
{
  c1_ = C1_IREFS; /* FEI: the FLL on the slow internal reference */
  c2_ = 0x80U;    /* LOCRE0 */
  c3_ = C3_FACTORY;
  c4_ = C4_FACTORY;
  c5_ = c6_ = atcvh_ = atcvl_ = 0U;
  sc_ = 0x02U; /* FCRDIV: fast reference / 2 */
  oscInit_ = clkst_ = pllst_ = lock_ = ircst_ = Follower{};
  irefst_ = Follower{1U, 1U, NEVER};
  pllDividers_ = 0U;
}

void Mcg::Follow(Follower &f, uint8_t want, Picoseconds delay)
{
  if (want == f.target && (f.at != NEVER || f.value == want)) {
    return;
  }
  f.target = want;
  f.at = want == f.value ? NEVER : bus_.Now() + delay;
}

bool Mcg::PllEnabled() const
{
  return (c6_ & C6_PLLS) != 0U || (c5_ & C5_PLLCLKEN0) != 0U;
}

bool Mcg::OscRequested() const
{
  return (c2_ & C2_EREFS0) != 0U && ((osc_.Cr() & Osc0::CR_ERCLKEN) != 0U || Field(c1_, C1_CLKS) == 2U ||
                                     (c1_ & C1_IREFS) == 0U || PllEnabled());
}

uint32_t Mcg::PllReferenceHz() const
{
  const uint32_t prdiv = c5_ & C5_PRDIV0;
  return prdiv <= 24U ? CRYSTAL_HZ / (prdiv + 1U) : 0U; /* 25 .. 31 are reserved */
}

/* The reference 2 - 4 MHz and the VCO 48 - 100 MHz: outside them the PLL is not specified to lock. */
bool Mcg::PllInRange() const
{
  const uint64_t ref = PllReferenceHz();
  const uint64_t vco = ref * ((c6_ & C6_VDIV0) + 24U);
  return ref >= 2000000U && ref <= 4000000U && vco >= 48000000U && vco <= 100000000U;
}

void Mcg::Schedule()
{
  const uint16_t dividers = static_cast<uint16_t>(((c5_ & C5_PRDIV0) << 5U) | (c6_ & C6_VDIV0));
  if (dividers != pllDividers_) {
    pllDividers_ = dividers; /* new dividers: the PLL locks again */
    lock_ = Follower{};
  }
  const bool crystal = Field(c2_, C2_RANGE0) != 0U; /* the 8 MHz crystal needs the high range */
  Follow(oscInit_, OscRequested() && crystal ? 1U : 0U,
         (c2_ & C2_HGO0) != 0U ? mcg::CRYSTAL_START_HIGH_GAIN : mcg::CRYSTAL_START_LOW_POWER);
  /* Without EREFS0 the external reference is EXTAL0's clock input, which this board leaves open. */
  const bool external = (c2_ & C2_EREFS0) != 0U && oscInit_.value != 0U;
  Follow(irefst_, (c1_ & C1_IREFS) != 0U ? 1U : (external ? 0U : irefst_.value), mcg::SWITCH_DELAY);
  Follow(ircst_, (c2_ & C2_IRCS) != 0U ? 1U : 0U, mcg::SWITCH_DELAY);
  Follow(pllst_, (c6_ & C6_PLLS) != 0U ? 1U : 0U, mcg::SWITCH_DELAY);
  const uint32_t ref = PllReferenceHz();
  const bool locks = PllEnabled() && external && PllInRange();
  Follow(lock_, locks ? 1U : 0U,
         locks ? mcg::LOCK_BASE + mcg::LOCK_REFERENCE_PERIODS * (PS_PER_SECOND / ref) : 0U);
  Follow(clkst_, ClockSelected(external), mcg::SWITCH_DELAY);
}

/* CLKST as C1 CLKS and C6 PLLS select it, once what it switches to is there. */
uint8_t Mcg::ClockSelected(bool external) const
{
  switch (Field(c1_, C1_CLKS)) {
  case 0U:
    if ((c6_ & C6_PLLS) != 0U) {
      return pllst_.value != 0U ? 3U : clkst_.value;
    }
    return pllst_.value == 0U ? 0U : clkst_.value;
  case 1U:
    return 1U;
  case 2U:
    return external ? 2U : clkst_.value;
  default: /* reserved */
    return clkst_.value;
  }
}

void Mcg::Settle()
{
  for (bool changed = true; changed;) {
    Schedule();
    changed = false;
    for (Follower *f : {&oscInit_, &irefst_, &ircst_, &pllst_, &lock_, &clkst_}) {
      if (f->at <= bus_.Now()) {
        f->value = f->target;
        f->at = NEVER;
        changed = true;
      }
    }
  }
}

Picoseconds Mcg::NextDeadline() const
{
  Picoseconds next = NEVER;
  for (const Follower *f : {&oscInit_, &irefst_, &ircst_, &pllst_, &lock_, &clkst_}) {
    next = f->at < next ? f->at : next;
  }
  return next;
}

void Mcg::Advance()
{
  const uint8_t before = Status();
  Settle();
  if (Status() != before) {
    owner_.ClockSettingsChanged();
  }
}

uint32_t Mcg::IrcHz() const
{
  return ircst_.value != 0U ? FAST_IRC_HZ >> Field(sc_, SC_FCRDIV) : SLOW_IRC_HZ;
}

uint32_t Mcg::FllHz() const
{
  const bool bypassedLowPower = Field(c1_, C1_CLKS) != 0U && (c2_ & C2_LP) != 0U;
  if ((c6_ & C6_PLLS) != 0U || bypassedLowPower) {
    return 0U; /* the FLL is off in the PLL modes and in the bypass modes with LP */
  }
  uint64_t ref = SLOW_IRC_HZ;
  if (irefst_.value == 0U) {
    const uint32_t frdiv = Field(c1_, C1_FRDIV);
    uint32_t divider = 1U << frdiv;
    if (Field(c2_, C2_RANGE0) != 0U) {
      divider = frdiv == 6U ? 1280U : frdiv == 7U ? 1536U : 32U << frdiv;
    }
    ref = (c2_ & C2_EREFS0) != 0U && oscInit_.value != 0U ? CRYSTAL_HZ / divider : 0U;
  }
  return static_cast<uint32_t>(ref * FLL_FACTOR[(c4_ & C4_DMX32) != 0U ? 1 : 0][Field(c4_, C4_DRST_DRS)]);
}

McgClocks Mcg::Outputs() const
{
  McgClocks clocks;
  const bool external = (c2_ & C2_EREFS0) != 0U && oscInit_.value != 0U;
  clocks.fll = FllHz();
  clocks.pll = PllEnabled() && external ? PllReferenceHz() * ((c6_ & C6_VDIV0) + 24U) : 0U;
  clocks.ir = (c1_ & C1_IRCLKEN) != 0U ? IrcHz() : 0U;
  clocks.oscEr = (osc_.Cr() & Osc0::CR_ERCLKEN) != 0U && external ? CRYSTAL_HZ : 0U;
  const uint32_t byStatus[4] = {clocks.fll, IrcHz(), external ? CRYSTAL_HZ : 0U, clocks.pll};
  clocks.out = byStatus[clkst_.value];
  return clocks;
}

uint8_t Mcg::Status() const
{
  return static_cast<uint8_t>((lock_.value << 6U) | (pllst_.value << 5U) | (irefst_.value << 4U) |
                              (clkst_.value << 2U) | (oscInit_.value << 1U) | ircst_.value);
}

bool Mcg::ReadReg(uint32_t reg, uint8_t &value)
{
  const uint8_t regs[12] = {c1_, c2_, c3_, c4_, c5_, c6_, Status(), 0U, sc_, 0U, atcvh_, atcvl_};
  if (reg >= sizeof regs || reg == 7U || reg == 9U) {
    return false;
  }
  value = regs[reg];
  return true;
}

bool Mcg::WriteReg(uint32_t reg, uint8_t value)
{
  switch (reg) {
  case C1:
    c1_ = value;
    break;
  case C2:
    c2_ = static_cast<uint8_t>(value & C2_WRITABLE);
    break;
  case C3:
    c3_ = value;
    break;
  case C4:
    c4_ = value;
    break;
  case C5:
    c5_ = static_cast<uint8_t>(value & C5_WRITABLE);
    break;
  case C6:
    c6_ = value;
    break;
  case S:
    break; /* LOLS0, write 1 to clear: loss of lock never happens here */
  case SC:
    if ((value & SC_ATME) != 0U) {
      return false; /* the automatic trim machine is not modelled */
    }
    sc_ = static_cast<uint8_t>(Merge(sc_, value, 0xFFU, SC_WRITABLE, SC_ATMF | SC_LOCS0));
    break;
  case ATCVH:
    atcvh_ = value;
    break;
  case ATCVL:
    atcvl_ = value;
    break;
  default:
    return false;
  }
  owner_.ClockSettingsChanged();
  return true;
}

} // namespace chip
