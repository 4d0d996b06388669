/* The few ARMv6-M instructions the C++ code of the port and the drivers needs. The host tests put
 * their own ArmCore.h (a simulated PRIMASK) first on the include path. */
#ifndef ARMCORE_H_
#define ARMCORE_H_

#include <stdint.h>

namespace armv6m {

inline void DisableInterrupts()
{
  __asm volatile("cpsid i" ::: "memory");
}
inline void EnableInterrupts()
{
  __asm volatile("cpsie i" ::: "memory");
}

/* 1 while maskable interrupts are masked, else 0. */
inline uint32_t GetPrimask()
{
  uint32_t primask = 0U;
  __asm volatile("mrs %0, primask" : "=r"(primask)::"memory");
  return primask;
}

/* Writes PRIMASK back: 1 masks, 0 unmasks. */
inline void SetPrimask(uint32_t primask)
{
  __asm volatile("msr primask, %0" ::"r"(primask) : "memory");
}

/* Jumps to handler(argument) for good, as the last act of an interrupt handler that has nothing
 * else to do: the handler returns straight from the exception. GCC makes no tail calls on ARMv6-M;
 * a call would cost the caller a push, the call and a pop. Only in a caller that saves nothing on
 * the stack (check its disassembly): a register it pushed would stay pushed at the exception
 * return, which would then take its frame from the wrong place. */
[[noreturn]] inline void TailCall(void (*handler)(void *), void *argument)
{
  register void *r0 __asm("r0") = argument;
  __asm volatile("bx %1" ::"r"(r0), "l"(handler) : "memory");
  __builtin_unreachable();
}

inline void DataSyncBarrier()
{
  __asm volatile("dsb" ::: "memory");
}
inline void InstructionSyncBarrier()
{
  __asm volatile("isb" ::: "memory");
}
inline void WaitForInterrupt()
{
  __asm volatile("wfi" ::: "memory");
}

/* Halts under a debugger; without one the core escalates it to a HardFault. */
inline void Breakpoint()
{
  __asm volatile("bkpt #255");
}

} // namespace armv6m

#endif /* ARMCORE_H_ */
