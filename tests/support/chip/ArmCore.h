/* The host tests' core instructions: PRIMASK is a variable, barriers and WFI are logged on the
 * fake bus in order with the register accesses. */
#ifndef ARMCORE_H_
#define ARMCORE_H_

#include <stdint.h>

#include "FakeBus.h"

namespace armv6m {

namespace fake {
extern uint32_t primask;
}

inline void DisableInterrupts()
{
  fake::primask = 1U;
}
inline void EnableInterrupts()
{
  fake::primask = 0U;
}
inline uint32_t GetPrimask()
{
  return fake::primask;
}
inline void SetPrimask(uint32_t primask)
{
  fake::primask = primask & 1U;
}
inline void TailCall(void (*handler)(void *), void *argument)
{
  handler(argument);
}
inline void DataSyncBarrier()
{
  fakebus::Instruction("dsb");
}
inline void InstructionSyncBarrier()
{
  fakebus::Instruction("isb");
}
inline void WaitForInterrupt()
{
  fakebus::Instruction("wfi");
}
inline void Breakpoint()
{
  fakebus::Instruction("bkpt");
}

} // namespace armv6m

#endif /* ARMCORE_H_ */
