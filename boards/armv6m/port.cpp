/* The kernel's port to ARMv6-M: task stacks and their first context, the scheduler start, the
 * critical section and the yield. The switch itself (SVCall, PendSV) is in portasm.S.
 *
 * A task's saved context, from its saved stack pointer (pxTopOfStack) upwards: r4-r11 stored by
 * PendSV, then the frame the core stacks on exception entry: r0-r3, r12, lr, pc, xPSR. */
#include "ArmCore.h"
#include "CoreRegs.h"
#include "FreeRTOS.h"
#include "PortVectors.h"
#include "RTOSTICKLDD1.h"
#include "task.h"

namespace {

constexpr portSTACK_TYPE INITIAL_XPSR = 0x01000000UL; /* the Thumb bit: an M0 has no ARM state */
/* A return address loaded into pc by an exception return has bit 0 clear. */
constexpr portSTACK_TYPE START_ADDRESS_MASK = ~static_cast<portSTACK_TYPE>(1U);
constexpr unsigned SOFTWARE_SAVED_WORDS = 8U; /* r4-r11 */
constexpr unsigned EXCEPTION_FRAME_WORDS = 8U;

/* Nesting depth of vPortEnterCritical. One count serves every task: a task never switches away
 * inside a critical section, since PendSV stays masked there. */
unsigned long uxCriticalNesting = 0U;
/* PRIMASK as the outermost vPortEnterCritical found it; the outermost exit writes it back. */
uint32_t ulCriticalSavedMask = 0U;

portSTACK_TYPE AddressWord(const void *address)
{
  return static_cast<portSTACK_TYPE>(reinterpret_cast<uintptr_t>(address));
}

portSTACK_TYPE CodeWord(pdTASK_CODE code)
{
  return static_cast<portSTACK_TYPE>(reinterpret_cast<uintptr_t>(code));
}

/* Where a task function that returns would go: a task must never return, so this stops. */
void prvTaskExitError(void *)
{
  FRTOS1_Halt();
}

} // namespace

portSTACK_TYPE *pxPortAllocateStack(unsigned short usStackDepth, unsigned long *pulAreaWords)
{
  auto *const pxStack =
      static_cast<portSTACK_TYPE *>(pvPortMalloc(static_cast<size_t>(usStackDepth) * sizeof(portSTACK_TYPE)));
  *pulAreaWords = (pxStack != nullptr) ? usStackDepth : 0UL;
  return pxStack;
}

portSTACK_TYPE *pxPortInitialiseStack(portSTACK_TYPE *pxTopOfStack, pdTASK_CODE pxCode, void *pvParameters)
{
  /* The frame ends below the 8-byte aligned top word, so the task starts on an aligned stack. */
  portSTACK_TYPE *const pxFrame = pxTopOfStack - EXCEPTION_FRAME_WORDS;
  pxFrame[0] = AddressWord(pvParameters);             /* r0 */
  pxFrame[1] = 0U;                                    /* r1 */
  pxFrame[2] = 0U;                                    /* r2 */
  pxFrame[3] = 0U;                                    /* r3 */
  pxFrame[4] = 0U;                                    /* r12 */
  pxFrame[5] = CodeWord(prvTaskExitError);            /* lr */
  pxFrame[6] = CodeWord(pxCode) & START_ADDRESS_MASK; /* pc */
  pxFrame[7] = INITIAL_XPSR;
  portSTACK_TYPE *const pxSaved = pxFrame - SOFTWARE_SAVED_WORDS;
  for (unsigned i = 0U; i < SOFTWARE_SAVED_WORDS; ++i) {
    pxSaved[i] = 0U; /* r4-r11 */
  }
  return pxSaved;
}

portBASE_TYPE xPortStartScheduler(void)
{
  using namespace armv6m;
  /* PendSV and SysTick share the lowest level with UART0: none of them preempts another. */
  SCB->SHPR3.modify(scb::SHPR3_PRI_14::MASK | scb::SHPR3_PRI_15::MASK,
                    scb::SHPR3_PRI_14::val(LOWEST_PRIORITY) | scb::SHPR3_PRI_15::val(LOWEST_PRIORITY));
  (void)RTOSTICKLDD1_Enable(RTOSTICKLDD1_Init(nullptr));
  uxCriticalNesting = 0U;
  /* Interrupts are still masked, as vTaskStartScheduler left them: the heap's critical section in
   * RTOSTICKLDD1_Init restored that. vPortStartFirstTask unmasks them just before the first task. */
  /* The first tick is a whole period (10 ms) away: far beyond the few instructions to the SVC. */
  vPortStartFirstTask();
  return pdFALSE;
}

void vPortEnterCritical(void)
{
  const uint32_t ulMask = armv6m::GetPrimask();
  armv6m::DisableInterrupts();
  if (uxCriticalNesting++ == 0U) {
    ulCriticalSavedMask = ulMask;
  }
}

void vPortExitCritical(void)
{
  configASSERT(uxCriticalNesting != 0U);
  if (--uxCriticalNesting == 0U) {
    armv6m::SetPrimask(ulCriticalSavedMask);
  }
}

void vPortYield(void)
{
  /* A plain write: the other set bits of ICSR are written as 0, which leaves them alone. */
  armv6m::SCB->ICSR.write(armv6m::scb::ICSR_PENDSVSET);
  /* The pended switch is taken before the next instruction of the caller. */
  armv6m::DataSyncBarrier();
  armv6m::InstructionSyncBarrier();
}

void vPortDisableInterrupts(void)
{
  armv6m::DisableInterrupts();
}

void vPortEnableInterrupts(void)
{
  armv6m::EnableInterrupts();
}

unsigned long ulPortSetInterruptMask(void)
{
  return ulPortInlineSetInterruptMask();
}

void vPortClearInterruptMask(unsigned long ulMask)
{
  armv6m::SetPrimask(static_cast<uint32_t>(ulMask & 1UL));
}

/* Kept a function of its own: a debugger or the instruction-count benchmark stops the idle task here. */
__attribute__((noinline)) void vPortIdleWait(void)
{
  armv6m::WaitForInterrupt();
}
