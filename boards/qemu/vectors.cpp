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

struct VectorTable {
  uint32_t *initialStack;
  Vector entries[kCoreVectors - 1U + kIrqs];
};

constexpr VectorTable MakeTable()
{
  VectorTable t{__stack_top__, {}};
  for (auto &e : t.entries) {
    e = Cpu_Interrupt;
  }
  t.entries[1 - 1] = Reset_Handler;
  t.entries[2 - 1] = Cpu_NMIHandler;
  t.entries[11 - 1] = vPortSVCHandler;
  t.entries[14 - 1] = vPortPendSVHandler;
  t.entries[15 - 1] = RTOSTICKLDD1_Interrupt;
  t.entries[kCoreVectors + nrf51::UART0_IRQ - 1] = AS1_Interrupt;
  return t;
}

} // namespace

extern "C" {
/* Placed at address 0 by the linker script; the core reads its stack pointer and reset vector
 * from here. */
extern const VectorTable Cpu_VectorTable;
__attribute__((section(".vectors"), used)) const VectorTable Cpu_VectorTable = MakeTable();
}
