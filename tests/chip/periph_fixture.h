/* A fake core for the peripheral models: a bus whose time a test moves by hand, routing accesses
 * to the models as the chip's core does (no model or a gate off: refused), and running the models'
 * deadlines in time order. */
#ifndef TESTS_CHIP_PERIPH_FIXTURE_H_
#define TESTS_CHIP_PERIPH_FIXTURE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "chip/peripherals.h"

namespace chip_test {

using chip::Picoseconds;
constexpr Picoseconds US = 1000000U;
constexpr Picoseconds MS = 1000U * US;

class FakeBus final : public chip::Bus {
public:
  Picoseconds Now() const override { return now; }
  const chip::Clocks &ClockTree() const override { return *clocks; }
  void SetIrq(unsigned irq, bool level) override { irqs[irq] = level; }
  void RequestReset(const char *why) override { resets.emplace_back(why); }

  Picoseconds now = 0U;
  chip::Clocks defaults;
  const chip::Clocks *clocks = &defaults;
  bool irqs[32] = {};
  std::vector<std::string> resets;
};

/* What the listener saw. */
struct Seen final : chip::Listener {
  void Sent(const chip::LineByte &byte) override { sent.push_back(byte); }
  void Received(const chip::LineByte &byte) override { received.push_back(byte); }
  void PwmChanged(unsigned led, uint16_t compare, Picoseconds at) override
  {
    pwm.push_back({led, compare, at});
  }
  struct Pwm {
    unsigned led;
    uint16_t compare;
    Picoseconds at;
  };
  std::vector<chip::LineByte> sent, received;
  std::vector<Pwm> pwm;
};

class Chip {
public:
  Chip() : peripherals(bus)
  {
    bus.clocks = &peripherals.ClockTree();
    peripherals.SetListener(&seen);
  }
  /* An access as the core makes it: false where the chip answers with a bus error. */
  bool Write(uint32_t address, uint32_t value, unsigned size = 4U)
  {
    chip::Peripheral *model = peripherals.Find(address);
    const bool ok = model != nullptr && peripherals.GateOn(model->Base()) &&
                    model->Write(address - model->Base(), size, value);
    peripherals.Advance();
    return ok;
  }
  bool Read(uint32_t address, uint32_t &value, unsigned size = 4U)
  {
    chip::Peripheral *model = peripherals.Find(address);
    const bool ok = model != nullptr && peripherals.GateOn(model->Base()) &&
                    model->Read(address - model->Base(), size, value);
    peripherals.Advance();
    return ok;
  }
  /* The value read; a refused read fails the test. */
  uint32_t Get(uint32_t address, unsigned size = 4U);
  void Set(uint32_t address, uint32_t value, unsigned size = 4U);
  uint8_t Get8(uint32_t address) { return static_cast<uint8_t>(Get(address, 1U)); }
  void Set8(uint32_t address, uint8_t value) { Set(address, value, 1U); }
  /* Moves time to `at`, acting at every deadline on the way. */
  void RunTo(Picoseconds at);
  void RunFor(Picoseconds span) { RunTo(bus.now + span); }
  /* The clock set-up of the product image: watchdog off, 8 MHz crystal, PLL 96 MHz, core 48 MHz,
   * bus 24 MHz, UART0 and TPM clocks PLL / 2; runs the status waits. */
  void PeeAt48MHz();

  FakeBus bus;
  chip::Peripherals peripherals;
  Seen seen;
};

} // namespace chip_test

#endif /* TESTS_CHIP_PERIPH_FIXTURE_H_ */
