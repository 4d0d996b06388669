/*
 * Moves bytes between the line and the driver's registers with two deadlines, one per direction,
 * each timing one character. Arriving bytes wait in a queue until their deadline fires; outgoing
 * ones pass from the data register through the shift register. Every change that can make the
 * interrupt condition true ends by evaluating it again.
 */
#include "uart.h"

#include "machine.h"

namespace sim {

Uart::Uart(Machine &machine, State &state)
    : machine_(machine), state_(state), arrival_(machine, LineByteComplete, this),
      shiftEnd_(machine, ShiftComplete, this)
{
}

void Uart::UpdateInterrupt()
{
  if ((state_.rx.interrupt && state_.rx.full) || (state_.tx.interrupt && !state_.tx.dataFull)) {
    machine_.Raise(Exception::UART0);
  }
}

/* The shift register takes the waiting byte as soon as it is free. */
void Uart::LoadShiftRegister()
{
  State::Transmit &tx = state_.tx;
  if (tx.dataFull && !tx.shifting) {
    tx.shift = tx.data;
    tx.dataFull = false;
    tx.shifting = true;
    shiftEnd_.Arm(machine_.Now() + CHAR_CYCLES);
  }
}

void Uart::StartNextArrival()
{
  // An armed deadline belongs to the front byte, already in flight: later bytes queue behind it
  // without delaying it.
  if (!state_.rx.queued.empty() && !arrival_.Armed()) {
    arrival_.Arm(machine_.Now() + CHAR_CYCLES);
  }
}

void Uart::LineByteComplete(void *self)
{
  Uart &u = *static_cast<Uart *>(self);
  State::Receive &rx = u.state_.rx;
  const uint8_t byte = rx.queued.front();
  rx.queued.pop_front();
  rx.lastArrivedAt = u.machine_.Now();
  u.machine_.Tell([byte](Listener &listener, Cycles at) { listener.Received(byte, at); });
  if (rx.on) {
    if (rx.full) {
      ++rx.overruns;
    } else {
      rx.data = byte;
      rx.full = true;
    }
  }
  // Timed from this arrival, so three bytes queued on an idle line at 0 arrive after 1, 2 and 3
  // character times.
  u.StartNextArrival();
  u.UpdateInterrupt();
}

void Uart::ShiftComplete(void *self)
{
  Uart &u = *static_cast<Uart *>(self);
  State::Transmit &tx = u.state_.tx;
  tx.shifting = false;
  tx.lastSentAt = u.machine_.Now();
  const uint8_t byte = tx.shift;
  u.machine_.Tell([byte](Listener &listener, Cycles at) { listener.Sent(byte, at); });
  u.LoadShiftRegister();
  u.UpdateInterrupt();
}

void Uart::Send(const uint8_t *data, size_t size)
{
  state_.rx.queued.insert(state_.rx.queued.end(), data, data + size);
  StartNextArrival();
}

void Uart::SetReceiver(bool on, bool interrupt)
{
  state_.rx.on = on;
  state_.rx.interrupt = interrupt;
  if (!on) {
    state_.rx.full = false;
  }
  UpdateInterrupt();
}

void Uart::SetTransmitInterrupt(bool on)
{
  state_.tx.interrupt = on;
  UpdateInterrupt();
}

uint8_t Uart::ReadData()
{
  // Only the flag is cleared: reading again returns the same byte until another arrives.
  state_.rx.full = false;
  return state_.rx.data;
}

void Uart::WriteData(uint8_t byte)
{
  if (state_.tx.dataFull) {
    Fault("UART0: a byte was written over a full transmit data register");
  }
  state_.tx.data = byte;
  state_.tx.dataFull = true;
  // If the shift register is free, the data register is empty again on return and an enabled
  // transmit interrupt is raised at once; otherwise the byte waits for ShiftComplete.
  LoadShiftRegister();
  UpdateInterrupt();
}

} // namespace sim
