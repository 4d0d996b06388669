/* A timer/PWM module (TPM0 .. TPM2): a 16-bit counter on the TPM clock divided by 2^PS, counting up
 * from 0 to MOD and overflowing to 0 (TOF), and its channels in edge-aligned PWM: high-true pulses
 * (ELSB) go high at the overflow and low at the match with CnV, low-true ones (ELSA) the other way.
 * While the counter runs, a write of MOD or CnV waits in its buffer until the next overflow; while
 * it is stopped the write takes effect at once. Modes the model lacks (input capture, output
 * compare, centre-aligned PWM, the external clock, DMA, global time base, triggers) are refused. */
#ifndef CHIP_TPM_H_
#define CHIP_TPM_H_

#include <stdint.h>

#include "chip/registers.h"

namespace chip {

class Tpm final : public Block32 {
public:
  static constexpr unsigned MAX_CHANNELS = 6U;
  /* Told when a channel's compare value in use changes (at the write, or at the overflow that
   * takes a buffered one). */
  class Taps {
  public:
    virtual void CompareChanged(unsigned tpm, unsigned channel, uint16_t compare, Picoseconds at) = 0;

  protected:
    ~Taps() = default;
  };

  /* unit 0 .. 2: TPM0 (6 channels), TPM1 and TPM2 (2 channels) */
  Tpm(Bus &bus, Taps &taps, unsigned unit) : bus_(bus), taps_(taps), unit_(unit) { Reset(); }
  const char *Name() const override;
  uint32_t Base() const override { return 0x40038000U + 0x1000U * unit_; }
  uint32_t Size() const override { return 0x88U; }
  void Reset() override;
  Picoseconds NextDeadline() const override;
  void Advance() override;

  /* The TPM clock (SIM SOPT2 TPMSRC, 0 while off or its gate is off). */
  void SetClock(uint32_t hz);
  unsigned Channels() const { return unit_ == 0U ? 6U : 2U; }
  /* Whether the channel drives its output low at `at` (not before the current state). */
  bool OutputLow(unsigned channel, Picoseconds at) const;
  /* The counter's value at `at` (not before the current state). */
  uint16_t CountAt(Picoseconds at) const;
  /* Whether the counter counts, and the start of the period (its last overflow) holding `at`. */
  bool Running() const { return counter_.hz != 0U; }
  Picoseconds PeriodStart(Picoseconds at) const;

private:
  /* The counter: `count` at `since`, one count per `div` cycles of a `hz` clock (0: stopped);
   * the flags are up to date for its first `seen` counts. */
  struct Counter {
    Picoseconds since = 0U;
    uint32_t count = 0U;
    uint64_t hz = 0U;
    uint64_t div = 1U;
    uint64_t seen = 0U;
    uint64_t TicksAt(Picoseconds at) const
    {
      return hz == 0U || at <= since ? 0U : CyclesIn(at - since, hz) / div;
    }
    Picoseconds TimeOf(uint64_t ticks) const { return since + SpanOf(ticks * div, hz); }
  };
  /* The ticks of the first overflow after `c`'s anchor with `mod`, and its period after that. */
  static uint64_t FirstOverflow(const Counter &c, uint32_t mod);
  static uint32_t CountAfter(const Counter &c, uint32_t mod, uint64_t ticks);
  /* The ticks after the anchor at which the counter next becomes `value` after `after` ticks
   * (NEVER_TICKS: it never does). */
  static uint64_t NextMatch(const Counter &c, uint32_t mod, uint32_t value, uint64_t after);
  /* The counter as it will be at `at`, anchored at the overflow that takes a buffered MOD before it. */
  Counter CounterAt(Picoseconds at, uint32_t &mod) const;
  bool ReadReg(uint32_t reg, uint32_t &value) override;
  bool WriteReg(uint32_t reg, uint32_t data, uint32_t lanes) override;
  bool WriteChannel(unsigned channel, bool value, uint32_t data, uint32_t lanes);
  void SetCounterRate(Counter &c) const;
  uint64_t NextOverflow(const Counter &c, uint64_t after) const;
  /* Brings the counter and the flags to the current time, taking buffered values at the overflow. */
  void Sync();
  bool Pending() const;
  void FlagsUpTo(uint64_t ticks);
  void TakeBuffers(Picoseconds at);
  bool WriteSc(uint32_t data, uint32_t lanes);
  void ClearStatus(uint32_t ones);
  void Restart(); /* the counter anchored at the current time with its current rate */
  bool Pwm(unsigned channel) const;
  void Update();

  Bus &bus_;
  Taps &taps_;
  unsigned unit_;
  uint32_t sc_ = 0U, conf_ = 0U, mod_ = 0U, modBuffer_ = 0U;
  bool modPending_ = false;
  uint32_t cnsc_[MAX_CHANNELS] = {};
  uint32_t cnv_[MAX_CHANNELS] = {};
  uint32_t cnvBuffer_[MAX_CHANNELS] = {};
  bool cnvPending_[MAX_CHANNELS] = {};
  uint32_t clockHz_ = 0U;
  Counter counter_;
  bool irq_ = false;
};

} // namespace chip

#endif /* CHIP_TPM_H_ */
