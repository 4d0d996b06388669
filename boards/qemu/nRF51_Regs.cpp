/* The nRF51822 peripherals at their base addresses (nRF51 Series Reference Manual, memory map). */
#include "nRF51_Regs.h"

namespace nrf51 {

/* Each pointer stays in the image, where the image check reads it, also where the code uses its
 * address directly (cross-file inlining). */
__attribute__((used)) Uart *const UART0 = reinterpret_cast<Uart *>(0x40002000UL);

} // namespace nrf51
