#include "chip/sim.h"

namespace chip {

namespace {

/* Register offsets from the SIM's base. */
constexpr uint32_t SOPT1 = 0x0000U, SOPT1CFG = 0x0004U, SOPT2 = 0x1004U, SOPT4 = 0x100CU, SOPT5 = 0x1010U,
                   SOPT7 = 0x1018U, SDID = 0x1024U, SCGC4 = 0x1034U, SCGC5 = 0x1038U, SCGC6 = 0x103CU,
                   SCGC7 = 0x1040U, CLKDIV1 = 0x1044U, FCFG1 = 0x104CU, UIDMH = 0x1058U, UIDML = 0x105CU,
                   UIDL = 0x1060U;

/* SOPT1's USB bits take a write only while their write enable in SOPT1CFG is set. */
constexpr uint32_t SOPT1_OSC32KSEL = 0x000C0000U;
constexpr uint32_t SOPT1_USBVSTBY = 1U << 29U, SOPT1_USBSSTBY = 1U << 30U, SOPT1_USBREGEN = 1U << 31U;
constexpr uint32_t SOPT1CFG_URWE = 1U << 24U, SOPT1CFG_UVSWE = 1U << 25U, SOPT1CFG_USSWE = 1U << 26U;

/* MKL25Z128VLK4: KL2x family, KLx5 subfamily, KL series, 16 KB SRAM, 80 pins. */
constexpr uint32_t SDID_VALUE = (2U << 28U) | (5U << 24U) | (1U << 20U) | (5U << 16U) | (1U << 12U) | 6U;
/* A unique identification of this simulated part (each chip has its own). */
constexpr uint32_t UID[3] = {0x0000FFFFU, 0x4E584D53U, 0x4B4C3235U};

struct Gate {
  uint32_t base;
  uint8_t scgc; /* 4..7 */
  uint8_t bit;
};

/* Every gated block of the chip, whether or not it is modelled: an access to one whose gate is off
 * is refused before its model (or its absence) is looked at. */
constexpr Gate GATES[] = {
    {0x40066000U, 4U, 6U},  /* I2C0 */
    {0x40067000U, 4U, 7U},  /* I2C1 */
    {0x4006A000U, 4U, 10U}, /* UART0 */
    {0x4006B000U, 4U, 11U}, /* UART1 */
    {0x4006C000U, 4U, 12U}, /* UART2 */
    {0x40072000U, 4U, 18U}, /* USB OTG */
    {0x40073000U, 4U, 19U}, /* CMP */
    {0x40076000U, 4U, 22U}, /* SPI0 */
    {0x40077000U, 4U, 23U}, /* SPI1 */
    {0x40040000U, 5U, 0U},  /* LPTMR */
    {0x40045000U, 5U, 5U},  /* TSI */
    {0x40049000U, 5U, 9U},  /* PORTA */
    {0x4004A000U, 5U, 10U}, /* PORTB */
    {0x4004B000U, 5U, 11U}, /* PORTC */
    {0x4004C000U, 5U, 12U}, /* PORTD */
    {0x4004D000U, 5U, 13U}, /* PORTE */
    {0x40020000U, 6U, 0U},  /* flash memory controller registers */
    {0x40021000U, 6U, 1U},  /* DMAMUX */
    {0x40037000U, 6U, 23U}, /* PIT */
    {0x40038000U, 6U, 24U}, /* TPM0 */
    {0x40039000U, 6U, 25U}, /* TPM1 */
    {0x4003A000U, 6U, 26U}, /* TPM2 */
    {0x4003B000U, 6U, 27U}, /* ADC0 */
    {0x4003D000U, 6U, 29U}, /* RTC */
    {0x4003F000U, 6U, 31U}, /* DAC0 */
    {0x40008000U, 7U, 8U},  /* DMA */
};

} // namespace

void Sim::Reset()
{
  sopt1_ = SOPT1_USBREGEN;
  sopt1cfg_ = sopt2_ = sopt4_ = sopt5_ = sopt7_ = 0U;
  scgc4_ = 0xF0000030U; /* the reserved bits read as 1 */
  scgc5_ = 0x00000182U;
  scgc6_ = 0x00000001U;   /* the flash controller's gate on */
  scgc7_ = 0x00000100U;   /* DMA on */
  clkdiv1_ = 0x00010000U; /* core = MCGOUTCLK, bus = core / 2 */
  fcfg1_ = 0x0F000000U;   /* 128 KB of program flash */
}

bool Sim::GateOn(uint32_t base) const
{
  const uint32_t scgc[4] = {scgc4_, scgc5_, scgc6_, scgc7_};
  for (const Gate &gate : GATES) {
    if (gate.base == base) {
      return (scgc[gate.scgc - 4U] & (1U << gate.bit)) != 0U;
    }
  }
  return true;
}

/* The register at `reg` that takes writes, with the mask of the bits that do. */
uint32_t *Sim::Writable(uint32_t reg, uint32_t &mask)
{
  switch (reg) {
  case SOPT1:
    mask = SOPT1_OSC32KSEL | ((sopt1cfg_ & SOPT1CFG_URWE) != 0U ? SOPT1_USBREGEN : 0U) |
           ((sopt1cfg_ & SOPT1CFG_UVSWE) != 0U ? SOPT1_USBVSTBY : 0U) |
           ((sopt1cfg_ & SOPT1CFG_USSWE) != 0U ? SOPT1_USBSSTBY : 0U);
    return &sopt1_;
  case SOPT1CFG:
    mask = SOPT1CFG_URWE | SOPT1CFG_UVSWE | SOPT1CFG_USSWE;
    return &sopt1cfg_;
  case SOPT2:
    mask = sim::SOPT2_UART0SRC | sim::SOPT2_TPMSRC | (1U << 18U) /* USBSRC */ | sim::SOPT2_PLLFLLSEL |
           0xE0U /* CLKOUTSEL */ | 0x10U /* RTCCLKOUTSEL */;
    return &sopt2_;
  case SOPT4:
    mask = 0x071C0000U; /* TPMxCLKSEL, TPM2CH0SRC, TPM1CH0SRC */
    return &sopt4_;
  case SOPT5:
    mask = 0x00070077U; /* UARTxODE, UART1 and UART0 RX and TX sources */
    return &sopt5_;
  case SOPT7:
    mask = 0x0000009FU; /* ADC0 trigger selection */
    return &sopt7_;
  case SCGC4:
    mask = 0x00CC1CC0U;
    return &scgc4_;
  case SCGC5:
    mask = 0x00003E21U;
    return &scgc5_;
  case SCGC6:
    mask = 0xAF800003U;
    return &scgc6_;
  case SCGC7:
    mask = 0x00000100U;
    return &scgc7_;
  case CLKDIV1:
    mask = sim::CLKDIV1_OUTDIV1 | sim::CLKDIV1_OUTDIV4;
    return &clkdiv1_;
  case FCFG1:
    mask = 0x00000003U; /* FLASHDOZE, FLASHDIS */
    return &fcfg1_;
  default:
    return nullptr;
  }
}

bool Sim::ReadReg(uint32_t reg, uint32_t &value)
{
  uint32_t mask = 0U;
  if (const uint32_t *r = Writable(reg, mask)) {
    value = *r;
    return true;
  }
  switch (reg) {
  case SDID:
    value = SDID_VALUE;
    return true;
  case UIDMH:
  case UIDML:
  case UIDL:
    value = UID[(reg - UIDMH) / 4U];
    return true;
  default:
    return false;
  }
}

bool Sim::WriteReg(uint32_t reg, uint32_t data, uint32_t lanes)
{
  uint32_t mask = 0U;
  if (uint32_t *r = Writable(reg, mask)) {
    *r = Merge(*r, data, lanes, mask);
    owner_.ClockSettingsChanged();
    return true;
  }
  /* The identification registers are read-only: a write leaves them. */
  return reg == SDID || reg == UIDMH || reg == UIDML || reg == UIDL;
}

/* The COP. */
namespace {
constexpr uint32_t COPC = 0x0U, SRVCOP = 0x4U;
constexpr uint32_t COPC_COPT = 0x0CU;    /* 00 off, else the timeout 2^5, 2^8, 2^10 cycles (LPO) */
constexpr uint32_t COPC_COPCLKS = 0x02U; /* 1: the bus clock, 2^13, 2^16, 2^18 cycles */
constexpr uint32_t COPC_COPW = 0x01U;    /* windowed: a service in the first 75% of the period resets */
constexpr uint32_t LPO_HZ = 1000U;       /* the low-power oscillator */
} // namespace

void Cop::Reset()
{
  copc_ = COPC_COPT; /* the longest LPO timeout */
  written_ = false;
  armed_ = false;
  Restart();
}

uint32_t Cop::CountHz() const
{
  return (copc_ & COPC_COPCLKS) != 0U ? busHz_ : LPO_HZ;
}

uint64_t Cop::TimeoutCycles() const
{
  static constexpr unsigned LPO_SHIFT[4] = {0U, 5U, 8U, 10U};
  const unsigned shift = LPO_SHIFT[Field(copc_, COPC_COPT)];
  return uint64_t{1} << ((copc_ & COPC_COPCLKS) != 0U ? shift + 8U : shift); /* 2^13, 2^16, 2^18 */
}

void Cop::Restart()
{
  counted_ = 0U;
  since_ = bus_.Now();
  Schedule();
}

void Cop::Schedule()
{
  const uint32_t hz = CountHz();
  const uint64_t timeout = TimeoutCycles();
  if (Field(copc_, COPC_COPT) == 0U || hz == 0U) {
    deadline_ = NEVER;
    return;
  }
  deadline_ = since_ + SpanOf(timeout > counted_ ? timeout - counted_ : 0U, hz);
}

void Cop::SetBusClock(uint32_t hz)
{
  if (hz == busHz_) {
    return;
  }
  const Picoseconds now = bus_.Now();
  if ((copc_ & COPC_COPCLKS) != 0U && busHz_ != 0U) {
    counted_ += CyclesIn(now - since_, busHz_);
    since_ = now;
  }
  busHz_ = hz;
  Schedule();
}

void Cop::Advance()
{
  if (bus_.Now() < deadline_) {
    return;
  }
  deadline_ = NEVER;
  timedOut_(context_);
  bus_.RequestReset("COP watchdog timeout");
}

bool Cop::ReadReg(uint32_t reg, uint32_t &value)
{
  switch (reg) {
  case COPC:
    value = copc_;
    return true;
  case SRVCOP:
    value = 0U; /* write-only */
    return true;
  default:
    return false;
  }
}

bool Cop::WriteReg(uint32_t reg, uint32_t data, uint32_t lanes)
{
  switch (reg) {
  case COPC:
    if (!written_) {
      written_ = true; /* write-once after a reset */
      copc_ = Merge(copc_, data, lanes, COPC_COPT | COPC_COPCLKS | COPC_COPW);
      Restart();
    }
    return true;
  case SRVCOP: {
    if ((lanes & 0xFFU) == 0U) {
      return true;
    }
    const uint32_t byte = data & 0xFFU;
    if (byte == 0xAAU && armed_) {
      const uint32_t hz = CountHz();
      const uint64_t elapsed = counted_ + (hz == 0U ? 0U : CyclesIn(bus_.Now() - since_, hz));
      if ((copc_ & COPC_COPW) != 0U && Field(copc_, COPC_COPT) != 0U && elapsed < TimeoutCycles() / 4U * 3U) {
        deadline_ = bus_.Now(); /* serviced before its window: the reset is due now */
      } else {
        Restart();
      }
    }
    armed_ = byte == 0x55U;
    return true;
  }
  default:
    return false;
  }
}

} // namespace chip
