/* The vector table of the KL25Z: 16 core vectors and the chip's 32 interrupts, placed at address 0
 * by the linker script (section .vectors), and the handlers of the CPU component. */
#include <stdint.h>

#include "ArmCore.h"
#include "Cpu.h"
#include "Handlers.h"
#include "KL25Z_Regs.h"
#include "PortVectors.h"
#include "Startup.h"

/* The top of RAM, from the linker script: the main stack starts there. */
extern "C" uint32_t __StackTop[];

void Cpu_INT_NMIInterrupt(void)
{
  Cpu_OnNMIINT();
}

void Cpu_Interrupt(void)
{
  armv6m::Breakpoint();
}

namespace {

using Handler = void (*)(void);

constexpr unsigned CORE_VECTORS = 16U;
constexpr unsigned IRQ_VECTORS = 32U;

struct VectorTable {
  uint32_t *initialStack;                     /* vector 0 */
  Handler handlers[CORE_VECTORS + IRQ_VECTORS - 1U]; /* vectors 1 to 47 */
};
static_assert(sizeof(VectorTable) == 48U * 4U, "the linker script reserves 48 words at address 0");

constexpr VectorTable MakeTable()
{
  VectorTable table{__StackTop, {}};
  for (auto &handler : table.handlers) {
    handler = Cpu_Interrupt;
  }
  auto at = [&table](unsigned vector) -> Handler & { return table.handlers[vector - 1U]; };
  at(1) = __thumb_startup;
  at(2) = Cpu_INT_NMIInterrupt;
  at(11) = vPortSVCHandler;
  at(14) = vPortPendSVHandler;
  at(15) = RTOSTICKLDD1_Interrupt;
  at(CORE_VECTORS + kl25z::uart0::IRQ) = AS1_Interrupt;
  return table;
}

__attribute__((section(".vectors"), used)) constexpr VectorTable vectorTable = MakeTable();

} // namespace
