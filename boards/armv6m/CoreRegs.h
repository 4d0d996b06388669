/* Registers of the ARMv6-M core peripherals the port and the drivers use: the system control block,
 * SysTick and the NVIC. On ARMv6-M these registers take word accesses only. */
#ifndef COREREGS_H_
#define COREREGS_H_

#include <stddef.h>
#include <stdint.h>

#include "Field.h"
#include "Reg.h"

namespace armv6m {

/* System control block, at 0xE000ED00. */
struct Scb {
  Reg<uint32_t> CPUID;
  Reg<uint32_t> ICSR;
  Reg<uint32_t> VTOR;
  Reg<uint32_t> AIRCR;
  Reg<uint32_t> SCR;
  Reg<uint32_t> CCR;
  uint8_t reserved0[0x1C - 0x18];
  Reg<uint32_t> SHPR2; /* SVCall priority */
  Reg<uint32_t> SHPR3; /* PendSV and SysTick priorities */
};
static_assert(offsetof(Scb, ICSR) == 0x04, "SCB layout");
static_assert(offsetof(Scb, SHPR2) == 0x1C, "SCB layout");
static_assert(offsetof(Scb, SHPR3) == 0x20, "SCB layout");

namespace scb {
constexpr uint32_t ICSR_PENDSVSET = 1UL << 28; /* write 1: pend PendSV; writing 0 has no effect */
using SHPR3_PRI_14 = Field<uint32_t, 16, 8>;   /* PendSV */
using SHPR3_PRI_15 = Field<uint32_t, 24, 8>;   /* SysTick */
} // namespace scb

/* SysTick timer, at 0xE000E010. */
struct SysTick {
  Reg<uint32_t> CSR;
  Reg<uint32_t> RVR;
  Reg<uint32_t> CVR;
  Reg<uint32_t> CALIB;
};
static_assert(offsetof(SysTick, CALIB) == 0x0C, "SysTick layout");

namespace systick {
constexpr uint32_t CSR_ENABLE = 1UL << 0;
constexpr uint32_t CSR_TICKINT = 1UL << 1;
constexpr uint32_t CSR_CLKSOURCE = 1UL << 2; /* 1: the processor clock */
constexpr uint32_t RVR_MAX = 0x00FFFFFFUL;   /* the reload value has 24 bits */
} // namespace systick

/* Nested vectored interrupt controller, at 0xE000E100. */
struct Nvic {
  Reg<uint32_t> ISER;
  uint8_t reserved0[0x080 - 0x004];
  Reg<uint32_t> ICER;
  uint8_t reserved1[0x100 - 0x084];
  Reg<uint32_t> ISPR;
  uint8_t reserved2[0x180 - 0x104];
  Reg<uint32_t> ICPR;
  uint8_t reserved3[0x300 - 0x184];
  Reg<uint32_t> IPR[8]; /* four 8-bit priorities a word, IRQ 4n in the lowest byte */
};
static_assert(offsetof(Nvic, ICER) == 0x080, "NVIC layout");
static_assert(offsetof(Nvic, ICPR) == 0x180, "NVIC layout");
static_assert(offsetof(Nvic, IPR) == 0x300, "NVIC layout");

/* The lowest of the four priority levels an ARMv6-M core implements (the top two bits count). */
constexpr uint8_t LOWEST_PRIORITY = 0xC0U;

/* Where the peripherals are: their base addresses on the chip, fake blocks in the host tests. */
extern Scb *const SCB;
extern SysTick *const SYST;
extern Nvic *const NVIC;

/* The NVIC's word and mask for external interrupt irq; its priority byte inside IPR[irq / 4]. */
constexpr uint32_t IrqBit(unsigned irq)
{
  return 1UL << (irq % 32U);
}
constexpr unsigned IprIndex(unsigned irq)
{
  return irq / 4U;
}
constexpr unsigned IprShift(unsigned irq)
{
  return (irq % 4U) * 8U;
}

/* Gives irq the priority and enables it, its stale pending state cleared first. */
void NvicEnable(unsigned irq, uint8_t priority);

} // namespace armv6m

#endif /* COREREGS_H_ */
