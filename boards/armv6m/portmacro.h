/* Kernel port for ARMv6-M (Cortex-M0, M0+): the types the kernel uses, and the interrupt mask as
 * inline instructions. The rest of the interrupt control that portable.h declares is in port.cpp;
 * the context switch is in portasm.S. */
#ifndef PORTMACRO_H_
#define PORTMACRO_H_

#include <stdint.h>

#include "ArmCore.h"
#include "CoreRegs.h"

#define portCHAR char
#define portSTACK_TYPE uint32_t
/* A macro, not a typedef: the kernel writes `unsigned portBASE_TYPE`. */
#define portBASE_TYPE long
typedef uint32_t portTickType;

#define portSTACK_GROWTH (-1)
/* The procedure call standard wants the stack 8-byte aligned at every public interface. */
#define portBYTE_ALIGNMENT 8

/* The mask from any context, inline (two instructions to mask, one to restore): PRIMASK before,
 * then masked; restoring writes it back, so a caller that found interrupts masked keeps them so. */
static inline unsigned long ulPortInlineSetInterruptMask(void)
{
  const unsigned long ulPrevious = armv6m::GetPrimask();
  armv6m::DisableInterrupts();
  return ulPrevious;
}
#define portSET_INTERRUPT_MASK_FROM_ISR() ulPortInlineSetInterruptMask()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) armv6m::SetPrimask(static_cast<uint32_t>(x))

/* A task switch from an interrupt handler: PendSV set pending. No barrier is needed, since PendSV
 * cannot be taken before this handler has returned. The ICSR at its fixed address, a constant the
 * code loads at once (the register structs are reached through a pointer the host tests redirect;
 * no host test runs this). */
namespace armv6m {
constexpr uintptr_t ICSR_ADDRESS = 0xE000ED04UL;
}
#define portYIELD_FROM_ISR(x)                                                                                \
  do {                                                                                                       \
    if (x) {                                                                                                 \
      *reinterpret_cast<volatile uint32_t *>(armv6m::ICSR_ADDRESS) = armv6m::scb::ICSR_PENDSVSET;            \
    }                                                                                                        \
  } while (0)

#endif /* PORTMACRO_H_ */
