/* UART0 of the simulated board: the line to the outside and the registers the driver sees.
 *
 * Line: bytes from the outside arrive back to back, one every kCharCycles. Each completed byte lands
 * in the receive data register (when the receiver is on; a byte that finds the register still full
 * is an overrun and is lost). Transmit: a byte written to the transmit data register moves into the
 * shift register as soon as that is free, and leaves the line kCharCycles later; the data register
 * is then free again at once, so a stream written as fast as it empties is gap-free.
 *
 * The UART0 interrupt is a level: it is raised while (receive full and its interrupt on) or
 * (transmit empty and its interrupt on). */
#ifndef SIM_UART_H_
#define SIM_UART_H_

#include <stddef.h>
#include <stdint.h>

#include "machine.h"

namespace sim {
namespace uart {

/* The outside. */
using Tap = void (*)(uint8_t byte, Cycles at);
/* Queues bytes to arrive after those already on their way. */
void Send(const uint8_t *data, size_t size);
/* A byte is on its way to the board or queued. */
bool LineBusy();
/* Each byte the board sends, when its stop bit has left: the line's far end. */
void SetOutput(Tap output);
/* A trace of the line: each byte sent (as for the output) and each byte that arrived. */
void SetTrace(Tap sent, Tap received);
/* When the last byte sent left the line; 0 before the first. */
Cycles LastSentAt();
/* A byte waits in the transmit data register or is being shifted out. */
bool Transmitting();
/* A received byte waits in the data register. */
bool ByteWaiting();
/* Bytes lost because the data register was still full. */
uint32_t Overruns();

/* The registers. */
void SetReceiver(bool on, bool interrupt);
void SetTransmitInterrupt(bool on);
bool TransmitInterruptOn();
bool ReceiveFull();
uint8_t ReadData(); /* clears ReceiveFull */
bool TransmitEmpty();
void WriteData(uint8_t byte); /* only while TransmitEmpty */

} // namespace uart
} // namespace sim

#endif /* SIM_UART_H_ */
