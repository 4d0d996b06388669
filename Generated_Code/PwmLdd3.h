/* PWM channel of the RGB LED's blue. Implemented by each board (BoardContract.h), whose Board.h
 * names its pin. */
#ifndef PWMLDD3_H_
#define PWMLDD3_H_

#include "PE_Error.h"
#include "PE_Types.h"

/* Takes the record from the RTOS heap, stores it in PE_LDD_DeviceDataList and starts the channel
 * with compare value 24000 of its 48000-tick period. Returns the record. Start-up. */
LDD_TDeviceData *PwmLdd3_Init(LDD_TUserData *UserDataPtr);

/* Sets the compare value to (48000 * Ratio + 32768) >> 16; the LED is lit for that many ticks of
 * each period. Returns ERR_OK. Start-up or task. */
LDD_TError PwmLdd3_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio);

#endif /* PWMLDD3_H_ */
