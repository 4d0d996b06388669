/* Serial driver AS1 on the nRF51 UART0, as QEMU's microbit machine emulates it. One byte at a time
 * in each direction: reception byte by byte from the RXDRDY event, transmission one TXD write per
 * TXDRDY event. The UART0 interrupt serves both. */
#include "AS1.h"

#include "BlockRequest.h"
#include "Board.h"
#include "CoreRegs.h"
#include "PE_LDD.h"
#include "nrf51.h"

extern "C" void AS1_Interrupt(void);

namespace {

board::SerialRecord *device; /* the one UART0 instance, for the interrupt */

/* A send's start: its first byte goes to TXD inside the registering critical section, so the
 * TXDRDY event never sees the request half set. */
void StartTransmitter(board::BlockRequest &tx)
{
  uint8_t first = 0U;
  if (tx.Take(first)) {
    nrf51::uart0->TXD = first;
  }
}

/* The transmitter has sent the byte in TXD: the next one, or the block is done. */
void TransmitterReady(board::SerialRecord &dev)
{
  uint8_t next = 0U;
  if (dev.tx.Take(next)) {
    nrf51::uart0->TXD = next;
    return;
  }
  dev.Sent();
}

} // namespace

LDD_TDeviceData *AS1_Init(LDD_TUserData *UserDataPtr)
{
  board::SerialRecord *const dev = board::NewSerialRecord(UserDataPtr);
  device = dev;

  nrf51::Uart &uart = *nrf51::uart0;
  uart.PSELTXD = BOARD_UART0_TX_PIN;
  uart.PSELRXD = BOARD_UART0_RX_PIN;
  uart.BAUDRATE = BOARD_UART0_BAUDRATE;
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
  return static_cast<board::SerialRecord *>(DeviceDataPtr)->rx.Register(BufferPtr, Size);
}

LDD_TError AS1_SendBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  return static_cast<board::SerialRecord *>(DeviceDataPtr)->tx.Register(BufferPtr, Size, StartTransmitter);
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
      device->Received(ch);
    }
  }
  if (uart.EVENTS_TXDRDY != 0U) {
    uart.EVENTS_TXDRDY = 0U;
    TransmitterReady(*device);
  }
}
