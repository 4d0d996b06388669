/* Start-up of the QEMU board: from reset to main, and the chip settings of this board. */
#include <stddef.h>
#include <stdint.h>

#include "Cpu.h"
#include "nrf51.h"

/* Symbols of the linker script (qemu.ld). */
extern "C" {
extern uint32_t __data_load__[];
extern uint32_t __data_start__[];
extern uint32_t __data_end__[];
extern uint32_t __bss_start__[];
extern uint32_t __bss_end__[];
extern void (*const __preinit_array_start[])(void);
extern void (*const __preinit_array_end[])(void);
extern void (*const __init_array_start[])(void);
extern void (*const __init_array_end[])(void);

[[noreturn]] void Reset_Handler(void);
void __init_hardware(void);
}

namespace nrf51 {
Uart *const uart0 = reinterpret_cast<Uart *>(0x40002000UL);
} // namespace nrf51

/* The emulated nRF51 runs from its 16 MHz clock from reset and has no watchdog running: there is
 * nothing to set before RAM is. */
void __init_hardware(void) {}

void Cpu_ChipSettings(void) {}

namespace {

/* Words between two linker symbols; the symbols are addresses, not objects, so they are compared
 * as numbers. */
template <typename T>
size_t Count(T *begin, T *end)
{
  return (reinterpret_cast<uintptr_t>(end) - reinterpret_cast<uintptr_t>(begin)) / sizeof(T);
}

void RunAll(void (*const *table)(void), size_t n)
{
  for (size_t i = 0; i < n; ++i) {
    table[i]();
  }
}

} // namespace

/* The core has loaded the stack pointer from the vector table. The loops run before RAM holds
 * anything, so they call no library code. */
void Reset_Handler(void)
{
  __init_hardware();
  const size_t bssWords = Count(__bss_start__, __bss_end__);
  for (size_t i = 0; i < bssWords; ++i) {
    __bss_start__[i] = 0U;
  }
  const size_t dataWords = Count(__data_start__, __data_end__);
  for (size_t i = 0; i < dataWords; ++i) {
    __data_start__[i] = __data_load__[i];
  }
  RunAll(__preinit_array_start, Count(__preinit_array_start, __preinit_array_end));
  RunAll(__init_array_start, Count(__init_array_start, __init_array_end));
  /* C++ forbids calling main from the program, so the call is the assembler's; main does not
   * return while the system runs. */
  __asm volatile("bl main" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory", "cc");
  for (;;) {
  }
}
