/* The flash configuration field, which the chip reads at 0x400-0x40F on every reset. The linker
 * script places section .cfmconfig there and checks it. A wrong FSEC byte can secure the chip, and
 * with mass erase disabled lock it for good: FSEC 0xFE leaves it unsecured, mass erase enabled. */
#include <stdint.h>

namespace {

struct FlashConfigField {
  uint8_t backdoorKey[8];
  uint8_t fprot[4]; /* 0xFF: no flash region protected */
  uint8_t fsec;
  uint8_t fopt;
  uint8_t feprot;
  uint8_t fdprot;
};
static_assert(sizeof(FlashConfigField) == 16U, "the field is 16 bytes");

__attribute__((section(".cfmconfig"), used)) constexpr FlashConfigField flashConfig = {
    {0xFFU, 0xFFU, 0xFFU, 0xFFU, 0xFFU, 0xFFU, 0xFFU, 0xFFU},
    {0xFFU, 0xFFU, 0xFFU, 0xFFU},
    0xFEU, /* FSEC: KEYEN off, MEEN and FSLACC granted, SEC 10 = unsecured */
    0xFFU, /* FOPT: normal boot, NMI and reset pins enabled, fast init */
    0xFFU,
    0xFFU,
};

} // namespace
