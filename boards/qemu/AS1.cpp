/* Serial driver AS1 on the nRF51 UART0, as QEMU's microbit machine emulates it. One byte at a time
 * in each direction: reception byte by byte from the RXDRDY event, transmission one TXD write per
 * TXDRDY event. The UART0 interrupt serves both. */
#include "AS1.h"

#include "CoreRegs.h"
#include "FreeRTOS.h"
#include "PE_LDD.h"
#include "nrf51.h"

extern "C" void AS1_Interrupt(void);

namespace {

/* A block request: the caller's buffer, its size, the bytes moved so far. Size 0: none pending. */
struct Request {
  LDD_TData *data;
  word size;
  word done;
};

struct Device {
  LDD_TUserData *user;
  Request rx;
  Request tx;
};

Device *device; /* the one UART0 instance, for the interrupt */

/* Registers a request unless one is pending; a transmission's first byte goes to TXD inside the
 * same critical section, so the TXDRDY event never sees the request half set. */
LDD_TError Register(Request &req, LDD_TData *buffer, word size, bool transmit)
{
  if (size == 0U) {
    return ERR_PARAM_SIZE;
  }
  LDD_TError result = ERR_OK;
  vPortEnterCritical();
  if (req.size != 0U) {
    result = ERR_BUSY;
  } else {
    req.data = buffer;
    req.done = 0U;
    req.size = size;
    if (transmit) {
      nrf51::uart0->TXD = buffer[0];
    }
  }
  vPortExitCritical();
  return result;
}

void Received(Device &dev, uint8_t ch)
{
  Request &rx = dev.rx;
  if (rx.size == 0U) {
    return; /* no reception pending: the byte is lost */
  }
  rx.data[rx.done++] = ch;
  if (rx.done == rx.size) {
    rx.size = 0U;
    AS1_OnBlockReceived(dev.user);
  }
}

void Sent(Device &dev)
{
  Request &tx = dev.tx;
  if (tx.size == 0U) {
    return;
  }
  if (++tx.done < tx.size) {
    nrf51::uart0->TXD = tx.data[tx.done];
    return;
  }
  tx.size = 0U;
  AS1_OnBlockSent(dev.user);
}

} // namespace

LDD_TDeviceData *AS1_Init(LDD_TUserData *UserDataPtr)
{
  auto *dev = static_cast<Device *>(pvPortMalloc(sizeof(Device)));
  *dev = Device{UserDataPtr, {nullptr, 0U, 0U}, {nullptr, 0U, 0U}};
  device = dev;
  PE_LDD_DeviceDataList[PE_LDD_COMPONENT_AS1_ID] = dev;

  nrf51::Uart &uart = *nrf51::uart0;
  uart.PSELTXD = nrf51::UART_PIN_TXD;
  uart.PSELRXD = nrf51::UART_PIN_RXD;
  uart.BAUDRATE = nrf51::UART_BAUDRATE_38400;
  uart.CONFIG = 0U; /* no parity, no flow control: 8N1 */
  /* QEMU's UART resets its interrupt enables when ENABLE is written: enable first. */
  uart.ENABLE = nrf51::UART_ENABLE_ENABLED;
  uart.EVENTS_RXDRDY = 0U;
  uart.EVENTS_TXDRDY = 0U;
  uart.EVENTS_ERROR = 0U;
  uart.ERRORSRC = nrf51::UART_ERRORSRC_ALL;
  uart.INTENSET = nrf51::UART_INT_RXDRDY | nrf51::UART_INT_TXDRDY;
  uart.TASKS_STARTRX = 1U;
  uart.TASKS_STARTTX = 1U;

  /* The lowest priority level, shared with SysTick and PendSV: none of them preempts another. */
  armv6m::NvicEnable(nrf51::UART0_IRQ, armv6m::LOWEST_PRIORITY);
  return dev;
}

LDD_TError AS1_ReceiveBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  return Register(static_cast<Device *>(DeviceDataPtr)->rx, BufferPtr, Size, false);
}

LDD_TError AS1_SendBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  return Register(static_cast<Device *>(DeviceDataPtr)->tx, BufferPtr, Size, true);
}

/* UART0 interrupt: every waiting received byte, then the transmitter's ready event. An event is
 * cleared before its data register is touched, so a byte following at once raises it again. */
void AS1_Interrupt(void)
{
  nrf51::Uart &uart = *nrf51::uart0;
  while (uart.EVENTS_RXDRDY != 0U) {
    uart.EVENTS_RXDRDY = 0U;
    const bool lineError = uart.EVENTS_ERROR != 0U;
    const auto ch = static_cast<uint8_t>(uart.RXD);
    if (lineError) {
      uart.EVENTS_ERROR = 0U;
      uart.ERRORSRC = nrf51::UART_ERRORSRC_ALL;
    } else {
      Received(*device, ch);
    }
  }
  if (uart.EVENTS_TXDRDY != 0U) {
    uart.EVENTS_TXDRDY = 0U;
    Sent(*device);
  }
}
