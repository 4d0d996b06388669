/* The core peripherals at their architectural addresses. */
#include "CoreRegs.h"

namespace armv6m {

Scb *const SCB = reinterpret_cast<Scb *>(0xE000ED00UL);
SysTick *const SYST = reinterpret_cast<SysTick *>(0xE000E010UL);
Nvic *const NVIC = reinterpret_cast<Nvic *>(0xE000E100UL);

} // namespace armv6m
