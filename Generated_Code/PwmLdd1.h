/* PWM channel of the RGB LED's red. Implemented by each board (BoardContract.h), whose Board.h
 * names its pin. */
#ifndef PWMLDD1_H_
#define PWMLDD1_H_

#include "PE_Error.h"
#include "PE_Types.h"

/* Takes the record from the RTOS heap, stores it in PE_LDD_DeviceDataList and starts the channel
 * with compare value 24000 of its 48000-tick period. Returns the record. Start-up. */
LDD_TDeviceData *PwmLdd1_Init(LDD_TUserData *UserDataPtr);

/* Sets the compare value to (48000 * Ratio + 32768) >> 16; the LED is lit for that many ticks of
 * each period. Returns ERR_OK. Start-up or task. */
LDD_TError PwmLdd1_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio);

#endif /* PWMLDD1_H_ */
