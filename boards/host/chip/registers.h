/* The two register widths of the KL25's peripherals, as bases of their models: blocks of 32-bit
 * registers (SIM, COP, PORT, TPM), which the peripheral bridge also lets code reach a byte or a
 * halfword at a time, and blocks of 8-bit registers (MCG, OSC0, UART0, PMC, SMC, RCM), reached a
 * byte at a time. A model writes its rules once per register; the base splits the access. */
#ifndef CHIP_REGISTERS_H_
#define CHIP_REGISTERS_H_

#include <stdint.h>

#include "chip/peripheral.h"

namespace chip {

/* A register's value after a write of `data` on the byte lanes in `lanes`: the `writable` bits take
 * the written value, the `w1c` bits clear where a 1 is written, every other bit keeps its value. */
constexpr uint32_t Merge(uint32_t reg, uint32_t data, uint32_t lanes, uint32_t writable, uint32_t w1c = 0U)
{
  return ((reg & ~(lanes & writable)) | (data & lanes & writable)) & ~(data & lanes & w1c);
}

class Block32 : public Peripheral {
public:
  bool Read(uint32_t offset, unsigned size, uint32_t &value) final;
  bool Write(uint32_t offset, unsigned size, uint32_t value) final;

protected:
  /* The register at `reg` (a multiple of 4); false: no register there. */
  virtual bool ReadReg(uint32_t reg, uint32_t &value) = 0;
  /* `data` on the byte lanes `lanes` (0xFF, 0xFF00, ..., 0xFFFFFFFF) of the register at `reg`;
   * false: no register there, or a setting the model does not have. */
  virtual bool WriteReg(uint32_t reg, uint32_t data, uint32_t lanes) = 0;
};

class Block8 : public Peripheral {
public:
  bool Read(uint32_t offset, unsigned size, uint32_t &value) final;
  bool Write(uint32_t offset, unsigned size, uint32_t value) final;

protected:
  virtual bool ReadReg(uint32_t reg, uint8_t &value) = 0;
  virtual bool WriteReg(uint32_t reg, uint8_t value) = 0;
};

/* The value of `field` (a mask of contiguous bits) in `reg`. */
constexpr uint32_t Field(uint32_t reg, uint32_t field)
{
  return (reg & field) / (field & (~field + 1U));
}

/* Whole cycles of a `hz` clock in `span`, and the span of `cycles` of it rounded up (the time of the
 * edge that ends them, counted from a cycle's start). */
__extension__ typedef unsigned __int128 Wide;
constexpr uint64_t CyclesIn(Picoseconds span, uint64_t hz)
{
  return static_cast<uint64_t>(static_cast<Wide>(span) * hz / PS_PER_SECOND);
}
constexpr Picoseconds SpanOf(uint64_t cycles, uint64_t hz)
{
  return static_cast<Picoseconds>((static_cast<Wide>(cycles) * PS_PER_SECOND + hz - 1U) / hz);
}

} // namespace chip

#endif /* CHIP_REGISTERS_H_ */
