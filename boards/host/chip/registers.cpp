/*
 * Splits bus accesses into whole-register operations. For 32-bit blocks a read shifts the wanted
 * bytes down from the aligned register, and a write moves its bytes into their lanes; 8-bit blocks
 * take single bytes only.
 */
#include "chip/registers.h"

namespace chip {

namespace {

/* An access of 1, 2 or 4 bytes aligned on its size. */
bool Aligned(uint32_t offset, unsigned size)
{
  return (size == 1U || size == 2U || size == 4U) && (offset % size) == 0U;
}

uint32_t LaneMask(unsigned size)
{
  // Shifting a 32-bit one by 32 is undefined, so a word has its own case.
  return size == 4U ? 0xFFFFFFFFU : ((1U << (8U * size)) - 1U);
}

} // namespace

bool Block32::Read(uint32_t offset, unsigned size, uint32_t &value)
{
  uint32_t reg = 0U;
  if (!Aligned(offset, size) || !ReadReg(offset & ~3U, reg)) {
    return false;
  }
  value = (reg >> (8U * (offset & 3U))) & LaneMask(size);
  return true;
}

bool Block32::Write(uint32_t offset, unsigned size, uint32_t value)
{
  if (!Aligned(offset, size)) {
    return false;
  }
  // A byte 0x12 at offset 6 reaches register 4 as 0x00120000 with lanes 0x00FF0000.
  const unsigned shift = 8U * (offset & 3U);
  const uint32_t lanes = LaneMask(size) << shift;
  return WriteReg(offset & ~3U, (value << shift) & lanes, lanes);
}

bool Block8::Read(uint32_t offset, unsigned size, uint32_t &value)
{
  uint8_t byte = 0U;
  if (size != 1U || !ReadReg(offset, byte)) {
    return false;
  }
  value = byte;
  return true;
}

bool Block8::Write(uint32_t offset, unsigned size, uint32_t value)
{
  return size == 1U && WriteReg(offset, static_cast<uint8_t>(value));
}

} // namespace chip
