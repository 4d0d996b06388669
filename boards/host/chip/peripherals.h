/* Every peripheral model of the simulated KL25Z, in one object the core owns: the list it routes
 * accesses by, the clock tree the SIM and the MCG set, the clock gates, a reset of all of them, the
 * outside end of UART0's line, and the LED's pins.
 *
 *   chip::Peripherals p(bus);        // bus: the core's chip::Bus
 *   chip::Peripheral *m = p.Find(address);   // nullptr: no model there (a bus error)
 *   if (!p.GateOn(m->Base())) ...           // the block's clock gate is off (a bus error)
 *   m->Read(address - m->Base(), size, value);
 *   p.Advance();                     // after each access, and once Now() reached p.NextDeadline()
 *
 * Models: SIM, the COP watchdog, MCG, OSC0, PORTA .. PORTE, UART0, TPM0 .. TPM2, PMC, SMC, RCM. */
#ifndef CHIP_PERIPHERALS_H_
#define CHIP_PERIPHERALS_H_

#include <stddef.h>
#include <stdint.h>

#include "chip/line.h"
#include "chip/mcg.h"
#include "chip/port.h"
#include "chip/power.h"
#include "chip/sim.h"
#include "chip/tpm.h"
#include "chip/uart0.h"

namespace chip {

/* The board's RGB LED: each colour's pin, driven by a TPM channel when the pin's MUX selects it.
 * The LED lights while its pin is low. */
enum Led : unsigned { LED_RED = 0U, LED_GREEN = 1U, LED_BLUE = 2U, LED_COUNT = 3U };

/* What the outside sees of the chip, each with its virtual time. Every default ignores it. */
class Listener {
public:
  virtual ~Listener() = default;
  /* A byte the outside end read off TX, at the end of its stop bit (errors: LINE_FE when the frame
   * did not end with a stop bit at the outside end's rate). */
  virtual void Sent(const LineByte &) {}
  /* A byte UART0 sampled off RX, at its stop bit, whether or not the firmware takes it (errors:
   * LINE_OR lost to an overrun, LINE_FE, LINE_NF, LINE_PF). */
  virtual void Received(const LineByte &) {}
  /* An LED channel's compare value in use changed (the pin is low for `compare` counts of each
   * period while its MUX selects the TPM; see PinLow()). */
  virtual void PwmChanged(unsigned, uint16_t, Picoseconds) {}
  /* The clock tree changed (a clock switch, a divider, a gate). */
  virtual void ClocksChanged(const Clocks &, Picoseconds) {}
};

class Peripherals final : private ClockSettings, private Uart0::Taps, private Tpm::Taps {
public:
  explicit Peripherals(Bus &bus);
  virtual ~Peripherals() = default;
  Peripherals(const Peripherals &) = delete;
  Peripherals &operator=(const Peripherals &) = delete;

  /* The models, for routing: each covers [Base(), Base() + Size()). */
  static constexpr size_t COUNT = 16U;
  Peripheral *const *Models() const { return models_; }
  /* The model whose block holds `address`; nullptr if none. */
  Peripheral *Find(uint32_t address) const;
  /* Whether the clock gate of the block at `base` is on (true for blocks without a gate). */
  bool GateOn(uint32_t base) const { return sim_.GateOn(base); }
  const Clocks &ClockTree() const { return clocks_; }

  /* Every model at its reset values; bytes on their way on either line are dropped. After a reset
   * the COP asked for, RCM SRS0 says so. */
  void Reset();
  /* The earliest deadline of all models, and the action of every model whose deadline has come. */
  Picoseconds NextDeadline() const;
  void Advance();

  void SetListener(Listener *listener) { listener_ = listener; }
  /* The outside end of UART0's line: its bit rate (8N1; by default the board's 48 MHz / 1252, what
   * the image's divisors give), and bytes sent from it now, after those already on their way. */
  void SetLineRate(const BitRate &rate) { uart0_.SetLineRate(rate); }
  void Inject(const uint8_t *bytes, size_t size);
  /* The levels of the two lines at `at` (true: high), for a waveform view. */
  bool TxLevel(Picoseconds at) const { return uart0_.Tx().Level(at); }
  bool RxLevel(Picoseconds at) const { return uart0_.Rx().Level(at); }

  /* Whether the LED's pin is low (lit) at `at`, not before the current state: red PTB18 (TPM2 ch 0,
   * MUX 3), green PTB19 (TPM2 ch 1, MUX 3), blue PTD1 (TPM0 ch 1, MUX 4). A pin on another
   * function is not driven low. */
  bool PinLow(unsigned led, Picoseconds at) const;
  /* Whether the LED channel's counter counts, and the start of its PWM period holding `at` (not
   * before the current state). */
  bool PwmRunning(unsigned led) const;
  Picoseconds PwmPeriodStart(unsigned led, Picoseconds at) const;

  /* The models by name, for tests and reports. */
  const Sim &SimModel() const { return sim_; }
  const Mcg &McgModel() const { return mcg_; }
  const Uart0 &Uart0Model() const { return uart0_; }
  const Tpm &TpmModel(unsigned unit) const { return tpm_[unit]; }
  const Port &PortModel(unsigned port) const { return port_[port]; }

private:
  void ClockSettingsChanged() override;
  void Transmitted(const LineByte &byte) override;
  void Received(const LineByte &byte) override;
  void CompareChanged(unsigned tpm, unsigned channel, uint16_t compare, Picoseconds at) override;
  static void CopTimedOut(void *self);
  uint32_t PeripheralClock(uint32_t source) const;

  Bus &bus_;
  Listener *listener_ = nullptr;
  Clocks clocks_;
  Sim sim_;
  Cop cop_;
  Osc0 osc0_;
  Mcg mcg_;
  Port port_[5];
  Uart0 uart0_;
  Tpm tpm_[3];
  Pmc pmc_;
  Smc smc_;
  Rcm rcm_;
  Peripheral *models_[COUNT];
};

} // namespace chip

#endif /* CHIP_PERIPHERALS_H_ */
