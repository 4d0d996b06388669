/* The board's chip set-up that the firmware's start-up (PE_low_level_init) calls first: nothing to
 * set on a test's CPU. */
#include "Cpu.h"

void Cpu_ChipSettings(void) {}
