/*
 * Models a serial line as frames of timed bits and reads bytes back from it. Encode() and
 * IdleFrame() build frames; a Wire gives the level or the next falling edge at a given time, and
 * reads high where no frame lies. A Receiver works in turns: Look() finds a start edge and sets
 * the due time, then Take() samples the bits and clears both for the next Look().
 */
#include "chip/line.h"

namespace chip {

namespace {

bool OddOnes(unsigned value)
{
  return (__builtin_popcount(value) & 1) != 0;
}

} // namespace

Frame Encode(uint8_t data, const Format &format, Picoseconds start)
{
  unsigned value = data;
  if (format.parity) {
    /* The parity bit makes the number of ones even (or odd) over the 8 bits. */
    value &= 0x7FU;
    // 0x41 has two ones: even parity leaves it as it is, odd parity makes it 0xC1.
    if (OddOnes(value) != format.odd) {
      value |= 0x80U;
    }
  }
  const unsigned stops = (1U << format.stopBits) - 1U;
  Frame frame;
  frame.start = start;
  frame.rate = format.rate;
  // The start bit is the 0 shifted in at bit 0, the data follow from bit 1 and the stop bits from
  // bit 9: 0x41 with one stop bit gives 0x282.
  frame.bits = static_cast<uint16_t>((value << 1U) | (stops << 9U));
  frame.count = static_cast<uint8_t>(format.Bits());
  return frame;
}

Frame IdleFrame(const Format &format, Picoseconds start)
{
  Frame frame;
  frame.start = start;
  frame.rate = format.rate;
  frame.count = static_cast<uint8_t>(format.Bits());
  frame.bits = static_cast<uint16_t>((1U << frame.count) - 1U);
  return frame;
}

bool Wire::Level(Picoseconds at) const
{
  for (const Frame &f : frames_) {
    if (at < f.start) {
      break;
    }
    if (at < f.End()) {
      const auto k = static_cast<unsigned>(static_cast<Wide>(at - f.start) * f.rate.hz /
                                           (static_cast<Wide>(f.rate.ticks) * PS_PER_SECOND));
      /* The floor above can land one bit early where an edge was rounded down. */
      return f.Bit(k + 1U < f.count && f.start + f.rate.Edge(k + 1U) <= at ? k + 1U : k);
    }
  }
  return true;
}

Picoseconds Wire::NextFall(Picoseconds from) const
{
  for (const Frame &f : frames_) {
    if (f.End() <= from) {
      continue;
    }
    /* Every frame ends high (stop bits or idle), so the level before each frame is high. */
    bool before = true;
    // Bits before `from` are still walked, so a line already low at `from` is not taken for a new
    // fall.
    for (unsigned k = 0U; k < f.count; ++k) {
      const Picoseconds at = f.start + f.rate.Edge(k);
      if (before && !f.Bit(k) && at >= from) {
        return at;
      }
      before = f.Bit(k);
    }
  }
  return NEVER;
}

void Wire::Forget(Picoseconds before)
{
  while (!frames_.empty() && frames_.front().End() < before) {
    frames_.pop_front();
  }
}

void Receiver::Look(const Wire &wire, const Format &format, Picoseconds spread, bool atStopEnd)
{
  if (edge_ != NEVER) {
    return; /* a frame in progress keeps the format it started with */
  }
  format_ = format;
  spread_ = spread;
  atStopEnd_ = atStopEnd;
  due_ = NEVER;
  if (!format.rate.Valid()) {
    return;
  }
  edge_ = wire.NextFall(from_);
  if (edge_ != NEVER) {
    // Bit 9 is the first stop bit, so the byte is due about 9.5 bit times after the edge, or 10
    // with atStopEnd.
    const unsigned stop = 9U;
    due_ = edge_ + (atStopEnd ? format.rate.Edge(stop + 1U)
                              : (format.rate.Edge(stop) + format.rate.Edge(stop + 1U)) / 2U);
  }
}

bool Receiver::Sample(const Wire &wire, unsigned k, bool &noise) const
{
  const Picoseconds middle = edge_ + (format_.rate.Edge(k) + format_.rate.Edge(k + 1U)) / 2U;
  const bool level = wire.Level(middle);
  if (spread_ == 0U) {
    return level;
  }
  // The majority of three decides: samples 1, 0, 1 read as 1 and set noise, which stays set for
  // the rest of the byte.
  const unsigned ones =
      (wire.Level(middle - spread_) ? 1U : 0U) + (level ? 1U : 0U) + (wire.Level(middle + spread_) ? 1U : 0U);
  noise = noise || (ones != 0U && ones != 3U);
  return ones >= 2U;
}

bool Receiver::Take(const Wire &wire, LineByte &byte, Picoseconds &lastLowEnd)
{
  bool noise = false;
  const bool start = Sample(wire, 0U, noise);
  bool taken = false;
  if (!start) {
    unsigned value = 0U;
    // Follows the end of the last bit read low: data 0xFF leaves it at the end of the start bit,
    // 0x0F moves it to the end of bit 8.
    lastLowEnd = edge_ + format_.rate.Edge(1U);
    for (unsigned k = 1U; k <= 8U; ++k) {
      if (Sample(wire, k, noise)) {
        value |= 1U << (k - 1U);
      } else {
        lastLowEnd = edge_ + format_.rate.Edge(k + 1U);
      }
    }
    const bool stop = Sample(wire, 9U, noise);
    if (!stop) {
      lastLowEnd = edge_ + format_.rate.Edge(10U);
    }
    byte.data = static_cast<uint8_t>(value);
    byte.errors = static_cast<uint8_t>((noise ? LINE_NF : 0U) | (stop ? 0U : LINE_FE) |
                                       (format_.parity && OddOnes(value) != format_.odd ? LINE_PF : 0U));
    byte.at = due_;
    from_ = due_;
    taken = true;
  } else {
    from_ = edge_ + format_.rate.Edge(1U) / 2U; /* a glitch, not a start bit: look on after it */
  }
  edge_ = NEVER;
  due_ = NEVER;
  return taken;
}

} // namespace chip
