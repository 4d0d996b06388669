/* The CPU component's services that every ARMv6-M board shares: interrupt masking (PRIMASK) and
 * the busy-wait pass. */
#include "Cpu.h"
#include "FreeRTOS.h"

uint8_t Cpu_MaskInterrupts(void)
{
  return static_cast<uint8_t>(portSET_INTERRUPT_MASK_FROM_ISR());
}

void Cpu_RestoreInterrupts(uint8_t mask)
{
  portCLEAR_INTERRUPT_MASK_FROM_ISR(mask & 1U);
}

void Cpu_BusyWait(void)
{
  /* Hardware needs no help to make progress while code polls. */
}
