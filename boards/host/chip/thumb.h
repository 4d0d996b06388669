/* What the core reads off the Thumb code itself: the cycles a straight run of instructions takes on
 * the Cortex-M0+ with zero wait states, and which instruction of a run made a given data access. */
#ifndef CHIP_THUMB_H_
#define CHIP_THUMB_H_

#include <stddef.h>
#include <stdint.h>

namespace chip {

/* A run of instructions (a translation block): its instruction count and its cycles with its last
 * instruction's branch taken. `lastConditional`: the last one is a conditional branch, which costs one
 * cycle less when it falls through. */
struct BlockCost {
  uint32_t instructions = 0U;
  uint32_t cycles = 0U;
  bool lastConditional = false;
};

/* `code` holds `size` bytes of Thumb code, little-endian halfwords. */
BlockCost CostOf(const uint8_t *code, size_t size);

/* The address of the first instruction in `code` (at `address`, `size` bytes) whose data access, with
 * the registers r0-r15 in `regs` (r15: that instruction's own address is used), covers `target`;
 * `address` when none does. */
uint32_t AccessSite(const uint8_t *code, size_t size, uint32_t address, const uint32_t regs[16],
                    uint32_t target);

} // namespace chip

#endif /* CHIP_THUMB_H_ */
