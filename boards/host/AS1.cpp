/* Serial driver of the simulated board on its UART0 model: one block request per direction,
 * registered inside the kernel's critical section and served by the UART0 interrupt. */
#include "AS1.h"

#include "PE_LDD.h"
#include "sim/machine.h"
#include "sim/uart.h"
#include "task.h"

namespace {

struct Request {
  LDD_TData *buffer;
  word size; /* 0: none pending */
  word done;
};

struct DeviceData {
  LDD_TUserData *userData;
  Request receive;
  Request send;
};

DeviceData *device = nullptr; /* the interrupt's view of the record */

/* Registers the request with the kernel's interrupts masked, so that the interrupt never sees it
 * half written; a send also turns the transmit interrupt on, taken once the section ends. */
LDD_TError Register(Request &request, LDD_TData *buffer, word size, bool send)
{
  if (size == 0U) {
    return ERR_PARAM_SIZE;
  }
  LDD_TError result = ERR_OK;
  vPortEnterCritical();
  if (request.size != 0U) {
    result = ERR_BUSY;
  } else {
    request.buffer = buffer;
    request.done = 0U;
    request.size = size;
    if (send) {
      sim::uart::SetTransmitInterrupt(true);
    }
  }
  vPortExitCritical();
  return result;
}

void ReceiveInterrupt(DeviceData &dev)
{
  const uint8_t byte = sim::uart::ReadData();
  Request &request = dev.receive;
  if (request.size == 0U) {
    return; /* no reception pending: the byte is discarded */
  }
  request.buffer[request.done++] = byte;
  if (request.done == request.size) {
    request.size = 0U;
    AS1_OnBlockReceived(dev.userData);
  }
}

void TransmitInterrupt(DeviceData &dev)
{
  Request &request = dev.send;
  if (request.done < request.size) {
    sim::uart::WriteData(request.buffer[request.done++]);
    return;
  }
  /* The last byte has been taken by the transmitter. */
  sim::uart::SetTransmitInterrupt(false);
  request.size = 0U;
  AS1_OnBlockSent(dev.userData);
}

void UART0_IRQHandler()
{
  DeviceData &dev = *device;
  if (sim::uart::ReceiveFull()) {
    ReceiveInterrupt(dev);
  }
  if (sim::uart::TransmitInterruptOn() && sim::uart::TransmitEmpty()) {
    TransmitInterrupt(dev);
  }
}

} // namespace

LDD_TDeviceData *AS1_Init(LDD_TUserData *UserDataPtr)
{
  auto *const record = static_cast<DeviceData *>(pvPortMalloc(sizeof(DeviceData)));
  *record = DeviceData{UserDataPtr, {nullptr, 0U, 0U}, {nullptr, 0U, 0U}};
  PE_LDD_DeviceDataList[PE_LDD_COMPONENT_AS1_ID] = record;
  device = record;
  sim::Install(sim::Exception::UART0, UART0_IRQHandler);
  sim::uart::SetTransmitInterrupt(false);
  sim::uart::SetReceiver(true, true);
  return record;
}

LDD_TError AS1_ReceiveBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  return Register(static_cast<DeviceData *>(DeviceDataPtr)->receive, BufferPtr, Size, false);
}

LDD_TError AS1_SendBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  return Register(static_cast<DeviceData *>(DeviceDataPtr)->send, BufferPtr, Size, true);
}
