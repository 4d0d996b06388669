/* The core peripherals at their architectural addresses. */
#include "CoreRegs.h"

namespace armv6m {

/* Each pointer stays in the image, where the image check reads it, also where the code uses its
 * address directly (cross-file inlining). */
__attribute__((used)) Scb *const SCB = reinterpret_cast<Scb *>(0xE000ED00UL);
__attribute__((used)) SysTick *const SYST = reinterpret_cast<SysTick *>(0xE000E010UL);
__attribute__((used)) Nvic *const NVIC = reinterpret_cast<Nvic *>(0xE000E100UL);

} // namespace armv6m
