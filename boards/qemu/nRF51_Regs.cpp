/* The nRF51822 peripherals at their base addresses (nRF51 Series Reference Manual, memory map). */
#include "nRF51_Regs.h"

namespace nrf51 {

Uart *const UART0 = reinterpret_cast<Uart *>(0x40002000UL);

} // namespace nrf51
