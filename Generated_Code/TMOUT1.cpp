/*
 * Holds and resets the timeout counters.
 */
#include "TMOUT1.h"

TMOUT1_CounterType TMOUT1_Counters[TMOUT1_NOF_COUNTERS];
bool TMOUT1_FreeCounters[TMOUT1_NOF_COUNTERS];

void TMOUT1_Init(void)
{
  for (unsigned i = 0U; i < TMOUT1_NOF_COUNTERS; i++) {
    TMOUT1_Counters[i] = 0;
    // Static storage starts as false, which would mean reserved.
    TMOUT1_FreeCounters[i] = TRUE;
  }
}
