/* The CPU layer of the simulated board. */
#include "Cpu.h"
#include "sim/machine.h"

uint8_t Cpu_MaskInterrupts(void)
{
  return sim::TheMachine().SetMask(true) ? 1U : 0U;
}

void Cpu_RestoreInterrupts(uint8_t mask)
{
  (void)sim::TheMachine().SetMask(mask != 0U);
}

void Cpu_BusyWait(void)
{
  /* The firmware's own code takes no time: a busy-wait pass is where the CPU time goes. */
  sim::TheMachine().Wait();
}

void Cpu_ChipSettings(void)
{
  /* The simulated chip has no settings registers. */
}
