/*
 * Keeps the interrupt mask as a plain flag and counts busy waits, running a test's hook inside
 * each so that a polling loop can see its condition change.
 */
#include "FakeCpu.h"

#include "Cpu.h"

volatile uint8_t SR_lock;
volatile uint8_t SR_reg;

namespace fake_cpu {

unsigned busyWaits;
bool masked;
std::function<void()> onBusyWait;

void Reset()
{
  busyWaits = 0U;
  masked = false;
  onBusyWait = nullptr;
  SR_lock = 0U;
  SR_reg = 0U;
}

} /* namespace fake_cpu */

uint8_t Cpu_MaskInterrupts(void)
{
  // The previous state goes back to the caller, so a nested pair leaves interrupts masked until
  // the outer restore.
  const uint8_t previous = fake_cpu::masked ? 1U : 0U;
  fake_cpu::masked = true;
  return previous;
}

void Cpu_RestoreInterrupts(uint8_t mask)
{
  fake_cpu::masked = mask != 0U;
}

void Cpu_BusyWait(void)
{
  fake_cpu::busyWaits++;
  if (fake_cpu::onBusyWait) {
    fake_cpu::onBusyWait();
  }
}
