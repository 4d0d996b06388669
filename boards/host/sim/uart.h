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

#include "clock.h"

namespace sim {

class Uart {
public:
  using Tap = void (*)(uint8_t byte, Cycles at);

  explicit Uart(Machine &machine);
  /* Power-up: receiver and transmitter off and empty, nothing on the line. */
  void Reset();

  /* ---- The line ---- */
  /* Queues bytes to arrive after those already on their way. */
  void Send(const uint8_t *data, size_t size);
  /* A byte is on its way to the board or queued. */
  bool LineBusy() const { return !rx_.queued.empty(); }
  /* Each byte the board sends, when its stop bit has left: the line's far end. */
  void SetOutput(Tap output) { output_ = output; }
  /* A trace of the line: each byte sent (as for the output) and each byte that arrived. */
  void SetTrace(Tap sent, Tap received)
  {
    traceSent_ = sent;
    traceReceived_ = received;
  }
  /* When the last byte sent left the line, and when the last byte arrived; 0 before the first. */
  Cycles LastSentAt() const { return tx_.lastSentAt; }
  Cycles LastReceivedAt() const { return rx_.lastArrivedAt; }
  /* A byte waits in the transmit data register or is being shifted out. */
  bool Transmitting() const { return tx_.dataFull || tx_.shifting; }
  /* A received byte waits in the data register. */
  bool ByteWaiting() const { return rx_.full; }
  /* Bytes lost because the data register was still full. */
  uint32_t Overruns() const { return rx_.overruns; }

  /* ---- The registers ---- */
  void SetReceiver(bool on, bool interrupt);
  void SetTransmitInterrupt(bool on);
  bool TransmitInterruptOn() const { return tx_.interrupt; }
  bool ReceiveFull() const { return rx_.full; }
  uint8_t ReadData(); /* clears ReceiveFull */
  bool TransmitEmpty() const { return !tx_.dataFull; }
  void WriteData(uint8_t byte); /* only while TransmitEmpty */

  /* The state of the line and the registers, for checkpoints (the taps stay as they are). */
  struct State;
  void Save(State &state) const;
  void Load(const State &state);

private:
  static void LineByteComplete(void *self);
  static void ShiftComplete(void *self);
  void UpdateInterrupt();
  void LoadShiftRegister();
  void StartNextArrival();

  struct Receive {
    bool on = false;
    bool interrupt = false;
    bool full = false;
    uint8_t data = 0U;
    uint32_t overruns = 0U;
    Cycles lastArrivedAt = 0U;
    std::deque<uint8_t> queued; /* on the line, the front one in flight while the deadline is armed */
  };
  struct Transmit {
    bool interrupt = false;
    bool dataFull = false;
    uint8_t data = 0U;
    bool shifting = false;
    uint8_t shift = 0U;
    Cycles lastSentAt = 0U;
  };

public:
  struct State {
    Receive rx;
    Transmit tx;
  };

private:
  Machine &machine_;
  Receive rx_;
  Transmit tx_;
  Deadline arrival_;
  Deadline shiftEnd_;
  /* The outside's taps: kept over power-ups. */
  Tap output_ = nullptr;
  Tap traceSent_ = nullptr;
  Tap traceReceived_ = nullptr;
};

/* The process's machine's UART0, by name (uart.cpp: the machine's header needs this one). */
namespace uart {
using Tap = Uart::Tap;
Uart &Model();
inline void Send(const uint8_t *data, size_t size)
{
  Model().Send(data, size);
}
inline bool LineBusy()
{
  return Model().LineBusy();
}
inline void SetOutput(Tap output)
{
  Model().SetOutput(output);
}
inline void SetTrace(Tap sent, Tap received)
{
  Model().SetTrace(sent, received);
}
inline Cycles LastSentAt()
{
  return Model().LastSentAt();
}
inline Cycles LastReceivedAt()
{
  return Model().LastReceivedAt();
}
inline bool Transmitting()
{
  return Model().Transmitting();
}
inline bool ByteWaiting()
{
  return Model().ByteWaiting();
}
inline uint32_t Overruns()
{
  return Model().Overruns();
}
inline void SetReceiver(bool on, bool interrupt)
{
  Model().SetReceiver(on, interrupt);
}
inline void SetTransmitInterrupt(bool on)
{
  Model().SetTransmitInterrupt(on);
}
inline bool TransmitInterruptOn()
{
  return Model().TransmitInterruptOn();
}
inline bool ReceiveFull()
{
  return Model().ReceiveFull();
}
inline uint8_t ReadData()
{
  return Model().ReadData();
}
inline bool TransmitEmpty()
{
  return Model().TransmitEmpty();
}
inline void WriteData(uint8_t byte)
{
  Model().WriteData(byte);
}
} // namespace uart

} // namespace sim

#endif /* SIM_UART_H_ */
