/* The vector table of the ARMv6-M boards, placed at address 0 by the board's linker script (section
 * .vectors), and the CPU component's handlers. The 16 core vectors are the same on every board; of the
 * chip's interrupts (BOARD_IRQ_COUNT, from the board's Board.h) only UART0 (BOARD_UART0_IRQ) has a
 * handler. */
#include <stdint.h>

#include "ArmCore.h"
#include "Board.h"
#include "CoreRegs.h"
#include "Cpu.h"
#include "FreeRTOS.h"
#include "Handlers.h"
#include "PortVectors.h"
#include "Startup.h"

/* The top of RAM, from the linker script: the main stack starts there. */
extern "C" uint32_t __StackTop[];

static_assert(configKERNEL_INTERRUPT_PRIORITY == armv6m::LOWEST_PRIORITY,
              "the kernel's interrupts share the core's lowest level with UART0");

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
constexpr unsigned VECTORS = CORE_VECTORS + BOARD_IRQ_COUNT;

/* Exception numbers of the core's vectors; an interrupt's is 16 plus its number. */
constexpr unsigned RESET = 1U;
constexpr unsigned NMI = 2U;
constexpr unsigned SVCALL = 11U;
constexpr unsigned PENDSV = 14U;
constexpr unsigned SYSTICK = 15U;

static_assert(BOARD_UART0_IRQ < BOARD_IRQ_COUNT && BOARD_IRQ_COUNT <= 32U,
              "ARMv6-M has at most 32 interrupts");

struct VectorTable {
  uint32_t *initialStack;         /* word 0 */
  Handler handlers[VECTORS - 1U]; /* exception n at word n */

  constexpr Handler &operator[](unsigned exception) { return handlers[exception - 1U]; }
};
static_assert(sizeof(VectorTable) == VECTORS * 4U, "one word a vector");

constexpr VectorTable MakeTable()
{
  VectorTable table{__StackTop, {}};
  for (auto &handler : table.handlers) {
    // cppcheck-suppress useStlAlgorithm ; std::fill is constexpr only from C++20
    handler = Cpu_Interrupt;
  }
  table[RESET] = __thumb_startup;
  table[NMI] = Cpu_INT_NMIInterrupt;
  table[SVCALL] = vPortSVCHandler;
  table[PENDSV] = vPortPendSVHandler;
  table[SYSTICK] = RTOSTICKLDD1_Interrupt;
  table[CORE_VECTORS + BOARD_UART0_IRQ] = AS1_Interrupt;
  return table;
}

__attribute__((section(".vectors"), used)) constexpr VectorTable vectorTable = MakeTable();

} // namespace
