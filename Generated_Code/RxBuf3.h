/* Receive ring buffer: a fixed-size FIFO of bytes from the UART0 interrupt (the only writer) to the
 * shell task (the only reader). When full, the newest byte is the one dropped. */
#ifndef RXBUF3_H_
#define RXBUF3_H_

#include "PE_Error.h"
#include "PE_Types.h"

#define RxBuf3_BUF_SIZE 32U /* capacity in elements */

/* Empties the buffer. Start-up and the serial channel's initialisation. */
void RxBuf3_Init(void);
/* Stores elem: ERR_OK, or ERR_TXFULL when the buffer already holds RxBuf3_BUF_SIZE elements.
 * Interrupt context (nests inside a held critical section). */
byte RxBuf3_Put(byte elem);
/* Takes the oldest element into *elemP: ERR_OK, or ERR_RXEMPTY with *elemP untouched. Task. */
byte RxBuf3_Get(byte *elemP);
/* Number of elements held, read once without locking. Task. */
byte RxBuf3_NofElements(void);

#endif /* RXBUF3_H_ */
