/* The kernel's port to the simulated board. Each task runs in a context of its own on a host stack;
 * PendSV switches between them. The interrupt control acts on the simulated CPU's mask. */

#include "FreeRTOS.h"
#include "RTOSTICKLDD1.h"
#include "sim/fiber.h"
#include "sim/machine.h"
#include "task.h"

namespace {

/* Host code needs more stack than the board's (64-bit frames, the sanitizers): each board word
 * becomes 32 host words. The area stays below 64 KB, since the task list counts its never-used
 * bytes in 16 bits. Below the area lies a guard zone of the simulator's own: a task that overruns
 * its area writes there, and the kernel's stack check sees the overrun at its next switch. */
constexpr size_t HOST_BYTES_PER_BOARD_WORD = 32U * sizeof(portSTACK_TYPE);
constexpr size_t MAX_AREA_BYTES = 65535U & ~size_t{15U};
constexpr size_t GUARD_BYTES = size_t{64U} * 1024U;
constexpr size_t MAX_TASKS = 16U;

struct TaskStack {
  unsigned char *block = nullptr; /* the guard zone, then the area */
  portSTACK_TYPE *area = nullptr;
  size_t areaBytes = 0U;
  pdTASK_CODE code = nullptr;
  void *parameters = nullptr;
  sim::Fiber fiber;
};

/* The host stacks are the machine's memory, handed out again at the next power-up, when this
 * table (the firmware's data) is back at its start. */
TaskStack stacks[MAX_TASKS];
size_t stackCount = 0U;
TaskStack *running = nullptr; /* the task whose context runs */
unsigned long criticalNesting = 0U;
bool schedulerStarted = false;

/* The TCB's first member: where the port keeps the stack pointer of a task switched away. */
volatile portSTACK_TYPE *&TopOfStack(tskTaskControlBlock *tcb)
{
  return *static_cast<volatile portSTACK_TYPE **>(static_cast<void *>(tcb));
}

TaskStack &Owner(volatile const portSTACK_TYPE *stackPointer)
{
  const auto *const at =
      static_cast<const volatile unsigned char *>(static_cast<const volatile void *>(stackPointer));
  for (size_t i = 0U; i < stackCount; ++i) {
    const unsigned char *const low = stacks[i].block;
    if ((at >= low) && (at <= low + GUARD_BYTES + stacks[i].areaBytes)) {
      return stacks[i];
    }
  }
  sim::Fault("a task's saved stack pointer lies outside every task stack");
}

[[noreturn]] void TaskEntry()
{
  sim::FiberEntered();
  TaskStack &self = *running;
  sim::TheMachine().ReturnFromHandler();
  self.code(self.parameters);
  /* A task function must never return. */
  FRTOS1_Halt();
}

/* PendSV: saves the running task's stack pointer, lets the kernel choose (stack check first) with
 * interrupts masked, and resumes the chosen task. Its context is suspended right here, inside this
 * handler, and resumes here when chosen again. */
void PendSV_Handler()
{
  if (!schedulerStarted) {
    return;
  }
  tskTaskControlBlock *const outgoing = pxCurrentTCB;
  TopOfStack(outgoing) = static_cast<portSTACK_TYPE *>(__builtin_frame_address(0));
  const bool wasMasked = sim::TheMachine().SetMask(true);
  vTaskSwitchContext();
  (void)sim::TheMachine().SetMask(wasMasked);
  tskTaskControlBlock *const incoming = pxCurrentTCB;
  if (incoming == outgoing) {
    return;
  }
  running = &Owner(TopOfStack(incoming));
  sim::TheMachine().NoteTaskSwitch();
  sim::SwitchTo(running->fiber);
}

} // namespace

portSTACK_TYPE *pxPortAllocateStack(unsigned short usStackDepth, unsigned long *pulAreaWords)
{
  /* The board's words are taken all the same, so that the heap's budget stays the board's. */
  if (pvPortMalloc(static_cast<size_t>(usStackDepth) * sizeof(portSTACK_TYPE)) == nullptr) {
    return nullptr;
  }
  if (stackCount == MAX_TASKS) {
    sim::Fault("more tasks than the host port holds");
  }
  TaskStack &stack = stacks[stackCount++];
  size_t bytes = static_cast<size_t>(usStackDepth) * HOST_BYTES_PER_BOARD_WORD;
  if (bytes > MAX_AREA_BYTES) {
    bytes = MAX_AREA_BYTES;
  }
  stack.block = sim::TheMachine().StackMemory(GUARD_BYTES + bytes);
  stack.area = static_cast<portSTACK_TYPE *>(static_cast<void *>(stack.block + GUARD_BYTES));
  stack.areaBytes = bytes;
  *pulAreaWords = bytes / sizeof(portSTACK_TYPE);
  return stack.area;
}

portSTACK_TYPE *pxPortInitialiseStack(portSTACK_TYPE *pxTopOfStack, pdTASK_CODE pxCode, void *pvParameters)
{
  TaskStack &stack = Owner(pxTopOfStack);
  stack.code = pxCode;
  stack.parameters = pvParameters;
  /* The context's stack takes in the guard zone: an overrun is still the task's own stack. */
  stack.fiber.Create(stack.block, GUARD_BYTES + stack.areaBytes, TaskEntry);
  return pxTopOfStack;
}

portBASE_TYPE xPortStartScheduler(void)
{
  (void)sim::TheMachine().SetMask(true);
  sim::TheMachine().Install(sim::Exception::PendSV, PendSV_Handler);
  (void)RTOSTICKLDD1_Enable(RTOSTICKLDD1_Init(nullptr));
  criticalNesting = 0U;
  schedulerStarted = true;
  running = &Owner(TopOfStack(pxCurrentTCB));
  sim::TheMachine().BeginHandler();
  (void)sim::TheMachine().SetMask(false);
  /* The reset context ends here; on the board the main stack serves only interrupts from now on. */
  sim::AbandonTo(running->fiber);
}

void vPortEnterCritical(void)
{
  (void)sim::TheMachine().SetMask(true);
  ++criticalNesting;
}

void vPortExitCritical(void)
{
  if (criticalNesting == 0U) {
    sim::Fault("vPortExitCritical without vPortEnterCritical");
  }
  if (--criticalNesting == 0U) {
    (void)sim::TheMachine().SetMask(false);
  }
}

void vPortYield(void)
{
  sim::TheMachine().Raise(sim::Exception::PendSV);
}

void vPortDisableInterrupts(void)
{
  (void)sim::TheMachine().SetMask(true);
}

void vPortEnableInterrupts(void)
{
  (void)sim::TheMachine().SetMask(false);
}

unsigned long ulPortSetInterruptMask(void)
{
  return sim::TheMachine().SetMask(true) ? 1UL : 0UL;
}

void vPortClearInterruptMask(unsigned long ulMask)
{
  (void)sim::TheMachine().SetMask(ulMask != 0UL);
}

void vPortIdleWait(void)
{
  sim::TheMachine().IdleWait();
}
