/* Serial driver on UART0: 8N1 at 48 MHz / (4 x 313) = 38338.66 baud on PTA1 (RX) and PTA2 (TX).
 * One block request per direction; requests are registered inside the kernel's critical section
 * and served byte by byte by the UART0 interrupt. */
#include "AS1.h"

#include "CoreRegs.h"
#include "FreeRTOS.h"
#include "Handlers.h"
#include "KL25Z_Clock.h"
#include "KL25Z_Regs.h"
#include "PE_LDD.h"

namespace {

using namespace kl25z;

constexpr unsigned OVERSAMPLING = 4U;
constexpr unsigned DIVISOR = 313U; /* SBR */
constexpr unsigned long NOMINAL_BAUD = 38400UL;
constexpr unsigned long BAUD = clock::PERIPHERAL_HZ / (OVERSAMPLING * DIVISOR);
static_assert(BAUD == 38338UL, "48 MHz / (4 x 313)");
static_assert((NOMINAL_BAUD - BAUD) * 1000UL / NOMINAL_BAUD < 2UL, "within 0.2 % of 38400 baud");
static_assert(DIVISOR < (1U << 13), "SBR has 13 bits");

constexpr unsigned RX_PIN = 1U; /* PTA1, ALT2 */
constexpr unsigned TX_PIN = 2U; /* PTA2, ALT2 */
constexpr unsigned UART_MUX = 2U;

/* One pending request: the buffer, its size and the bytes moved so far. Size 0: none pending. */
struct Request {
  LDD_TData *buffer;
  word size;
  word done;
};

struct AS1_Record {
  LDD_TUserData *userData;
  Request rx;
  Request tx;
};

AS1_Record *Record()
{
  return static_cast<AS1_Record *>(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_AS1_ID]);
}

/* Registers req unless one is pending; inside the kernel's critical section, so the interrupt never
 * sees it half written. onAccepted runs inside the same section. */
template <typename OnAccepted>
LDD_TError Register(Request &req, LDD_TData *buffer, word size, OnAccepted onAccepted)
{
  if (size == 0U) {
    return ERR_PARAM_SIZE;
  }
  LDD_TError result = ERR_BUSY;
  vPortEnterCritical();
  if (req.size == 0U) {
    req.buffer = buffer;
    req.done = 0U;
    req.size = size;
    onAccepted();
    result = ERR_OK;
  }
  vPortExitCritical();
  return result;
}

void OnByteReceived(AS1_Record &rec, uint8_t byte)
{
  Request &rx = rec.rx;
  if (rx.size == 0U) {
    return; /* no reception pending: discarded */
  }
  rx.buffer[rx.done] = byte;
  if (++rx.done == rx.size) {
    rx.size = 0U; /* cleared first: the event may arm the next reception */
    AS1_OnBlockReceived(rec.userData);
  }
}

void OnTransmitterEmpty(AS1_Record &rec)
{
  Request &tx = rec.tx;
  if (tx.size != 0U) {
    UART0->D.write(tx.buffer[tx.done]);
    if (++tx.done != tx.size) {
      return;
    }
    tx.size = 0U;
    UART0->C2.modify(uart0::C2_TIE, 0U);
    AS1_OnBlockSent(rec.userData);
  } else {
    UART0->C2.modify(uart0::C2_TIE, 0U);
  }
}

} // namespace

LDD_TDeviceData *AS1_Init(LDD_TUserData *UserDataPtr)
{
  auto *const rec = static_cast<AS1_Record *>(pvPortMalloc(sizeof(AS1_Record)));
  *rec = AS1_Record{UserDataPtr, {nullptr, 0U, 0U}, {nullptr, 0U, 0U}};
  PE_LDD_DeviceDataList[PE_LDD_COMPONENT_AS1_ID] = rec;

  SIM->SCGC4.modify(sim::SCGC4_UART0, sim::SCGC4_UART0);
  SIM->SCGC5.modify(sim::SCGC5_PORTA, sim::SCGC5_PORTA);

  /* The divisor, the oversampling and the frame format change only while both directions are off. */
  UART0->C2.write(0U);
  UART0->BDH.write(uart0::BDH_SBR::val(DIVISOR >> 8U)); /* one stop bit, no edge interrupts */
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

  armv6m::NvicEnable(uart0::IRQ, armv6m::LOWEST_PRIORITY);
  UART0->C2.write(uart0::C2_TE | uart0::C2_RE | uart0::C2_RIE);
  return rec;
}

LDD_TError AS1_ReceiveBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  auto *const rec = static_cast<AS1_Record *>(DeviceDataPtr);
  return Register(rec->rx, BufferPtr, Size, [] {});
}

LDD_TError AS1_SendBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  auto *const rec = static_cast<AS1_Record *>(DeviceDataPtr);
  /* The transmitter's empty data register raises the interrupt at once. */
  return Register(rec->tx, BufferPtr, Size, [] { UART0->C2.modify(uart0::C2_TIE, uart0::C2_TIE); });
}

void AS1_Interrupt(void)
{
  AS1_Record &rec = *Record();
  const uint8_t status = UART0->S1.read();
  if ((status & uart0::S1_ERRORS) != 0U) {
    /* A line error: the flags are cleared by writing them back, the byte is read and dropped. */
    UART0->S1.write(static_cast<uint8_t>(status & uart0::S1_ERRORS));
    (void)UART0->D.read();
  } else if ((status & uart0::S1_RDRF) != 0U) {
    OnByteReceived(rec, UART0->D.read());
  }
  if (((status & uart0::S1_TDRE) != 0U) && ((UART0->C2.read() & uart0::C2_TIE) != 0U)) {
    OnTransmitterEmpty(rec);
  }
}
