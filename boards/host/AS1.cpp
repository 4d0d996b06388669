/* Serial driver of the simulated board on its UART0 model: one block request per direction,
 * registered inside the kernel's critical section and served by the UART0 interrupt. */
#include "AS1.h"

#include "BlockRequest.h"
#include "PE_LDD.h"
#include "probe.h"
#include "sim/machine.h"

namespace {

board::SerialRecord *device = nullptr; /* the interrupt's view of the record */
uint32_t overrunsSeen = 0U;            /* the UART model's overruns the firmware has been told of */

/* A send's start, inside its registering critical section: the transmit interrupt, raised while the
 * data register is empty, is taken once the section ends. */
void StartTransmitter(board::BlockRequest &)
{
  sim::TheMachine().Uart0().SetTransmitInterrupt(true);
}

void TransmitInterrupt(sim::Uart &uart, board::SerialRecord &dev)
{
  uint8_t next = 0U;
  if (dev.tx.Take(next)) {
    uart.WriteData(next);
    return;
  }
  /* The data register is empty again: the last byte has been taken by the transmitter. */
  uart.SetTransmitInterrupt(false);
  dev.Sent();
}

void UART0_IRQHandler()
{
  board::SerialRecord &dev = *device;
  sim::Uart &uart = sim::TheMachine().Uart0();
  if (uart.ReceiveFull()) {
    board::probe::Receive(dev, uart.ReadData());
  }
  /* Bytes that found the data register full were lost after the one in it. */
  const uint32_t overruns = uart.Overruns();
  if (overruns < overrunsSeen) {
    overrunsSeen = overruns; /* the model was powered up again */
  }
  for (; overrunsSeen < overruns; ++overrunsSeen) {
    dev.LineError();
  }
  if (uart.TransmitInterruptOn() && uart.TransmitEmpty()) {
    TransmitInterrupt(uart, dev);
  }
}

} // namespace

/* The stand-in for a program without the probe (probe.cpp). */
__attribute__((weak)) void board::probe::Receive(SerialRecord &record, uint8_t value)
{
  record.Received(value);
}

LDD_TDeviceData *AS1_Init(LDD_TUserData *UserDataPtr)
{
  board::SerialRecord *const record = board::NewSerialRecord(UserDataPtr);
  device = record;
  sim::Machine &machine = sim::TheMachine();
  overrunsSeen = machine.Uart0().Overruns();
  machine.Install(sim::Exception::UART0, UART0_IRQHandler);
  machine.Uart0().SetTransmitInterrupt(false);
  machine.Uart0().SetReceiver(true, true);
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
