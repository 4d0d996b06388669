/* Serial driver on UART0: 8N1 at 48 MHz / (4 x 313) = 38338.66 baud on PTA1 (RX) and PTA2 (TX).
 * One block request per direction; requests are registered inside the kernel's critical section
 * and served byte by byte by the UART0 interrupt. */
#include "AS1.h"

#include "BlockRequest.h"
#include "Board.h"
#include "CoreRegs.h"
#include "Handlers.h"
#include "KL25Z_Clock.h"
#include "KL25Z_Regs.h"
#include "PE_LDD.h"

namespace {

using namespace kl25z;

constexpr unsigned OVERSAMPLING = BOARD_UART0_OVERSAMPLING;
constexpr unsigned DIVISOR = BOARD_UART0_DIVISOR; /* SBR */
constexpr unsigned long NOMINAL_BAUD = 38400UL;
constexpr unsigned long BAUD = clock::PERIPHERAL_HZ / (OVERSAMPLING * DIVISOR);
static_assert(BAUD == 38338UL, "48 MHz / (4 x 313)");
static_assert((NOMINAL_BAUD - BAUD) * 1000UL / NOMINAL_BAUD < 2UL, "within 0.2 % of 38400 baud");
static_assert(DIVISOR < (1U << 13), "SBR has 13 bits");

/* The errors of the byte in D itself; an overrun (S1_OR) concerns the byte after it. */
constexpr uint8_t RECEIVED_BYTE_ERRORS = uart0::S1_NF | uart0::S1_FE | uart0::S1_PF;

constexpr unsigned RX_PIN = BOARD_UART0_RX_PIN; /* on port A */
constexpr unsigned TX_PIN = BOARD_UART0_TX_PIN;
constexpr unsigned UART_MUX = BOARD_UART0_PIN_MUX;

board::SerialRecord *Record()
{
  return static_cast<board::SerialRecord *>(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_AS1_ID]);
}

/* A send's start, inside its registering critical section (C2 is shared with the interrupt): the
 * transmitter's empty data register raises the interrupt at once, taken once the section ends. */
void StartTransmitter(board::BlockRequest &)
{
  UART0->C2.modify(uart0::C2_TIE, uart0::C2_TIE);
}

void OnTransmitterEmpty(board::SerialRecord &rec)
{
  uint8_t next = 0U;
  if (rec.tx.Take(next)) {
    UART0->D.write(next);
    if (!rec.tx.AllTaken()) {
      return;
    }
  }
  /* The last byte is in the data register, or nothing was pending: no more transmit interrupts. */
  UART0->C2.modify(uart0::C2_TIE, 0U);
  rec.Sent();
}

} // namespace

LDD_TDeviceData *AS1_Init(LDD_TUserData *UserDataPtr)
{
  board::SerialRecord *const rec = board::NewSerialRecord(UserDataPtr);

  SIM->SCGC4.modify(sim::SCGC4_UART0, sim::SCGC4_UART0);
  SIM->SCGC5.modify(sim::SCGC5_PORTA, sim::SCGC5_PORTA);

  /* The divisor, the oversampling and the frame format change only while both directions are off. */
  UART0->C2.write(0U);
  UART0->BDH.write(uart0::BDH_SBR::val(DIVISOR >> 8U));    /* one stop bit, no edge interrupts */
  UART0->BDL.write(static_cast<uint8_t>(DIVISOR & 0xFFU)); /* takes effect with this write */
  UART0->C4.write(uart0::C4_OSR::val(OVERSAMPLING - 1U));
  /* 4x oversampling needs sampling on both edges. */
  UART0->C5.write(uart0::C5_BOTHEDGE);
  UART0->C1.write(0U); /* 8 data bits, no parity */
  UART0->S2.write(0U); /* LSB first, not inverted */
  UART0->C3.write(0U); /* no error interrupts: errors are seen in S1 with the byte */
  UART0->S1.write(uart0::S1_IDLE | uart0::S1_ERRORS); /* stale flags cleared */

  PORTA->PCR[RX_PIN].modify(port::PCR_ISF | port::PCR_MUX::MASK, port::PCR_MUX::val(UART_MUX));
  PORTA->PCR[TX_PIN].modify(port::PCR_ISF | port::PCR_MUX::MASK, port::PCR_MUX::val(UART_MUX));

  armv6m::NvicEnable(BOARD_UART0_IRQ, armv6m::LOWEST_PRIORITY);
  UART0->C2.write(uart0::C2_TE | uart0::C2_RE | uart0::C2_RIE);
  return rec;
}

LDD_TError AS1_ReceiveBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  return static_cast<board::SerialRecord *>(DeviceDataPtr)->rx.Register(BufferPtr, Size);
}

LDD_TError AS1_SendBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  return static_cast<board::SerialRecord *>(DeviceDataPtr)->tx.Register(BufferPtr, Size, StartTransmitter);
}

void AS1_Interrupt(void)
{
  board::SerialRecord &rec = *Record();
  const uint8_t status = UART0->S1.read();
  if ((status & uart0::S1_ERRORS) != 0U) {
    UART0->S1.write(static_cast<uint8_t>(status & uart0::S1_ERRORS)); /* the flags clear when written 1 */
  }
  if ((status & RECEIVED_BYTE_ERRORS) != 0U) {
    (void)UART0->D.read(); /* noise, framing or parity error: the byte is read and dropped */
    rec.LineError();
  } else if ((status & uart0::S1_RDRF) != 0U) {
    /* Also on an overrun: the byte in D is intact, the one that came after it is the one lost. */
    rec.Received(UART0->D.read());
  }
  if ((status & uart0::S1_OR) != 0U) {
    rec.LineError(); /* the byte after the one in D, after it */
  }
  if (((status & uart0::S1_TDRE) != 0U) && ((UART0->C2.read() & uart0::C2_TIE) != 0U)) {
    OnTransmitterEmpty(rec);
  }
}
