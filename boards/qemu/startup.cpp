/* Start-up of the QEMU board: from reset to main, and the chip settings of this board. */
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
Uart *uart0 = reinterpret_cast<Uart *>(0x40002000UL);
} // namespace nrf51

/* The emulated nRF51 runs from its 16 MHz clock from reset and has no watchdog running: there is
 * nothing to set before RAM is. */
void __init_hardware(void) {}

void Cpu_ChipSettings(void) {}

/* The core has loaded the stack pointer from the vector table. The word loops run before RAM holds
 * anything, so they are written without library calls. */
void Reset_Handler(void)
{
  __init_hardware();
  for (uint32_t *p = __bss_start__; p < __bss_end__; ++p) {
    *p = 0U;
  }
  const uint32_t *src = __data_load__;
  for (uint32_t *p = __data_start__; p < __data_end__; ++p) {
    *p = *src++;
  }
  for (auto *f = __preinit_array_start; f < __preinit_array_end; ++f) {
    (*f)();
  }
  for (auto *f = __init_array_start; f < __init_array_end; ++f) {
    (*f)();
  }
  /* C++ forbids calling main from the program, so the call is the assembler's; main does not
   * return while the system runs. */
  __asm volatile("bl main" ::: "r0", "r1", "r2", "r3", "r12", "lr", "memory", "cc");
  for (;;) {
  }
}
