#include "chip/port.h"

namespace chip {

namespace {

constexpr uint32_t PCR_ISF = 1U << 24U;    /* interrupt status, write 1 to clear */
constexpr uint32_t PCR_IRQC = 0x000F0000U; /* interrupt or DMA request on an edge or level */
constexpr uint32_t PCR_MUX = 0x00000700U;
constexpr uint32_t PCR_SETTINGS = 0x00000057U; /* DSE, PFE, SRE, PE, PS */
constexpr uint32_t PCR_WRITABLE = PCR_IRQC | PCR_MUX | PCR_SETTINGS;
constexpr uint32_t GPCLR = 0x80U, GPCHR = 0x84U, ISFR = 0xA0U;

} // namespace

const char *Port::Name() const
{
  static const char *const NAMES[5] = {"PORTA", "PORTB", "PORTC", "PORTD", "PORTE"};
  return NAMES[port_];
}

void Port::Reset()
{
  for (uint32_t &pcr : pcr_) {
    pcr = 0U; /* analog, the pin's digital functions off */
  }
  if (port_ == 0U) {
    /* The debug port and the NMI and RESET pins are on their functions out of reset, with their
     * pull resistors: SWD_CLK (PTA0) pulled down, SWD_DIO (PTA3), NMI_b (PTA4) and RESET_b (PTA20)
     * pulled up. */
    pcr_[0] = 0x00000702U;
    pcr_[3] = 0x00000703U;
    pcr_[4] = 0x00000703U;
    pcr_[20] = 0x00000703U;
  }
}

bool Port::WritePcr(unsigned pin, uint32_t data, uint32_t lanes)
{
  const uint32_t pcr = Merge(pcr_[pin], data, lanes, PCR_WRITABLE, PCR_ISF);
  if ((pcr & PCR_IRQC) != 0U) {
    return false; /* pin interrupts are not modelled */
  }
  pcr_[pin] = pcr;
  return true;
}

bool Port::ReadReg(uint32_t reg, uint32_t &value)
{
  if (reg < GPCLR) {
    value = pcr_[reg / 4U];
    return true;
  }
  switch (reg) {
  case GPCLR:
  case GPCHR:
    value = 0U; /* write-only */
    return true;
  case ISFR:
    value = 0U;
    for (unsigned pin = 0U; pin < 32U; ++pin) {
      value |= ((pcr_[pin] & PCR_ISF) != 0U ? 1U : 0U) << pin;
    }
    return true;
  default:
    return false;
  }
}

bool Port::WriteReg(uint32_t reg, uint32_t data, uint32_t lanes)
{
  if (reg < GPCLR) {
    return WritePcr(reg / 4U, data, lanes);
  }
  switch (reg) {
  case GPCLR:
  case GPCHR: {
    /* The low half (GPWD) goes to bits 15..0 of the PCR of each pin whose bit is set in the high
     * half (GPWE): pins 0..15 for GPCLR, 16..31 for GPCHR. */
    const unsigned first = reg == GPCLR ? 0U : 16U;
    const uint32_t enables = (data & lanes) >> 16U;
    for (unsigned i = 0U; i < 16U; ++i) {
      if ((enables & (1U << i)) != 0U && !WritePcr(first + i, data, lanes & 0xFFFFU)) {
        return false;
      }
    }
    return true;
  }
  case ISFR:
    for (unsigned pin = 0U; pin < 32U; ++pin) {
      if ((data & lanes & (1U << pin)) != 0U) {
        pcr_[pin] &= ~PCR_ISF;
      }
    }
    return true;
  default:
    return false;
  }
}

} // namespace chip
