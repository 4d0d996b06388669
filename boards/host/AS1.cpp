/* Serial driver of the simulated board on its UART0 model: one block request per direction,
 * registered inside the kernel's critical section and served by the UART0 interrupt. */
#include "AS1.h"

#include "BlockRequest.h"
#include "PE_LDD.h"
#include "probe.h"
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
    const uint8_t byte = sim::uart::ReadData();
    /* A byte that completes the pending reception reaches the firmware's event: the probe's
     * observer sees the block, and what of it the firmware's receive buffer kept. */
    const board::probe::ReceiveObserver observer = board::probe::CurrentReceiveObserver();
    // cppcheck-suppress knownConditionTrueFalse ; the weak stand-in below gives way to the probe's
    if ((observer != nullptr) && (dev.rx.size != 0U) && (dev.rx.done + 1U == dev.rx.size)) {
      const LDD_TData *const block = dev.rx.buffer;
      const word size = dev.rx.size;
      const unsigned held = board::probe::ReceiveBufferHeld();
      dev.Received(byte);
      const unsigned kept = board::probe::ReceiveBufferHeld() - held;
      for (word i = 0U; i < size; ++i) {
        observer(block[i], i < kept);
      }
    } else {
      dev.Received(byte);
    }
  }
  if (sim::uart::TransmitInterruptOn() && sim::uart::TransmitEmpty()) {
    TransmitInterrupt(dev);
  }
}

} // namespace

/* Stand-ins for a program without the probe (probe.cpp). */
namespace board {
namespace probe {
__attribute__((weak)) ReceiveObserver CurrentReceiveObserver()
{
  return nullptr;
}
__attribute__((weak)) unsigned ReceiveBufferHeld()
{
  return 0U;
}
} // namespace probe
} // namespace board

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
