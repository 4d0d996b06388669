/* Serial driver AS1 on the nRF51 UART0, as QEMU's microbit machine emulates it. One byte at a time
 * in each direction: reception byte by byte from the RXDRDY event, transmission one TXD write per
 * TXDRDY event. The UART0 interrupt serves both. */
#include "AS1.h"

#include "BlockRequest.h"
#include "Board.h"
#include "CoreRegs.h"
#include "Handlers.h"
#include "PE_LDD.h"
#include "nRF51_Regs.h"

namespace {

board::SerialRecord *device; /* the one UART0 instance, for the interrupt */

/* A send's start: its first byte goes to TXD inside the registering critical section, so the
 * TXDRDY event never sees the request half set. */
void StartTransmitter(board::BlockRequest &tx)
{
  uint8_t first = 0U;
  if (tx.Take(first)) {
    nrf51::UART0->TXD.write(first);
  }
}

/* The transmitter has sent the byte in TXD: the next one, or the block is done. */
void TransmitterReady(board::SerialRecord &dev)
{
  uint8_t next = 0U;
  if (dev.tx.Take(next)) {
    nrf51::UART0->TXD.write(next);
    return;
  }
  dev.Sent();
}

} // namespace

LDD_TDeviceData *AS1_Init(LDD_TUserData *UserDataPtr)
{
  board::SerialRecord *const dev = board::NewSerialRecord(UserDataPtr);
  device = dev;

  using namespace nrf51;
  Uart &uart = *UART0;
  uart.PSELTXD.write(BOARD_UART0_TX_PIN);
  uart.PSELRXD.write(BOARD_UART0_RX_PIN);
  uart.BAUDRATE.write(BOARD_UART0_BAUDRATE);
  uart.CONFIG.write(0U); /* no parity, no flow control: 8N1 */
  /* QEMU's UART resets its interrupt enables when ENABLE is written: enable first. */
  uart.ENABLE.write(uart::ENABLE_ENABLED);
  uart.EVENTS_RXDRDY.write(0U);
  uart.EVENTS_TXDRDY.write(0U);
  uart.EVENTS_ERROR.write(0U);
  uart.ERRORSRC.write(uart::ERRORSRC_ALL);
  uart.INTENSET.write(uart::INT_RXDRDY | uart::INT_TXDRDY);
  uart.TASKS_STARTRX.write(1U);
  uart.TASKS_STARTTX.write(1U);

  /* The lowest priority level, shared with SysTick and PendSV: none of them preempts another. */
  armv6m::NvicEnable(BOARD_UART0_IRQ, armv6m::LOWEST_PRIORITY);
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

namespace {

/* Every waiting received byte. An event is cleared before its data register is touched, so a byte
 * following at once raises it again. Out of line: the transmit path, the frequent one, needs none of
 * its registers. */
__attribute__((noinline)) void ReceiveAll(nrf51::Uart &uart)
{
  do {
    uart.EVENTS_RXDRDY.write(0U);
    const bool lineError = uart.EVENTS_ERROR.read() != 0U;
    const auto ch = static_cast<uint8_t>(uart.RXD.read());
    if (lineError) {
      /* Overrun, parity, framing or break: the byte is dropped, and the line reader told. */
      uart.EVENTS_ERROR.write(0U);
      uart.ERRORSRC.write(nrf51::uart::ERRORSRC_ALL);
      device->LineError();
    } else {
      device->Received(ch);
    }
  } while (uart.EVENTS_RXDRDY.read() != 0U);
}

} // namespace

/* UART0 interrupt: every waiting received byte, then the transmitter's ready event. */
void AS1_Interrupt(void)
{
  nrf51::Uart &uart = *nrf51::UART0;
  if (uart.EVENTS_RXDRDY.read() != 0U) {
    ReceiveAll(uart);
  }
  if (uart.EVENTS_TXDRDY.read() != 0U) {
    uart.EVENTS_TXDRDY.write(0U);
    TransmitterReady(*device);
  }
}
