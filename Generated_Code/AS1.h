/* Serial driver on UART0: 8N1 at nominal 38400 baud, one block request per direction at a time. The
 * events run in the UART0 interrupt. Implemented by each board (BoardContract.h), whose Board.h holds
 * the divisors and pins. */
#ifndef AS1_H_
#define AS1_H_

#include "PE_Error.h"
#include "PE_Types.h"

/* Takes the driver's record from the RTOS heap, stores it in PE_LDD_DeviceDataList, configures the
 * UART and enables its receive interrupt. Bytes arriving while no reception is pending, or with a
 * line error, are discarded; a line error raises AS1_OnError. Returns the record. Task context,
 * once. */
LDD_TDeviceData *AS1_Init(LDD_TUserData *UserDataPtr);

/* Arms the reception of Size bytes into BufferPtr. ERR_PARAM_SIZE for Size 0, ERR_BUSY while a
 * reception is pending, else ERR_OK; after Size bytes the request is cleared and
 * AS1_OnBlockReceived runs in the interrupt. Task or interrupt context (the event may re-arm): the
 * request is registered with interrupts masked, and the mask is left as it was found. */
[[nodiscard]] LDD_TError AS1_ReceiveBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size);

/* Starts sending Size bytes from BufferPtr, which is read until the event. Same codes as
 * AS1_ReceiveBlock; once the last byte is handed to the transmitter the request is cleared and
 * AS1_OnBlockSent runs in the interrupt. Task or interrupt context, as AS1_ReceiveBlock. */
[[nodiscard]] LDD_TError AS1_SendBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size);

/* Events, implemented by the shell's serial channel (FSSH1); UART0 interrupt context. */
void AS1_OnBlockReceived(LDD_TUserData *UserDataPtr);
void AS1_OnBlockSent(LDD_TUserData *UserDataPtr);
/* A received byte was lost in the UART: it came with a noise, framing or parity error, or it found
 * the receive data register still full (an overrun). Once per byte lost, in the order of arrival
 * with the bytes received. */
void AS1_OnError(LDD_TUserData *UserDataPtr);

#endif /* AS1_H_ */
