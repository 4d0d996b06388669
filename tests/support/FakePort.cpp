/* The test port: the functions portmacro.h and portable.h declare, and hooks that record what the
 * kernel did. The critical section, the saving interrupt mask (also the one the disable and enable
 * calls here set) and the CPU layer are the test-support library's fakes (FakeKernel.h,
 * FakeCpu.h), the CPU's busy wait made to stop the test. */
#include "FakePort.h"

#include "FRTOS1.h"
#include "FakeCpu.h"
#include "FakeKernel.h"
#include "RTOSTICKLDD1.h"

namespace fake_port {

PortState port;

namespace {

/* Top word of a new stack: a stand-in for the first context, so the never-used bytes end there. */
constexpr portSTACK_TYPE CONTEXT_MARKER = 0x00C0FFEEU;

void TaskBody(void *) {}

} // namespace

void Reset()
{
  vTaskResetKernelForTest();
  port = PortState{};
  fakekernel::ResetCritical();
  fakekernel::ResetInterruptMask();
  fake_cpu::Reset();
  /* The busy wait is the end of a stop loop that never returns on a board. */
  fake_cpu::state.onBusyWait = [] {
    ++port.busyWaits;
    port.maskedAtBusyWait = fakekernel::interruptMask.masked;
    throw BusyWaitReached{};
  };
}

void Tick()
{
  RTOSTICKLDD1_OnCounterRestart(nullptr);
  TakePendingSwitch();
}

bool TakePendingSwitch()
{
  if (!port.switchPending) {
    return false;
  }
  port.switchPending = false;
  const unsigned long mask = ulPortSetInterruptMask();
  vTaskSwitchContext();
  vPortClearInterruptMask(mask);
  return true;
}

xTaskHandle Create(const char *name, unsigned priority, unsigned short depth)
{
  xTaskHandle handle = nullptr;
  const signed portBASE_TYPE result =
      xTaskCreate(TaskBody, reinterpret_cast<const signed char *>(name), depth, nullptr, priority, &handle);
  return (result == pdPASS) ? handle : nullptr;
}

tskTCB *Tcb(xTaskHandle handle)
{
  return static_cast<tskTCB *>(handle);
}

std::string CurrentName()
{
  return (pxCurrentTCB == nullptr) ? std::string("(none)")
                                   : std::string(reinterpret_cast<const char *>(pxCurrentTCB->pcTaskName));
}

} // namespace fake_port

using fake_port::port;

extern "C" {

void vPortYield(void)
{
  port.switchPending = true;
}

void vPortDisableInterrupts(void)
{
  fakekernel::interruptMask.masked = true;
}

void vPortEnableInterrupts(void)
{
  fakekernel::interruptMask.masked = false;
}

void vPortIdleWait(void)
{
  throw fake_port::IdleWaitReached{};
}

portSTACK_TYPE *pxPortAllocateStack(unsigned short usStackDepth, unsigned long *pulAreaWords)
{
  *pulAreaWords = usStackDepth;
  return static_cast<portSTACK_TYPE *>(pvPortMalloc(usStackDepth * sizeof(portSTACK_TYPE)));
}

portSTACK_TYPE *pxPortInitialiseStack(portSTACK_TYPE *pxTopOfStack, pdTASK_CODE pxCode, void *pvParameters)
{
  *pxTopOfStack = fake_port::CONTEXT_MARKER;
  port.created.push_back({pxCode, pvParameters, pxTopOfStack});
  return pxTopOfStack;
}

portBASE_TYPE xPortStartScheduler(void)
{
  ++port.schedulerStarts;
  port.maskedAtSchedulerStart = fakekernel::interruptMask.masked;
  /* The first task starts with interrupts enabled; here the test goes on in its place. */
  fakekernel::interruptMask.masked = false;
  return pdTRUE;
}

} /* extern "C" */

void FRTOS1_vApplicationTickHook(void)
{
  ++port.tickHooks;
  port.tickHooksMasked += fakekernel::interruptMask.masked ? 1 : 0;
  port.tickHooksSwitchPending += port.switchPending ? 1 : 0;
}

void FRTOS1_vApplicationIdleHook(void)
{
  ++port.idleHooks;
  port.idleHooksSwitchPending += port.switchPending ? 1 : 0;
}

void FRTOS1_vApplicationMallocFailedHook(void)
{
  ++port.mallocFailedHooks;
  port.schedulerLockInMallocHook = uxSchedulerSuspended;
}

void FRTOS1_vApplicationStackOverflowHook(xTaskHandle *pxTask, signed char *pcTaskName)
{
  ++port.stackOverflowHooks;
  port.overflowTask = *pxTask;
  port.overflowName = reinterpret_cast<const char *>(pcTaskName);
}
