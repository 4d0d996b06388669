/* Register blocks of the nRF51822 that this board's drivers use, as QEMU's microbit machine
 * emulates them (the core's own, the NVIC among them, are the ARMv6-M layer's CoreRegs.h): one struct
 * per peripheral at its base address, with the same register cell (Reg.h) as the KL25Z's, so that the
 * host tests' recording fake chip serves this board too. Registers not used here are reserved bytes,
 * so every offset below is checked. */
#ifndef NRF51_REGS_H_
#define NRF51_REGS_H_

#include <stddef.h>
#include <stdint.h>

#include "Reg.h"

namespace nrf51 {

/* UART0, at 0x40002000. Tasks start on writing 1; events read 1 once they happened and are cleared
 * by writing 0. */
struct Uart {
  Reg<uint32_t> TASKS_STARTRX; /* 0x000 */
  Reg<uint32_t> TASKS_STOPRX;
  Reg<uint32_t> TASKS_STARTTX;
  Reg<uint32_t> TASKS_STOPTX;
  uint8_t reserved0[0x108 - 0x010];
  Reg<uint32_t> EVENTS_RXDRDY; /* 0x108: a byte is waiting in RXD */
  uint8_t reserved1[0x11C - 0x10C];
  Reg<uint32_t> EVENTS_TXDRDY; /* 0x11C: the byte written to TXD has been sent */
  uint8_t reserved2[0x124 - 0x120];
  Reg<uint32_t> EVENTS_ERROR; /* 0x124: a line error, cause in ERRORSRC */
  uint8_t reserved3[0x304 - 0x128];
  Reg<uint32_t> INTENSET; /* 0x304 */
  Reg<uint32_t> INTENCLR; /* 0x308 */
  uint8_t reserved4[0x480 - 0x30C];
  Reg<uint32_t> ERRORSRC; /* 0x480: write 1s to clear */
  uint8_t reserved5[0x500 - 0x484];
  Reg<uint32_t> ENABLE; /* 0x500 */
  uint8_t reserved6[0x50C - 0x504];
  Reg<uint32_t> PSELTXD; /* 0x50C */
  uint8_t reserved7[0x514 - 0x510];
  Reg<uint32_t> PSELRXD; /* 0x514 */
  Reg<uint32_t> RXD;     /* 0x518: reading takes the byte */
  Reg<uint32_t> TXD;     /* 0x51C: writing sends the byte */
  uint8_t reserved8[0x524 - 0x520];
  Reg<uint32_t> BAUDRATE; /* 0x524 */
  uint8_t reserved9[0x56C - 0x528];
  Reg<uint32_t> CONFIG; /* 0x56C: hardware flow control, parity */
};

static_assert(offsetof(Uart, EVENTS_RXDRDY) == 0x108, "UART layout");
static_assert(offsetof(Uart, EVENTS_TXDRDY) == 0x11C, "UART layout");
static_assert(offsetof(Uart, EVENTS_ERROR) == 0x124, "UART layout");
static_assert(offsetof(Uart, INTENSET) == 0x304, "UART layout");
static_assert(offsetof(Uart, ERRORSRC) == 0x480, "UART layout");
static_assert(offsetof(Uart, ENABLE) == 0x500, "UART layout");
static_assert(offsetof(Uart, PSELTXD) == 0x50C, "UART layout");
static_assert(offsetof(Uart, PSELRXD) == 0x514, "UART layout");
static_assert(offsetof(Uart, RXD) == 0x518, "UART layout");
static_assert(offsetof(Uart, TXD) == 0x51C, "UART layout");
static_assert(offsetof(Uart, BAUDRATE) == 0x524, "UART layout");
static_assert(offsetof(Uart, CONFIG) == 0x56C, "UART layout");

namespace uart {
constexpr uint32_t INT_RXDRDY = 1UL << 2;
constexpr uint32_t INT_TXDRDY = 1UL << 7;
constexpr uint32_t INT_ERROR = 1UL << 9;
constexpr uint32_t ENABLE_ENABLED = 4U;
constexpr uint32_t ERRORSRC_ALL = 0xFU; /* overrun, parity, framing, break */
} // namespace uart

/* Where the peripherals are: their base addresses on the chip (nRF51_Regs.cpp), fake blocks in the
 * host tests. Constant pointers, placed in flash and valid before RAM is set up. */
extern Uart *const UART0;

} // namespace nrf51

#endif /* NRF51_REGS_H_ */
