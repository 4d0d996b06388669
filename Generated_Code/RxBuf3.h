/* Receive ring buffer: a fixed-size FIFO of bytes from the UART0 interrupt (the only writer) to the
 * shell task (the only reader). When full, the newest byte is the one dropped.
 *
 * Beside each stored byte it keeps two marks for the line reader: that bytes were lost just before
 * it, and that it starts a new line (asked for by the writer with RxBuf3_MarkLineStart). */
#ifndef RXBUF3_H_
#define RXBUF3_H_

#include "PE_Error.h"
#include "PE_Types.h"

#define RxBuf3_BUF_SIZE 32U /* capacity in elements */

/* The marks of a stored element (RxBuf3_MarksOfLastGet). */
#define RxBuf3_MARK_LOST 0x01U       /* one or more bytes were lost just before it (buffer full, or UART) */
#define RxBuf3_MARK_LINE_START 0x02U /* a new line starts with it */

/* Empties the buffer. Start-up and the serial channel's initialisation. */
void RxBuf3_Init(void);
/* Stores elem: ERR_OK, or ERR_TXFULL when the buffer already holds RxBuf3_BUF_SIZE elements (elem
 * is dropped, and the next element stored is marked RxBuf3_MARK_LOST). Interrupt context (nests
 * inside a held critical section). */
[[nodiscard]] byte RxBuf3_Put(byte elem);
/* Takes the oldest element into *elemP: ERR_OK, or ERR_RXEMPTY with *elemP untouched. Task. */
[[nodiscard]] byte RxBuf3_Get(byte *elemP);
/* Number of elements held, read once without locking. Task. */
byte RxBuf3_NofElements(void);

/* The next element stored starts a new line: it gets RxBuf3_MARK_LINE_START, and a drop before this
 * call is no longer marked (it belongs to the line that has ended); a drop after it is. Interrupt
 * context before the RxBuf3_Put it concerns, or a task inside a critical section. */
void RxBuf3_MarkLineStart(void);
/* A byte was lost before it reached the buffer (a line error of the UART): the next element stored is
 * marked RxBuf3_MARK_LOST, as after a drop. Interrupt context. */
void RxBuf3_MarkLost(void);
/* The bytes lost so far are accounted for: the next element stored is not marked RxBuf3_MARK_LOST
 * for them (a loss after this call marks it again). Task, inside a critical section. */
void RxBuf3_ForgetLost(void);
/* The marks of the element the last RxBuf3_Get took; 0 after a RxBuf3_Get that found the buffer
 * empty. Task. */
byte RxBuf3_MarksOfLastGet(void);
/* The marks of the oldest element, which the next RxBuf3_Get takes; 0 when the buffer is empty. Task. */
byte RxBuf3_MarksOfOldest(void);
/* When the buffer is empty and a line start waits for the next element: takes the marks that element
 * would get (RxBuf3_MARK_LINE_START among them), so that it gets none of them; else 0, and nothing
 * changes. The reader's end of a line that no stored element will end. Task. */
byte RxBuf3_TakeLineStart(void);

#endif /* RXBUF3_H_ */
