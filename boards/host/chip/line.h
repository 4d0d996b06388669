/* A serial line as a waveform: the frames on it, each with its own bit rate, and a receiver that
 * finds start bits on it and samples frames at its own rate. Both ends of UART0's lines use it: the
 * UART's transmitter and the outside end's sender put frames on a wire, the UART's receiver and the
 * outside end's receiver sample the other side's wire, so two ends at different rates garble bytes
 * as a real line would. */
#ifndef CHIP_LINE_H_
#define CHIP_LINE_H_

#include <stdint.h>

#include <deque>

#include "chip/registers.h"

namespace chip {

/* One bit lasts `ticks` cycles of a `hz` clock. */
struct BitRate {
  uint64_t ticks = 0U;
  uint64_t hz = 0U;
  bool Valid() const { return ticks != 0U && hz != 0U; }
  /* The time from a frame's start to the start of its bit `k`. */
  Picoseconds Edge(uint64_t k) const
  {
    return static_cast<Picoseconds>(static_cast<Wide>(k) * ticks * PS_PER_SECOND / hz);
  }
};

/* The frame format: 8 data bits (the last of them the parity bit when `parity`), 1 or 2 stop bits. */
struct Format {
  BitRate rate;
  bool parity = false;
  bool odd = false;
  unsigned stopBits = 1U;
  unsigned Bits() const { return 1U + 8U + stopBits; }
};

/* A byte as received, with the S1 error flags of its frame (FE, NF, PF; OR when it was lost). */
struct LineByte {
  uint8_t data = 0U;
  uint8_t errors = 0U;
  Picoseconds at = 0U;
};
constexpr uint8_t LINE_OR = 0x08U, LINE_NF = 0x04U, LINE_FE = 0x02U, LINE_PF = 0x01U;

struct Frame {
  Picoseconds start = 0U;
  BitRate rate;
  uint16_t bits = 0U; /* the line's level bit by bit, first bit (the start bit) lowest */
  uint8_t count = 0U;
  Picoseconds End() const { return start + rate.Edge(count); }
  bool Bit(unsigned k) const { return ((bits >> k) & 1U) != 0U; }
};

/* The frame of `data` in `format` starting at `start`; an idle frame (all ones) for a preamble. */
Frame Encode(uint8_t data, const Format &format, Picoseconds start);
Frame IdleFrame(const Format &format, Picoseconds start);

/* One direction of the line; high (idle) wherever no frame is. Frames are appended in time order,
 * none starting before the time they are appended at, so the past of the wire never changes. */
class Wire {
public:
  void Clear() { frames_.clear(); }
  void Append(const Frame &frame) { frames_.push_back(frame); }
  /* When the last frame on it ends (0: empty). */
  Picoseconds FreeAt() const { return frames_.empty() ? 0U : frames_.back().End(); }
  bool Level(Picoseconds at) const;
  /* The first falling edge at or after `from`; NEVER if none is on the wire yet. */
  Picoseconds NextFall(Picoseconds from) const;
  /* Drops the frames that end before `before`. */
  void Forget(Picoseconds before);

private:
  std::deque<Frame> frames_;
};

/* Finds a start bit and samples the frame's bits in their middles at its format's rate: one
 * sample per bit, or three `spread` apart whose majority counts (a disagreement is noise). */
class Receiver {
public:
  void Restart(Picoseconds from)
  {
    from_ = from;
    edge_ = NEVER;
    due_ = NEVER;
  }
  /* Looks for the next start bit on `wire` in `format` (after a change of the wire). */
  void Look(const Wire &wire, const Format &format, Picoseconds spread, bool atStopEnd);
  /* When the frame found is complete: its stop bit's middle, or its end with `atStopEnd`. */
  Picoseconds Due() const { return due_; }
  /* Start bit of the frame in progress (NEVER: none). */
  Picoseconds Edge() const { return edge_; }
  Picoseconds From() const { return from_; }
  /* Once Due() is reached: the frame's byte; false for a start bit that was noise. Then looks on. */
  bool Take(const Wire &wire, LineByte &byte, Picoseconds &lastLowEnd);
  const Format &FormatInUse() const { return format_; }

private:
  bool Sample(const Wire &wire, unsigned k, bool &noise) const;

  Format format_;
  Picoseconds spread_ = 0U;
  bool atStopEnd_ = false;
  Picoseconds from_ = 0U;
  Picoseconds edge_ = NEVER;
  Picoseconds due_ = NEVER;
};

} // namespace chip

#endif /* CHIP_LINE_H_ */
