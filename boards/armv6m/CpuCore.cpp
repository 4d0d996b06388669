/* The CPU component's services that every ARMv6-M board shares: interrupt masking (PRIMASK), the
 * busy-wait pass and the NVIC set-up of an interrupt. */
#include "ArmCore.h"
#include "CoreRegs.h"
#include "Cpu.h"
#include "FreeRTOS.h"

uint8_t Cpu_MaskInterrupts(void)
{
  return static_cast<uint8_t>(ulPortSetInterruptMask());
}

void Cpu_RestoreInterrupts(uint8_t mask)
{
  vPortClearInterruptMask(mask);
}

void Cpu_BusyWait(void)
{
  /* Hardware needs no help to make progress while code polls. */
}

namespace armv6m {

void NvicEnable(unsigned irq, uint8_t priority)
{
  const unsigned shift = IprShift(irq);
  NVIC->IPR[IprIndex(irq)].modify(0xFFUL << shift, static_cast<uint32_t>(priority) << shift);
  NVIC->ICPR.write(IrqBit(irq));
  NVIC->ISER.write(IrqBit(irq));
}

} // namespace armv6m
