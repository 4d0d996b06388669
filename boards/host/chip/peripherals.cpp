/*
 * Joins the chip's models into one object that finds a model by address, derives the clock tree
 * and passes events outward. A model that alters a clock setting calls back into
 * ClockSettingsChanged(), which lets the MCG settle, recomputes the frequencies and hands them to
 * UART0, the timers and the watchdog. Line bytes and compare changes come back through the tap
 * overrides and go on to the listener, if one is set.
 */
#include "chip/peripherals.h"

namespace chip {

namespace {

struct LedPin {
  unsigned tpm, channel, port, pin, mux;
};
constexpr LedPin LED_PINS[LED_COUNT] = {
    {2U, 0U, 1U, 18U, 3U}, /* red: PTB18, TPM2_CH0 */
    {2U, 1U, 1U, 19U, 3U}, /* green: PTB19, TPM2_CH1 */
    {0U, 1U, 3U, 1U, 4U},  /* blue: PTD1, TPM0_CH1 */
};

/* The SIM gates of the clock consumers (the bit in SCGC4 or SCGC6) */
constexpr uint32_t UART0_GATE_BASE = Uart0::BASE;

} // namespace

// The closing Reset() settles the MCG, which reads bus_.Now(), so the bus must already be able to
// tell the time when this object is built.
Peripherals::Peripherals(Bus &bus)
    : bus_(bus), sim_(*this), cop_(bus, &Peripherals::CopTimedOut, this), osc0_(*this),
      mcg_(bus, *this, osc0_), port_{Port(0U), Port(1U), Port(2U), Port(3U), Port(4U)},
      uart0_(bus, *this), tpm_{Tpm(bus, *this, 0U), Tpm(bus, *this, 1U), Tpm(bus, *this, 2U)},
      models_{&sim_,     &cop_,   &osc0_,   &mcg_,    &port_[0], &port_[1], &port_[2], &port_[3],
              &port_[4], &uart0_, &tpm_[0], &tpm_[1], &tpm_[2],  &pmc_,     &smc_,     &rcm_}
{
  Reset();
}

Peripheral *Peripherals::Find(uint32_t address) const
{
  for (Peripheral *model : models_) {
    // The unsigned difference checks both ends at once: for the MCG at 0x40064000, size 0x0C,
    // address 0x40064008 gives 8 and matches, while 0x40063FFF wraps to 0xFFFFFFFF and does not.
    if (address - model->Base() < model->Size()) {
      return model;
    }
  }
  return nullptr;
}

void Peripherals::Reset()
{
  for (Peripheral *model : models_) {
    model->Reset();
  }
  // Zeroed clocks make the recomputation count as a change, so a listener hears of the reset's
  // clock tree. It comes after the loop because it combines registers of several models.
  clocks_ = Clocks{};
  ClockSettingsChanged();
}

void Peripherals::CopTimedOut(void *self)
{
  static_cast<Peripherals *>(self)->rcm_.SetNextCause(Rcm::Cause::WATCHDOG);
}

uint32_t Peripherals::PeripheralClock(uint32_t source) const
{
  switch (source) {
  case 1U:
    return (sim_.Sopt2() & sim::SOPT2_PLLFLLSEL) != 0U ? clocks_.mcgPll / 2U : clocks_.mcgFll;
  case 2U:
    return clocks_.oscEr;
  case 3U:
    return clocks_.mcgIr;
  default:
    return 0U;
  }
}

void Peripherals::ClockSettingsChanged()
{
  mcg_.Settle();
  const McgClocks mcg = mcg_.Outputs();
  Clocks clocks;
  clocks.mcgOut = mcg.out;
  clocks.mcgFll = mcg.fll;
  clocks.mcgPll = mcg.pll;
  clocks.mcgIr = mcg.ir;
  clocks.oscEr = mcg.oscEr;
  clocks.core = mcg.out / (Field(sim_.Clkdiv1(), sim::CLKDIV1_OUTDIV1) + 1U);
  clocks.bus = clocks.core / (Field(sim_.Clkdiv1(), sim::CLKDIV1_OUTDIV4) + 1U);
  const bool changed = clocks.core != clocks_.core || clocks.bus != clocks_.bus ||
                       clocks.mcgOut != clocks_.mcgOut || clocks.mcgFll != clocks_.mcgFll ||
                       clocks.mcgPll != clocks_.mcgPll || clocks.mcgIr != clocks_.mcgIr ||
                       clocks.oscEr != clocks_.oscEr;
  // Stored before the consumers are updated, since PeripheralClock() reads clocks_. They are
  // updated even when the tree is unchanged, because a gate or source selection may have moved
  // alone.
  clocks_ = clocks;
  /* The consumers' clocks, each off while its gate is. */
  const uint32_t sopt2 = sim_.Sopt2();
  uart0_.SetClock(sim_.GateOn(UART0_GATE_BASE) ? PeripheralClock(Field(sopt2, sim::SOPT2_UART0SRC)) : 0U);
  for (Tpm &tpm : tpm_) {
    tpm.SetClock(sim_.GateOn(tpm.Base()) ? PeripheralClock(Field(sopt2, sim::SOPT2_TPMSRC)) : 0U);
  }
  cop_.SetBusClock(clocks_.bus);
  if (changed && listener_ != nullptr) {
    listener_->ClocksChanged(clocks_, bus_.Now());
  }
}

Picoseconds Peripherals::NextDeadline() const
{
  Picoseconds next = NEVER;
  for (const Peripheral *model : models_) {
    const Picoseconds at = model->NextDeadline();
    next = at < next ? at : next;
  }
  return next;
}

void Peripherals::Advance()
{
  const Picoseconds now = bus_.Now();
  for (Peripheral *model : models_) {
    // Each deadline is asked for at the model's turn, so one moved by an earlier model's action in
    // this pass counts.
    if (model->NextDeadline() <= now) {
      model->Advance();
    }
  }
}

void Peripherals::Inject(const uint8_t *bytes, size_t size)
{
  uart0_.Inject(bytes, static_cast<unsigned>(size));
}

bool Peripherals::PinLow(unsigned led, Picoseconds at) const
{
  if (led >= LED_COUNT) {
    return false;
  }
  const LedPin &pin = LED_PINS[led];
  return port_[pin.port].PinMux(pin.pin) == pin.mux && tpm_[pin.tpm].OutputLow(pin.channel, at);
}

bool Peripherals::PwmRunning(unsigned led) const
{
  return led < LED_COUNT && tpm_[LED_PINS[led].tpm].Running();
}

Picoseconds Peripherals::PwmPeriodStart(unsigned led, Picoseconds at) const
{
  return led < LED_COUNT ? tpm_[LED_PINS[led].tpm].PeriodStart(at) : at;
}

void Peripherals::Transmitted(const LineByte &byte)
{
  if (listener_ != nullptr) {
    listener_->Sent(byte);
  }
}

void Peripherals::Received(const LineByte &byte)
{
  if (listener_ != nullptr) {
    listener_->Received(byte);
  }
}

void Peripherals::CompareChanged(unsigned tpm, unsigned channel, uint16_t compare, Picoseconds at)
{
  // Maps the channel back to its LED: TPM2 channel 1 reports LED 1 (green), and TPM1, which drives
  // no LED, reports nothing.
  for (unsigned led = 0U; led < LED_COUNT; ++led) {
    if (LED_PINS[led].tpm == tpm && LED_PINS[led].channel == channel && listener_ != nullptr) {
      listener_->PwmChanged(led, compare, at);
    }
  }
}

} // namespace chip
