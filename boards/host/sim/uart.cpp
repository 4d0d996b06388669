#include "uart.h"

#include "frontend.h"
#include "machine.h"

namespace sim {

Uart::Uart(Machine &machine)
    : machine_(machine), arrival_(machine, LineByteComplete, this), shiftEnd_(machine, ShiftComplete, this)
{
}

void Uart::Reset()
{
  rx_ = Receive{};
  tx_ = Transmit{};
  arrival_.Disarm();
  shiftEnd_.Disarm();
}

void Uart::Save(State &state) const
{
  state.rx = rx_;
  state.tx = tx_;
}

void Uart::Load(const State &state)
{
  rx_ = state.rx;
  tx_ = state.tx;
}

void Uart::UpdateInterrupt()
{
  if ((rx_.interrupt && rx_.full) || (tx_.interrupt && !tx_.dataFull)) {
    machine_.Raise(Exception::UART0);
  }
}

/* The shift register takes the waiting byte as soon as it is free. */
void Uart::LoadShiftRegister()
{
  if (tx_.dataFull && !tx_.shifting) {
    tx_.shift = tx_.data;
    tx_.dataFull = false;
    tx_.shifting = true;
    shiftEnd_.Arm(machine_.Now() + CHAR_CYCLES);
  }
}

void Uart::StartNextArrival()
{
  if (!rx_.queued.empty() && !arrival_.Armed()) {
    arrival_.Arm(machine_.Now() + CHAR_CYCLES);
  }
}

void Uart::LineByteComplete(void *self)
{
  Uart &u = *static_cast<Uart *>(self);
  const uint8_t byte = u.rx_.queued.front();
  u.rx_.queued.pop_front();
  u.rx_.lastArrivedAt = u.machine_.Now();
  if (u.traceReceived_ != nullptr) {
    u.traceReceived_(byte, u.machine_.Now());
  }
  for (Listener *listener : u.machine_.Listeners()) {
    listener->Received(byte, u.machine_.Now());
  }
  if (u.rx_.on) {
    if (u.rx_.full) {
      ++u.rx_.overruns;
    } else {
      u.rx_.data = byte;
      u.rx_.full = true;
    }
  }
  u.StartNextArrival();
  u.UpdateInterrupt();
}

void Uart::ShiftComplete(void *self)
{
  Uart &u = *static_cast<Uart *>(self);
  u.tx_.shifting = false;
  u.tx_.lastSentAt = u.machine_.Now();
  if (u.output_ != nullptr) {
    u.output_(u.tx_.shift, u.machine_.Now());
  }
  if (u.traceSent_ != nullptr) {
    u.traceSent_(u.tx_.shift, u.machine_.Now());
  }
  for (Listener *listener : u.machine_.Listeners()) {
    listener->Sent(u.tx_.shift, u.machine_.Now());
  }
  u.LoadShiftRegister();
  u.UpdateInterrupt();
}

void Uart::Send(const uint8_t *data, size_t size)
{
  rx_.queued.insert(rx_.queued.end(), data, data + size);
  StartNextArrival();
}

void Uart::SetReceiver(bool on, bool interrupt)
{
  rx_.on = on;
  rx_.interrupt = interrupt;
  if (!on) {
    rx_.full = false;
  }
  UpdateInterrupt();
}

void Uart::SetTransmitInterrupt(bool on)
{
  tx_.interrupt = on;
  UpdateInterrupt();
}

uint8_t Uart::ReadData()
{
  rx_.full = false;
  return rx_.data;
}

void Uart::WriteData(uint8_t byte)
{
  if (tx_.dataFull) {
    Fault("UART0: a byte was written over a full transmit data register");
  }
  tx_.data = byte;
  tx_.dataFull = true;
  LoadShiftRegister();
  UpdateInterrupt();
}

namespace uart {

Uart &Model()
{
  return TheMachine().Uart0();
}

} // namespace uart

} // namespace sim
