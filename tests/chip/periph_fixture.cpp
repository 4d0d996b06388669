#include "periph_fixture.h"

#include <gtest/gtest.h>

namespace chip_test {

uint32_t Chip::Get(uint32_t address, unsigned size)
{
  uint32_t value = 0xDEADBEEFU;
  EXPECT_TRUE(Read(address, value, size)) << std::hex << "read of 0x" << address;
  return value;
}

void Chip::Set(uint32_t address, uint32_t value, unsigned size)
{
  EXPECT_TRUE(Write(address, value, size)) << std::hex << "write of 0x" << address;
}

void Chip::RunTo(Picoseconds at)
{
  for (Picoseconds next = peripherals.NextDeadline(); next <= at; next = peripherals.NextDeadline()) {
    bus.now = next > bus.now ? next : bus.now;
    peripherals.Advance();
  }
  bus.now = at;
  peripherals.Advance();
}

namespace {
/* Waits as the image does: reads MCG S until (S & mask) == expected, a microsecond apart. */
void WaitStatus(Chip &chip, uint8_t mask, uint8_t expected)
{
  for (int i = 0; i < 100000 && (chip.Get8(0x40064006U) & mask) != expected; ++i) {
    chip.RunFor(US);
  }
  ASSERT_EQ(chip.Get8(0x40064006U) & mask, expected) << "MCG S never reached its state";
}
} // namespace

void Chip::PeeAt48MHz()
{
  Set(0x40048100U, 0U);                                      /* COPC: off */
  Set(0x40048044U, (1U << 28U) | (1U << 16U));               /* CLKDIV1: OUTDIV1 1, OUTDIV4 1 */
  Set(0x40048004U, (1U << 26U) | (1U << 24U) | (1U << 16U)); /* SOPT2: UART0SRC 1, TPMSRC 1, PLLFLLSEL */
  Set8(0x40065000U, 0x80U);                                  /* OSC0 CR: ERCLKEN */
  Set8(0x40064001U, 0x14U);                                  /* C2: RANGE0 1, EREFS0 */
  Set8(0x40064000U, 0x98U);                                  /* C1: CLKS 2, FRDIV 3 */
  WaitStatus(*this, 0x02U, 0x02U);                           /* OSCINIT0 */
  WaitStatus(*this, 0x10U, 0x00U);                           /* IREFST */
  WaitStatus(*this, 0x0CU, 0x08U);                           /* CLKST: external */
  Set8(0x40064004U, 0x01U);                                  /* C5: PRDIV0 1 */
  Set8(0x40064005U, 0x40U);                                  /* C6: PLLS, VDIV0 0 */
  WaitStatus(*this, 0x20U, 0x20U);                           /* PLLST */
  WaitStatus(*this, 0x40U, 0x40U);                           /* LOCK0 */
  Set8(0x40064000U, 0x18U);                                  /* C1: CLKS 0 */
  WaitStatus(*this, 0x0CU, 0x0CU);                           /* CLKST: PLL */
}

} // namespace chip_test
