/* Timeout counters: tick counts that a caller can reserve. Only their initialisation is in use. */
#ifndef TMOUT1_H_
#define TMOUT1_H_

#include "PE_Types.h"

#define TMOUT1_NOF_COUNTERS 2U

typedef int16_t TMOUT1_CounterType;

extern TMOUT1_CounterType TMOUT1_Counters[TMOUT1_NOF_COUNTERS];
extern bool TMOUT1_FreeCounters[TMOUT1_NOF_COUNTERS];

/* Every counter 0 and free. Start-up. */
void TMOUT1_Init(void);

#endif /* TMOUT1_H_ */
