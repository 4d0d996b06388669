/* The RTOS tick timer: one period per kernel tick (1 / configTICK_RATE_HZ), BOARD_TICK_COUNTS of the
 * board's core clock. Implemented by each board (BoardContract.h). */
#ifndef RTOSTICKLDD1_H_
#define RTOSTICKLDD1_H_

#include "PE_Error.h"
#include "PE_Types.h"

/* Takes the record from the RTOS heap, stores it in PE_LDD_DeviceDataList and sets the timer up,
 * stopped. Returns the record. Start-up (the scheduler start, interrupts masked). */
LDD_TDeviceData *RTOSTICKLDD1_Init(LDD_TUserData *UserDataPtr);

/* Starts the timer; from then on RTOSTICKLDD1_OnCounterRestart runs once a period. Start-up. */
LDD_TError RTOSTICKLDD1_Enable(LDD_TDeviceData *DeviceDataPtr);

/* Event, implemented by the kernel's tick glue (FRTOS1); SysTick interrupt context. */
void RTOSTICKLDD1_OnCounterRestart(LDD_TUserData *UserDataPtr);

#endif /* RTOSTICKLDD1_H_ */
