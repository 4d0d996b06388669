/*
 * Keeps the interrupt mask as a flag in state and runs the test's handler from the mask and
 * restore calls while the flag is clear.
 */
#include "FakeCpu.h"

#include "Cpu.h"

namespace fake_cpu {

State state;

void Reset()
{
  state = State{};
  SR_lock = 0U;
  SR_reg = 0U;
}

void SetInterrupt(void (*handler)())
{
  state.handler = handler;
}

} /* namespace fake_cpu */

namespace {

/* The handler runs as an interrupt would: with the mask set, and not re-entered. */
void TakeInterrupt()
{
  using fake_cpu::state;
  if (state.handler == nullptr || state.masked) {
    return;
  }
  // Set before the handler runs, so mask calls inside it get 1 back, restore that 1 and do not
  // start it again.
  state.masked = true;
  ++state.interrupts;
  state.handler();
  state.masked = false;
}

} /* namespace */

uint8_t Cpu_MaskInterrupts(void)
{
  using fake_cpu::state;
  TakeInterrupt();
  ++state.maskCalls;
  const uint8_t previous = state.masked ? 1U : 0U;
  state.masked = true;
  return previous;
}

void Cpu_RestoreInterrupts(uint8_t mask)
{
  using fake_cpu::state;
  ++state.restoreCalls;
  state.masked = mask != 0U;
  TakeInterrupt();
}

void Cpu_BusyWait(void)
{
  using fake_cpu::state;
  ++state.busyWaits;
  if (state.onBusyWait) {
    state.onBusyWait();
  }
}
