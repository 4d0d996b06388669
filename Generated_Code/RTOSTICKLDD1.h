/* The RTOS tick timer: SysTick on the 48 MHz core clock, 480000 counts (10 ms) a period.
 * Implemented by each board. */
#ifndef RTOSTICKLDD1_H_
#define RTOSTICKLDD1_H_

#include "PE_Error.h"
#include "PE_Types.h"

/* Takes the record from the RTOS heap, stores it in PE_LDD_DeviceDataList and sets the timer up,
 * stopped. Returns the record. */
LDD_TDeviceData *RTOSTICKLDD1_Init(LDD_TUserData *UserDataPtr);

/* Starts the timer; from then on RTOSTICKLDD1_OnCounterRestart runs once a period. */
LDD_TError RTOSTICKLDD1_Enable(LDD_TDeviceData *DeviceDataPtr);

/* Event, implemented by the kernel's tick glue (FRTOS1); SysTick interrupt context. */
void RTOSTICKLDD1_OnCounterRestart(LDD_TUserData *UserDataPtr);

#endif /* RTOSTICKLDD1_H_ */
