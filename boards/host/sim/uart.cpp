#include "uart.h"

#include <deque>

namespace sim {
namespace uart {

namespace {

void LineByteComplete();
void ShiftComplete();

struct Receive {
  bool on = false;
  bool interrupt = false;
  bool full = false;
  uint8_t data = 0U;
  uint32_t overruns = 0U;
  std::deque<uint8_t> queued; /* on the line, the front one in flight while the deadline is armed */
  Deadline arrival{LineByteComplete};
};

struct Transmit {
  bool interrupt = false;
  bool dataFull = false;
  uint8_t data = 0U;
  bool shifting = false;
  uint8_t shift = 0U;
  Cycles lastSentAt = 0U;
  Deadline shiftEnd{ShiftComplete};
};

Receive rx;
Transmit tx;
Tap output = nullptr;
Tap traceSent = nullptr;
Tap traceReceived = nullptr;

void UpdateInterrupt()
{
  if ((rx.interrupt && rx.full) || (tx.interrupt && !tx.dataFull)) {
    Raise(Exception::UART0);
  }
}

/* The shift register takes the waiting byte as soon as it is free. */
void LoadShiftRegister()
{
  if (tx.dataFull && !tx.shifting) {
    tx.shift = tx.data;
    tx.dataFull = false;
    tx.shifting = true;
    tx.shiftEnd.Arm(Now() + kCharCycles);
  }
}

void StartNextArrival()
{
  if (!rx.queued.empty() && !rx.arrival.Armed()) {
    rx.arrival.Arm(Now() + kCharCycles);
  }
}

void LineByteComplete()
{
  const uint8_t byte = rx.queued.front();
  rx.queued.pop_front();
  if (traceReceived != nullptr) {
    traceReceived(byte, Now());
  }
  if (rx.on) {
    if (rx.full) {
      ++rx.overruns;
    } else {
      rx.data = byte;
      rx.full = true;
    }
  }
  StartNextArrival();
  UpdateInterrupt();
}

void ShiftComplete()
{
  tx.shifting = false;
  tx.lastSentAt = Now();
  if (output != nullptr) {
    output(tx.shift, Now());
  }
  if (traceSent != nullptr) {
    traceSent(tx.shift, Now());
  }
  LoadShiftRegister();
  UpdateInterrupt();
}

} // namespace

void Send(const uint8_t *data, size_t size)
{
  rx.queued.insert(rx.queued.end(), data, data + size);
  StartNextArrival();
}

bool LineBusy()
{
  return !rx.queued.empty();
}

void SetOutput(Tap newOutput)
{
  output = newOutput;
}

void SetTrace(Tap sent, Tap received)
{
  traceSent = sent;
  traceReceived = received;
}

Cycles LastSentAt()
{
  return tx.lastSentAt;
}

bool Transmitting()
{
  return tx.dataFull || tx.shifting;
}

bool ByteWaiting()
{
  return rx.full;
}

uint32_t Overruns()
{
  return rx.overruns;
}

void SetReceiver(bool on, bool interrupt)
{
  rx.on = on;
  rx.interrupt = interrupt;
  if (!on) {
    rx.full = false;
  }
  UpdateInterrupt();
}

void SetTransmitInterrupt(bool on)
{
  tx.interrupt = on;
  UpdateInterrupt();
}

bool TransmitInterruptOn()
{
  return tx.interrupt;
}

bool ReceiveFull()
{
  return rx.full;
}

uint8_t ReadData()
{
  rx.full = false;
  return rx.data;
}

bool TransmitEmpty()
{
  return !tx.dataFull;
}

void WriteData(uint8_t byte)
{
  if (tx.dataFull) {
    Fault("UART0: a byte was written over a full transmit data register");
  }
  tx.data = byte;
  tx.dataFull = true;
  LoadShiftRegister();
  UpdateInterrupt();
}

} // namespace uart
} // namespace sim
