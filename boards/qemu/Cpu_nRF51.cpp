/* The CPU component of the QEMU board: the emulated nRF51 runs from its 16 MHz clock from reset, has
 * no watchdog running and no chip settings to make. */
#include "Cpu.h"
#include "Startup.h"

void __init_hardware(void)
{
  /* Nothing to set before RAM is. */
}

void Cpu_ChipSettings(void)
{
  /* The start-up register settings are the KL25Z's; this chip has none of them. */
}
