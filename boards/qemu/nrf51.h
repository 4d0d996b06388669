/* Register blocks of the nRF51822 that this board's drivers use, as QEMU's microbit machine
 * emulates them (the core's own, the NVIC among them, are the ARMv6-M port's CoreRegs.h). The
 * drivers reach each block through a pointer, which a host test points at a fake block. */
#ifndef NRF51_H_
#define NRF51_H_

#include <stddef.h>
#include <stdint.h>

namespace nrf51 {

/* UART0 (base 0x40002000). Tasks start on writing 1; events read 1 once they happened and are
 * cleared by writing 0. */
struct Uart {
  volatile uint32_t TASKS_STARTRX; /* 0x000 */
  volatile uint32_t TASKS_STOPRX;
  volatile uint32_t TASKS_STARTTX;
  volatile uint32_t TASKS_STOPTX;
  uint32_t reserved0[3];
  volatile uint32_t TASKS_SUSPEND; /* 0x01C */
  uint32_t reserved1[56];
  volatile uint32_t EVENTS_CTS; /* 0x100 */
  volatile uint32_t EVENTS_NCTS;
  volatile uint32_t EVENTS_RXDRDY; /* 0x108: a byte is waiting in RXD */
  uint32_t reserved2[4];
  volatile uint32_t EVENTS_TXDRDY; /* 0x11C: the byte written to TXD has been sent */
  uint32_t reserved3;
  volatile uint32_t EVENTS_ERROR; /* 0x124: a line error, cause in ERRORSRC */
  uint32_t reserved4[7];
  volatile uint32_t EVENTS_RXTO; /* 0x144 */
  uint32_t reserved5[46];
  volatile uint32_t SHORTS; /* 0x200 */
  uint32_t reserved6[64];
  volatile uint32_t INTENSET; /* 0x304 */
  volatile uint32_t INTENCLR; /* 0x308 */
  uint32_t reserved7[93];
  volatile uint32_t ERRORSRC; /* 0x480: write 1s to clear */
  uint32_t reserved8[31];
  volatile uint32_t ENABLE; /* 0x500 */
  uint32_t reserved9;
  volatile uint32_t PSELRTS; /* 0x508 */
  volatile uint32_t PSELTXD;
  volatile uint32_t PSELCTS;
  volatile uint32_t PSELRXD;
  volatile uint32_t RXD; /* 0x518: reading takes the byte */
  volatile uint32_t TXD; /* 0x51C: writing sends the byte */
  uint32_t reserved10;
  volatile uint32_t BAUDRATE; /* 0x524 */
  uint32_t reserved11[17];
  volatile uint32_t CONFIG; /* 0x56C: hardware flow control, parity */
};

static_assert(offsetof(Uart, TASKS_SUSPEND) == 0x01C, "UART layout");
static_assert(offsetof(Uart, EVENTS_RXDRDY) == 0x108, "UART layout");
static_assert(offsetof(Uart, EVENTS_TXDRDY) == 0x11C, "UART layout");
static_assert(offsetof(Uart, EVENTS_ERROR) == 0x124, "UART layout");
static_assert(offsetof(Uart, EVENTS_RXTO) == 0x144, "UART layout");
static_assert(offsetof(Uart, SHORTS) == 0x200, "UART layout");
static_assert(offsetof(Uart, INTENSET) == 0x304, "UART layout");
static_assert(offsetof(Uart, ERRORSRC) == 0x480, "UART layout");
static_assert(offsetof(Uart, ENABLE) == 0x500, "UART layout");
static_assert(offsetof(Uart, PSELTXD) == 0x50C, "UART layout");
static_assert(offsetof(Uart, RXD) == 0x518, "UART layout");
static_assert(offsetof(Uart, TXD) == 0x51C, "UART layout");
static_assert(offsetof(Uart, BAUDRATE) == 0x524, "UART layout");
static_assert(offsetof(Uart, CONFIG) == 0x56C, "UART layout");

constexpr uint32_t UART_INT_RXDRDY = 1UL << 2;
constexpr uint32_t UART_INT_TXDRDY = 1UL << 7;
constexpr uint32_t UART_INT_ERROR = 1UL << 9;
constexpr uint32_t UART_ENABLE_ENABLED = 4U;
constexpr uint32_t UART_ERRORSRC_ALL = 0xFU; /* overrun, parity, framing, break */
constexpr unsigned UART0_IRQ = 2U;

/* The block the drivers use: the real one on the board, a fake in a host test. */
extern Uart *const uart0;

} // namespace nrf51

#endif /* NRF51_H_ */
