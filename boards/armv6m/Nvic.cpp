/* The NVIC set-up of one interrupt, for the drivers. */
#include "CoreRegs.h"

namespace armv6m {

void NvicEnable(unsigned irq, uint8_t priority)
{
  const unsigned shift = IprShift(irq);
  NVIC->IPR[IprIndex(irq)].modify(0xFFUL << shift, static_cast<uint32_t>(priority) << shift);
  NVIC->ICPR.write(IrqBit(irq));
  NVIC->ISER.write(IrqBit(irq));
}

} // namespace armv6m
