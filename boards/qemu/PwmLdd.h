/* The RGB LED's three PWM channels on this board: QEMU's microbit has no timer outputs to drive, so
 * each channel keeps its compare value, for a debugger or a test to read. */
#ifndef QEMU_PWMLDD_H_
#define QEMU_PWMLDD_H_

#include "PE_Types.h"

/* The compare value of a channel whose record an Init returned. */
word PwmLdd_GetCompare(const LDD_TDeviceData *DeviceDataPtr);

#endif /* QEMU_PWMLDD_H_ */
