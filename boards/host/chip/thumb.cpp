/* Cortex-M0+ cycle counts (zero wait states, the single-cycle multiplier): data processing 1, a
 * single load or store 2, LDM/STM/PUSH 1 + registers, POP with the PC 3 + registers, a taken branch 2
 * (B, BX, BLX, a write of the PC), BL 3, MRS/MSR/DSB/DMB/ISB 3, WFI/WFE 2. */
#include "thumb.h"

namespace chip {
namespace {

unsigned Halfword(const uint8_t *code, size_t at)
{
  return code[at] | (code[at + 1] << 8U);
}

bool Wide(unsigned first)
{
  return (first & 0xF800U) >= 0xE800U;
}

unsigned Bits(unsigned list)
{
  unsigned n = 0U;
  for (; list != 0U; list &= list - 1U) {
    ++n;
  }
  return n;
}

struct Cost {
  unsigned cycles;
  bool conditional;
};

Cost CostOfOne(unsigned h, unsigned second)
{
  if (Wide(h)) {
    if ((h & 0xF800U) == 0xF000U && (second & 0xD000U) == 0xD000U) {
      return {3U, false}; /* BL */
    }
    return {3U, false}; /* MSR, MRS, DSB, DMB, ISB */
  }
  if ((h & 0xF000U) == 0xD000U && (h & 0x0E00U) != 0x0E00U) {
    return {2U, true}; /* B<cond> */
  }
  if ((h & 0xF800U) == 0xE000U) {
    return {2U, false}; /* B */
  }
  if ((h & 0xFF00U) == 0x4700U) {
    return {2U, false}; /* BX, BLX */
  }
  if ((h & 0xFF87U) == 0x4687U || (h & 0xFF87U) == 0x4487U) {
    return {2U, false}; /* MOV pc, Rm; ADD pc, Rm */
  }
  if ((h & 0xF000U) == 0x5000U || (h & 0xE000U) == 0x6000U || (h & 0xF000U) == 0x8000U ||
      (h & 0xF000U) == 0x9000U || (h & 0xF800U) == 0x4800U) {
    return {2U, false}; /* LDR/STR of every size */
  }
  if ((h & 0xF000U) == 0xC000U) {
    return {1U + Bits(h & 0xFFU), false}; /* LDM, STM */
  }
  if ((h & 0xFE00U) == 0xB400U) {
    return {1U + Bits(h & 0x1FFU), false}; /* PUSH */
  }
  if ((h & 0xFE00U) == 0xBC00U) {
    return {(h & 0x100U) != 0U ? 3U + Bits(h & 0x1FFU) : 1U + Bits(h & 0xFFU), false}; /* POP */
  }
  if (h == 0xBF30U || h == 0xBF20U) {
    return {2U, false}; /* WFI, WFE */
  }
  return {1U, false};
}

} // namespace

BlockCost CostOf(const uint8_t *code, size_t size)
{
  BlockCost cost;
  for (size_t at = 0U; at + 1U < size;) {
    const unsigned h = Halfword(code, at);
    const bool wide = Wide(h) && at + 3U < size;
    const Cost one = CostOfOne(h, wide ? Halfword(code, at + 2U) : 0U);
    cost.instructions++;
    cost.cycles += one.cycles;
    cost.lastConditional = one.conditional;
    at += wide ? 4U : 2U;
  }
  return cost;
}

uint32_t AccessSite(const uint8_t *code, size_t size, uint32_t address, const uint32_t regs[16],
                    uint32_t target)
{
  for (size_t at = 0U; at + 1U < size;) {
    const unsigned h = Halfword(code, at);
    if (Wide(h)) {
      at += 4U;
      continue;
    }
    const uint32_t pc = address + static_cast<uint32_t>(at);
    const uint32_t rn = regs[(h >> 3U) & 7U];
    uint32_t first = 0U;
    uint32_t bytes = 0U;
    if ((h & 0xF000U) == 0x5000U) { /* register offset: STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH */
      static const uint8_t SIZES[8] = {4, 2, 1, 1, 4, 2, 1, 2};
      first = rn + regs[(h >> 6U) & 7U];
      bytes = SIZES[(h >> 9U) & 7U];
    } else if ((h & 0xE000U) == 0x6000U) { /* immediate offset: word, or byte with bit 12 */
      const bool byte = (h & 0x1000U) != 0U;
      bytes = byte ? 1U : 4U;
      first = rn + ((h >> 6U) & 0x1FU) * bytes;
    } else if ((h & 0xF000U) == 0x8000U) { /* halfword, immediate offset */
      bytes = 2U;
      first = rn + ((h >> 6U) & 0x1FU) * 2U;
    } else if ((h & 0xF000U) == 0x9000U) { /* SP relative */
      bytes = 4U;
      first = regs[13] + (h & 0xFFU) * 4U;
    } else if ((h & 0xF800U) == 0x4800U) { /* literal */
      bytes = 4U;
      first = ((pc + 4U) & ~3U) + (h & 0xFFU) * 4U;
    } else if ((h & 0xF000U) == 0xC000U) { /* LDM, STM */
      bytes = 4U * Bits(h & 0xFFU);
      first = regs[(h >> 8U) & 7U];
    } else if ((h & 0xFE00U) == 0xB400U) { /* PUSH */
      bytes = 4U * Bits(h & 0x1FFU);
      first = regs[13] - bytes;
    } else if ((h & 0xFE00U) == 0xBC00U) { /* POP */
      bytes = 4U * Bits(h & 0x1FFU);
      first = regs[13];
    }
    if (bytes != 0U && target - first < bytes) {
      return pc;
    }
    at += 2U;
  }
  return address;
}

} // namespace chip
