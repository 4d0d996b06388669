/* A port's pin control (PORTA .. PORTE): each pin's multiplexer and its electrical settings, and the
 * pin interrupt flags (write 1 to clear). No pin input changes here, so no flag is ever set, and a
 * pin interrupt (IRQC) is refused as a setting the model lacks; the multiplexer decides what drives
 * each pin (PinMux()). */
#ifndef CHIP_PORT_H_
#define CHIP_PORT_H_

#include <stdint.h>

#include "chip/registers.h"

namespace chip {

class Port final : public Block32 {
public:
  /* port 0 .. 4: PORTA .. PORTE */
  explicit Port(unsigned port) : port_(port) { Reset(); }
  const char *Name() const override;
  uint32_t Base() const override { return 0x40049000U + 0x1000U * port_; }
  uint32_t Size() const override { return 0xA4U; } /* PCR0 .. PCR31, GPCLR, GPCHR, ISFR */
  void Reset() override;

  /* The alternative the pin's PCR MUX selects (0 off, 1 GPIO, 2 .. 7 the pin's functions). */
  unsigned PinMux(unsigned pin) const { return (pcr_[pin] >> 8U) & 7U; }

private:
  bool ReadReg(uint32_t reg, uint32_t &value) override;
  bool WriteReg(uint32_t reg, uint32_t data, uint32_t lanes) override;
  bool WritePcr(unsigned pin, uint32_t data, uint32_t lanes);

  unsigned port_;
  uint32_t pcr_[32] = {};
};

} // namespace chip

#endif /* CHIP_PORT_H_ */
