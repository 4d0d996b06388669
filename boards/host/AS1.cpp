/* Serial driver of the simulated board on its UART0 model: one block request per direction,
 * registered inside the kernel's critical section and served by the UART0 interrupt. */
#include "AS1.h"

#include "BlockRequest.h"
#include "PE_LDD.h"
#include "sim/machine.h"
#include "sim/uart.h"

namespace {

board::SerialRecord *device = nullptr; /* the interrupt's view of the record */

/* A send's start, inside its registering critical section: the transmit interrupt, raised while the
 * data register is empty, is taken once the section ends. */
void StartTransmitter(board::BlockRequest &)
{
  sim::uart::SetTransmitInterrupt(true);
}

void TransmitInterrupt(board::SerialRecord &dev)
{
  uint8_t next = 0U;
  if (dev.tx.Take(next)) {
    sim::uart::WriteData(next);
    return;
  }
  /* The data register is empty again: the last byte has been taken by the transmitter. */
  sim::uart::SetTransmitInterrupt(false);
  dev.Sent();
}

void UART0_IRQHandler()
{
  board::SerialRecord &dev = *device;
  if (sim::uart::ReceiveFull()) {
    dev.Received(sim::uart::ReadData());
  }
  if (sim::uart::TransmitInterruptOn() && sim::uart::TransmitEmpty()) {
    TransmitInterrupt(dev);
  }
}

} // namespace

LDD_TDeviceData *AS1_Init(LDD_TUserData *UserDataPtr)
{
  board::SerialRecord *const record = board::NewSerialRecord(UserDataPtr);
  device = record;
  sim::Install(sim::Exception::UART0, UART0_IRQHandler);
  sim::uart::SetTransmitInterrupt(false);
  sim::uart::SetReceiver(true, true);
  return record;
}

LDD_TError AS1_ReceiveBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  return static_cast<board::SerialRecord *>(DeviceDataPtr)->rx.Register(BufferPtr, Size);
}

LDD_TError AS1_SendBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  return static_cast<board::SerialRecord *>(DeviceDataPtr)->tx.Register(BufferPtr, Size, StartTransmitter);
}
