/*
 * Models a timer without stepping it: the count is worked out from an anchor (a time, the count
 * then, and a rate) whenever it is needed. Register accesses and Advance() first call Sync(),
 * which raises the flags passed since the last look and takes buffered MOD and CnV values at an
 * overflow. Update() turns flags and enables into the interrupt line, and NextDeadline() tells
 * when the model must next be advanced. The const queries about the count, period and output work
 * from the same anchor for a given time and change nothing.
 */
#include "chip/tpm.h"

namespace chip {

namespace {

constexpr uint32_t SC = 0x00U, CNT = 0x04U, MOD = 0x08U, CHANNELS = 0x0CU, STATUS = 0x50U, CONF = 0x84U;
constexpr uint32_t SC_DMA = 0x100U, SC_TOF = 0x80U, SC_TOIE = 0x40U, SC_CPWMS = 0x20U, SC_CMOD = 0x18U,
                   SC_PS = 0x07U;
constexpr uint32_t CNSC_CHF = 0x80U, CNSC_CHIE = 0x40U, CNSC_MSB = 0x20U, CNSC_MSA = 0x10U, CNSC_ELSB = 0x08U,
                   CNSC_ELSA = 0x04U, CNSC_DMA = 0x01U;
constexpr uint32_t CNSC_MODE = CNSC_MSB | CNSC_MSA | CNSC_ELSB | CNSC_ELSA;
constexpr uint32_t CONF_REFUSED = 0x00070200U;  /* CROT, CSOO, CSOT, GTBEEN */
constexpr uint32_t CONF_WRITABLE = 0x0F0000E0U; /* TRGSEL, DBGMODE, DOZEEN */
constexpr uint64_t NEVER_TICKS = ~uint64_t{0};
constexpr unsigned IRQ_BASE = 17U; /* TPM0; TPM1 18, TPM2 19 */

/* The first of first + k * period (k >= 0) above `after`. */
uint64_t NextOf(uint64_t first, uint64_t period, uint64_t after)
{
  if (first > after) {
    return first;
  }
  // Strictly above: with first 5 and period 10, an `after` of 15 gives 25, so an event already
  // seen is not returned again.
  return first + ((after - first) / period + 1U) * period;
}

} // namespace

const char *Tpm::Name() const
{
  static const char *const NAMES[3] = {"TPM0", "TPM1", "TPM2"};
  return NAMES[unit_];
}

void Tpm::Reset()
{
  // The input clock in clockHz_ is kept, so a later SC write can start counting without another
  // SetClock().
  sc_ = conf_ = 0U;
  mod_ = modBuffer_ = 0xFFFFU;
  modPending_ = false;
  for (unsigned ch = 0U; ch < MAX_CHANNELS; ++ch) {
    cnsc_[ch] = cnv_[ch] = cnvBuffer_[ch] = 0U;
    cnvPending_[ch] = false;
  }
  counter_ = Counter{};
  counter_.since = bus_.Now();
  irq_ = false;
  bus_.SetIrq(IRQ_BASE + unit_, false);
}

uint64_t Tpm::FirstOverflow(const Counter &c, uint32_t mod)
{
  return c.count <= mod ? mod + 1U - c.count : 0x10000U - c.count; /* above MOD it wraps at 0xFFFF */
}

uint32_t Tpm::CountAfter(const Counter &c, uint32_t mod, uint64_t ticks)
{
  const uint64_t first = FirstOverflow(c, mod);
  // With count 7 and MOD 9 the first overflow is at tick 3; after 5 ticks the count is (5 - 3) %
  // 10 = 2.
  return static_cast<uint32_t>(ticks < first ? c.count + ticks : (ticks - first) % (uint64_t{mod} + 1U));
}

uint64_t Tpm::NextMatch(const Counter &c, uint32_t mod, uint32_t value, uint64_t after)
{
  const uint64_t first = FirstOverflow(c, mod);
  // Count 5, MOD 9, value 8: the match is at tick 3, then at 5 + 8 = 13, and every 10 ticks on. A
  // value above MOD can match only on this first stretch, when the count itself starts above MOD;
  // after that it is never reached.
  if (value > c.count && value - c.count < first && value - c.count > after) {
    return value - c.count; /* before the first overflow */
  }
  return value <= mod ? NextOf(first + value, uint64_t{mod} + 1U, after) : NEVER_TICKS;
}

uint64_t Tpm::NextOverflow(const Counter &c, uint64_t after) const
{
  return NextOf(FirstOverflow(c, mod_), uint64_t{mod_} + 1U, after);
}

void Tpm::SetCounterRate(Counter &c) const
{
  // A rate of 0 marks a stopped counter, which the other methods test for. The prescaler divides
  // by 2^PS, so PS 3 gives 8.
  const bool counting = Field(sc_, SC_CMOD) == 1U && clockHz_ != 0U;
  c.hz = counting ? clockHz_ : 0U;
  c.div = uint64_t{1} << Field(sc_, SC_PS);
}

bool Tpm::Pwm(unsigned channel) const
{
  return (cnsc_[channel] & CNSC_MSB) != 0U && (cnsc_[channel] & (CNSC_ELSB | CNSC_ELSA)) != 0U;
}

bool Tpm::Pending() const
{
  bool pending = modPending_;
  for (unsigned ch = 0U; ch < Channels(); ++ch) {
    pending = pending || cnvPending_[ch];
  }
  return pending;
}

void Tpm::FlagsUpTo(uint64_t ticks)
{
  // Looks at the ticks after `seen` up to and including `ticks`, so a flag that software cleared
  // is not raised again by the same event. Several events in the span merge into one flag.
  if (NextOverflow(counter_, counter_.seen) <= ticks) {
    sc_ |= SC_TOF;
  }
  for (unsigned ch = 0U; ch < Channels(); ++ch) {
    /* a disabled channel does not compare */
    if ((cnsc_[ch] & CNSC_MODE) != 0U && NextMatch(counter_, mod_, cnv_[ch], counter_.seen) <= ticks) {
      cnsc_[ch] |= CNSC_CHF;
    }
  }
  counter_.seen = ticks;
}

void Tpm::TakeBuffers(Picoseconds at)
{
  if (modPending_) {
    mod_ = modBuffer_;
    modPending_ = false;
  }
  for (unsigned ch = 0U; ch < Channels(); ++ch) {
    // The tap hears only of a real change; rewriting the same value just ends the pending state.
    if (cnvPending_[ch] && cnvBuffer_[ch] != cnv_[ch]) {
      cnv_[ch] = cnvBuffer_[ch];
      taps_.CompareChanged(unit_, ch, static_cast<uint16_t>(cnv_[ch]), at);
    }
    cnvPending_[ch] = false;
  }
}

void Tpm::Sync()
{
  const Picoseconds now = bus_.Now();
  if (counter_.hz == 0U) {
    // The anchor's time moves along while the counter stands still, so the stopped time is not
    // counted once it runs again.
    counter_.since = now;
    counter_.seen = 0U;
    return;
  }
  /* Each overflow on the way takes the buffered values; the counter starts again from 0 there. */
  for (uint64_t overflow = NextOverflow(counter_, counter_.seen);
       Pending() && overflow <= counter_.TicksAt(now); overflow = NextOverflow(counter_, counter_.seen)) {
    // The flags come first, because ticks up to this overflow are measured from the old anchor
    // with the old MOD and CnV. TakeBuffers() then leaves nothing pending, so later overflows need
    // no new anchor.
    FlagsUpTo(overflow);
    const Picoseconds at = counter_.TimeOf(overflow);
    counter_.since = at;
    counter_.count = 0U;
    counter_.seen = 0U;
    TakeBuffers(at);
  }
  FlagsUpTo(counter_.TicksAt(now));
}

void Tpm::Restart()
{
  // The count must be taken before the anchor's time and rate change. Clearing `seen` drops the
  // flag history, so callers run Sync() first.
  counter_.count = CountAfter(counter_, mod_, counter_.TicksAt(bus_.Now()));
  counter_.since = bus_.Now();
  counter_.seen = 0U;
  SetCounterRate(counter_);
}

void Tpm::SetClock(uint32_t hz)
{
  if (hz == clockHz_) {
    return;
  }
  Sync();
  Restart();
  // Restart() has fixed the count under the old clock; the rate is then set again from the new
  // one.
  clockHz_ = hz;
  SetCounterRate(counter_);
  Update();
}

Picoseconds Tpm::NextDeadline() const
{
  if (counter_.hz == 0U) {
    return NEVER;
  }
  uint64_t next = NEVER_TICKS;
  for (unsigned ch = 0U; ch < Channels(); ++ch) {
    // A channel whose flag is already set needs no deadline, as its interrupt is already
    // requested.
    if ((cnsc_[ch] & (CNSC_CHIE | CNSC_CHF)) == CNSC_CHIE) {
      const uint64_t match = NextMatch(counter_, mod_, cnv_[ch], counter_.seen);
      next = match < next ? match : next;
    }
  }
  // Buffered values need the overflow even with no interrupt enabled, so that they are taken and
  // the taps told without a register access.
  if (Pending() || (sc_ & (SC_TOIE | SC_TOF)) == SC_TOIE) {
    const uint64_t overflow = NextOverflow(counter_, counter_.seen);
    next = overflow < next ? overflow : next;
  }
  return next == NEVER_TICKS ? NEVER : counter_.TimeOf(next);
}

void Tpm::Advance()
{
  Sync();
  Update();
}

void Tpm::Update()
{
  // The line is a level, the OR of all enabled flags, and the bus is told only when it changes.
  bool level = (sc_ & (SC_TOIE | SC_TOF)) == (SC_TOIE | SC_TOF);
  for (unsigned ch = 0U; ch < Channels(); ++ch) {
    level = level || (cnsc_[ch] & (CNSC_CHIE | CNSC_CHF)) == (CNSC_CHIE | CNSC_CHF);
  }
  if (level != irq_) {
    irq_ = level;
    bus_.SetIrq(IRQ_BASE + unit_, level);
  }
}

Tpm::Counter Tpm::CounterAt(Picoseconds at, uint32_t &mod) const
{
  Counter c = counter_;
  mod = mod_;
  // `at` may lie past an overflow that Sync() has not handled yet, so a copy is anchored there
  // with the buffered MOD. A pending CnV does not affect the count and is left to OutputLow().
  if (modPending_ && c.hz != 0U) {
    const uint64_t overflow = NextOverflow(c, c.seen);
    if (c.TimeOf(overflow) <= at) {
      c.since = c.TimeOf(overflow);
      c.count = 0U;
      mod = modBuffer_;
    }
  }
  return c;
}

uint16_t Tpm::CountAt(Picoseconds at) const
{
  uint32_t mod = 0U;
  const Counter c = CounterAt(at, mod);
  return static_cast<uint16_t>(CountAfter(c, mod, c.TicksAt(at)));
}

Picoseconds Tpm::PeriodStart(Picoseconds at) const
{
  uint32_t mod = 0U;
  const Counter c = CounterAt(at, mod);
  if (c.hz == 0U) {
    return c.since;
  }
  const uint64_t ticks = c.TicksAt(at);
  const uint64_t first = FirstOverflow(c, mod);
  if (ticks < first) {
    /* in the period the anchor's count belongs to: it began `count` counts before the anchor */
    const Picoseconds back = SpanOf(uint64_t{c.count} * c.div, c.hz);
    return c.since > back ? c.since - back : 0U;
  }
  // With count 4 and MOD 9 the first overflow is at tick 6; at tick 27 the period began at 6 + 21
  // / 10 * 10 = 26.
  return c.TimeOf(first + (ticks - first) / (uint64_t{mod} + 1U) * (uint64_t{mod} + 1U));
}

bool Tpm::OutputLow(unsigned channel, Picoseconds at) const
{
  if (channel >= Channels() || !Pwm(channel)) {
    return false; /* the channel does not drive its pin */
  }
  uint32_t compare = cnv_[channel];
  uint32_t mod = mod_;
  // If the next overflow falls by `at`, the buffered values already rule the output then, though
  // they are not yet taken.
  if (counter_.hz != 0U && (cnvPending_[channel] || modPending_) &&
      counter_.TimeOf(NextOverflow(counter_, counter_.seen)) <= at) {
    compare = cnvPending_[channel] ? cnvBuffer_[channel] : compare;
    mod = modPending_ ? modBuffer_ : mod;
  }
  /* In the pulse from the overflow until the match; CnV above MOD: the whole period. */
  const bool pulse = compare > mod || CountAt(at) < compare;
  // MOD 99 and CnV 25 give a pulse over counts 0 to 24. With ELSA set the pin is low in the pulse,
  // otherwise low outside it, so CnV 0 then keeps it low throughout.
  const bool lowTrue = (cnsc_[channel] & CNSC_ELSA) != 0U;
  return pulse == lowTrue;
}

bool Tpm::ReadReg(uint32_t reg, uint32_t &value)
{
  Sync();
  // Each channel has a CnSC and CnV pair, 8 bytes apart: offset 0x18 is 12 past the first, so
  // channel 1's CnV.
  if (reg >= CHANNELS && reg < CHANNELS + 8U * Channels()) {
    const unsigned ch = (reg - CHANNELS) / 8U;
    /* CnV reads the value written last, buffered or not */
    value = (reg - CHANNELS) % 8U == 0U ? cnsc_[ch] : (cnvPending_[ch] ? cnvBuffer_[ch] : cnv_[ch]);
    return true;
  }
  switch (reg) {
  case SC:
    value = sc_;
    return true;
  case CNT:
    value = CountAfter(counter_, mod_, counter_.TicksAt(bus_.Now()));
    return true;
  case MOD:
    value = modPending_ ? modBuffer_ : mod_;
    return true;
  case STATUS:
    value = (sc_ & SC_TOF) != 0U ? 0x100U : 0U;
    for (unsigned ch = 0U; ch < Channels(); ++ch) {
      value |= (cnsc_[ch] & CNSC_CHF) != 0U ? 1U << ch : 0U;
    }
    return true;
  case CONF:
    value = conf_;
    return true;
  default:
    return false;
  }
}

bool Tpm::WriteChannel(unsigned ch, bool value, uint32_t data, uint32_t lanes)
{
  if (!value) {
    // The merge goes to a local copy, so a refused mode leaves the register and its flag as they
    // were.
    const uint32_t cnsc = Merge(cnsc_[ch], data, lanes, CNSC_CHIE | CNSC_MODE | CNSC_DMA, CNSC_CHF);
    const uint32_t mode = cnsc & CNSC_MODE;
    const bool pwmOrOff = (cnsc & CNSC_MSB) != 0U || mode == 0U;
    if ((cnsc & CNSC_DMA) != 0U || !pwmOrOff) {
      return false; /* input capture, output compare, DMA */
    }
    cnsc_[ch] = cnsc;
    return true;
  }
  // cnvBuffer_ follows direct writes too, so byte writes build on the last value written: 0x0100,
  // then 0x20 on the low lane, gives 0x0120.
  const uint32_t cnv = Merge(cnvBuffer_[ch], data, lanes, 0xFFFFU);
  if (Field(sc_, SC_CMOD) != 0U && Pwm(ch)) {
    cnvBuffer_[ch] = cnv; /* taken at the next overflow */
    cnvPending_[ch] = true;
    return true;
  }
  cnvBuffer_[ch] = cnv;
  cnvPending_[ch] = false;
  if (cnv != cnv_[ch]) {
    cnv_[ch] = cnv;
    taps_.CompareChanged(unit_, ch, static_cast<uint16_t>(cnv), bus_.Now());
  }
  return true;
}

bool Tpm::WriteSc(uint32_t data, uint32_t lanes)
{
  const uint32_t sc = Merge(sc_, data, lanes, SC_DMA | SC_TOIE | SC_CPWMS | SC_CMOD | SC_PS, SC_TOF);
  if ((sc & (SC_DMA | SC_CPWMS)) != 0U || Field(sc, SC_CMOD) > 1U) {
    return false; /* DMA, centre-aligned PWM, the external clock */
  }
  // Only a changed clock mode or prescaler moves the anchor; switching TOIE leaves it alone.
  if (((sc_ ^ sc) & (SC_CMOD | SC_PS)) != 0U) {
    Restart(); /* the count so far at the old rate, from here on the new one */
  }
  sc_ = sc;
  // Restart() used the old sc_, so the rate is derived again from the new value.
  SetCounterRate(counter_);
  return true;
}

/* STATUS: a 1 clears TOF (bit 8) or a channel's CHF. */
void Tpm::ClearStatus(uint32_t ones)
{
  if ((ones & 0x100U) != 0U) {
    sc_ &= ~SC_TOF;
  }
  for (unsigned ch = 0U; ch < Channels(); ++ch) {
    if ((ones & (1U << ch)) != 0U) {
      cnsc_[ch] &= ~CNSC_CHF;
    }
  }
}

bool Tpm::WriteReg(uint32_t reg, uint32_t data, uint32_t lanes)
{
  // Time up to now must be settled under the old settings before the write changes them.
  Sync();
  bool ok = true;
  if (reg >= CHANNELS && reg < CHANNELS + 8U * Channels()) {
    ok = WriteChannel((reg - CHANNELS) / 8U, (reg - CHANNELS) % 8U != 0U, data, lanes);
  } else {
    switch (reg) {
    case SC:
      ok = WriteSc(data, lanes);
      break;
    case CNT:
      counter_.count = 0U; /* any write clears the counter */
      counter_.since = bus_.Now();
      counter_.seen = 0U;
      break;
    case MOD: {
      // A partial write builds on the pending value if there is one, so two byte writes before an
      // overflow both count.
      const uint32_t mod = Merge(modPending_ ? modBuffer_ : mod_, data, lanes, 0xFFFFU);
      if (Field(sc_, SC_CMOD) != 0U) {
        modBuffer_ = mod; /* taken at the next overflow */
        modPending_ = true;
      } else {
        mod_ = modBuffer_ = mod;
        modPending_ = false;
      }
      break;
    }
    case STATUS:
      ClearStatus(data & lanes);
      break;
    case CONF: {
      // The refused bits are merged in as well, so that setting one shows up in the test below
      // instead of being silently dropped.
      const uint32_t conf = Merge(conf_, data, lanes, CONF_WRITABLE | CONF_REFUSED);
      if ((conf & CONF_REFUSED) != 0U) {
        return false;
      }
      conf_ = conf;
      break;
    }
    default:
      return false;
    }
  }
  // Flags raised by Sync() and enables or flags changed by the write can both move the interrupt
  // line.
  Update();
  return ok;
}

} // namespace chip
