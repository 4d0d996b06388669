/* Vector table of the QEMU board: the Cortex-M0's 16 entries and the nRF51's 32 interrupts. */
#include <stdint.h>

#include "Cpu.h"
#include "PortVectors.h"
#include "nrf51.h"

extern "C" {
extern uint32_t __stack_top__[];
void Reset_Handler(void);
void Cpu_NMIHandler(void);
void Cpu_Interrupt(void);
void AS1_Interrupt(void);
}

/* NMI: the application's event, then back. */
void Cpu_NMIHandler(void)
{
  Cpu_OnNMIINT();
}

/* Every vector without a handler, HardFault included: a debugger halts on the breakpoint; without
 * one the core locks up. */
void Cpu_Interrupt(void)
{
  __asm volatile("bkpt 255");
}

namespace {

using Vector = void (*)(void);

constexpr unsigned kCoreVectors = 16U;
constexpr unsigned kIrqs = 32U;
/* Exception numbers of the core's vectors; an IRQ's is 16 plus its number. */
constexpr unsigned kReset = 1U;
constexpr unsigned kNmi = 2U;
constexpr unsigned kSvcall = 11U;
constexpr unsigned kPendsv = 14U;
constexpr unsigned kSystick = 15U;

struct VectorTable {
  uint32_t *initialStack;                     /* word 0 */
  Vector handlers[kCoreVectors - 1U + kIrqs]; /* exception number n at word n */

  constexpr Vector &operator[](unsigned exception) { return handlers[exception - 1U]; }
};

constexpr VectorTable MakeTable()
{
  VectorTable t{__stack_top__, {}};
  for (auto &h : t.handlers) {
    // cppcheck-suppress useStlAlgorithm ; std::fill is constexpr only from C++20
    h = Cpu_Interrupt;
  }
  t[kReset] = Reset_Handler;
  t[kNmi] = Cpu_NMIHandler;
  t[kSvcall] = vPortSVCHandler;
  t[kPendsv] = vPortPendSVHandler;
  t[kSystick] = RTOSTICKLDD1_Interrupt;
  t[kCoreVectors + nrf51::UART0_IRQ] = AS1_Interrupt;
  return t;
}

static_assert(sizeof(VectorTable) == (kCoreVectors + kIrqs) * 4U, "48 words");

} // namespace

extern "C" {
/* Placed at address 0 by the linker script; the core reads its stack pointer and reset vector
 * from here. */
extern const VectorTable Cpu_VectorTable;
__attribute__((section(".vectors"), used)) const VectorTable Cpu_VectorTable = MakeTable();
}
