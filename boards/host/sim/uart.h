/* UART0 of the simulated board: the line to the outside and the registers the driver sees.
 *
 * Line: bytes from the outside arrive back to back, one every CHAR_CYCLES. Each completed byte lands
 * in the receive data register (when the receiver is on; a byte that finds the register still full
 * is an overrun and is lost). Transmit: a byte written to the transmit data register moves into the
 * shift register as soon as that is free, and leaves the line CHAR_CYCLES later; the data register
 * is then free again at once, so a stream written as fast as it empties is gap-free.
 *
 * The UART0 interrupt is a level: it is raised while (receive full and its interrupt on) or
 * (transmit empty and its interrupt on). */
#ifndef SIM_UART_H_
#define SIM_UART_H_

#include <stddef.h>
#include <stdint.h>

#include <deque>

#include "deadline.h"

namespace sim {

class Uart {
public:
  struct State;
  /* `state` is the machine's (power-up resets it, checkpoints copy it). */
  Uart(Machine &machine, State &state);

  /* ---- The line ---- */
  /* Queues bytes to arrive after those already on their way. */
  void Send(const uint8_t *data, size_t size);
  /* A byte is on its way to the board or queued. */
  bool LineBusy() const { return !state_.rx.queued.empty(); }
  /* When the last byte sent left the line, and when the last byte arrived; 0 before the first. */
  Cycles LastSentAt() const { return state_.tx.lastSentAt; }
  Cycles LastReceivedAt() const { return state_.rx.lastArrivedAt; }
  /* A byte waits in the transmit data register or is being shifted out. */
  bool Transmitting() const { return state_.tx.dataFull || state_.tx.shifting; }
  /* Bytes lost because the data register was still full. */
  uint32_t Overruns() const { return state_.rx.overruns; }

  /* ---- The registers ---- */
  void SetReceiver(bool on, bool interrupt);
  void SetTransmitInterrupt(bool on);
  bool TransmitInterruptOn() const { return state_.tx.interrupt; }
  bool ReceiveFull() const { return state_.rx.full; }
  uint8_t ReadData(); /* clears ReceiveFull */
  bool TransmitEmpty() const { return !state_.tx.dataFull; }
  void WriteData(uint8_t byte); /* only while TransmitEmpty */

  /* Power-up: receiver and transmitter off and empty, nothing on the line. */
  struct State {
    struct Receive {
      bool on = false;
      bool interrupt = false;
      bool full = false;
      uint8_t data = 0U;
      uint32_t overruns = 0U;
      Cycles lastArrivedAt = 0U;
      std::deque<uint8_t> queued; /* on the line, the front one in flight while its deadline is armed */
    } rx;
    struct Transmit {
      bool interrupt = false;
      bool dataFull = false;
      uint8_t data = 0U;
      bool shifting = false;
      uint8_t shift = 0U;
      Cycles lastSentAt = 0U;
    } tx;
  };

private:
  static void LineByteComplete(void *self);
  static void ShiftComplete(void *self);
  void UpdateInterrupt();
  void LoadShiftRegister();
  void StartNextArrival();

  Machine &machine_;
  State &state_;
  Deadline arrival_;
  Deadline shiftEnd_;
};

} // namespace sim

#endif /* SIM_UART_H_ */
