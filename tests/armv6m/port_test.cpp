/* The ARMv6-M kernel port and the SysTick tick driver on the host, against fake core registers:
 * a new task's first context, the stack allocation, the scheduler start (priorities, tick),
 * critical sections and the yield. The context switch itself runs on the qemu board. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArmCore.h"
#include "Cpu.h"
#include "FakeChip.h"
#include "FakeKernel.h"
#include "FreeRTOS.h"
#include "PE_LDD.h"
#include "PortVectors.h"
#include "RTOSTICKLDD1.h"

namespace {

using fake_chip::chip;

/* The kernel side of the port, faked (the heap: FakeKernel.h). */
struct KernelFake {
  uint32_t systickCsrAtStart = 0U;
  uint32_t primaskAtFirstTask = 0U;
  unsigned firstTaskStarts = 0U;
  std::vector<LDD_TUserData *> ticks;
};
KernelFake kernel;

class PortTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    fake_chip::Reset();
    kernel = KernelFake{};
    fakekernel::ResetHeap();
    fakekernel::haltThrows = true;
    for (auto &entry : PE_LDD_DeviceDataList) {
      entry = nullptr;
    }
  }
};

void TaskEntry(void *) {}

uint32_t Word(const void *p)
{
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

uint32_t Word(pdTASK_CODE f)
{
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f));
}

TEST_F(PortTest, ANewTaskStartsFromAnExceptionFrameBelowItsAlignedTopWithR4ToR11Beneath)
{
  alignas(8) portSTACK_TYPE stack[64] = {};
  portSTACK_TYPE *const top = &stack[62]; /* an 8-byte aligned word, as the kernel hands it */
  int parameter = 0;
  portSTACK_TYPE *const sp = pxPortInitialiseStack(top, TaskEntry, &parameter);

  ASSERT_EQ(sp, top - 16) << "8 words stacked by the core, 8 by PendSV";
  const portSTACK_TYPE *const frame = sp + 8;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(frame) % 8U, 0U) << "the task starts on an 8-byte aligned stack";
  EXPECT_EQ(frame[0], Word(&parameter)) << "r0: the parameter";
  EXPECT_EQ(frame[6], Word(TaskEntry) & ~1U) << "pc: the entry, bit 0 clear";
  EXPECT_EQ(frame[7], 0x01000000U) << "xPSR: Thumb";
  EXPECT_NE(frame[5], 0U) << "lr: where a returning task stops";
  EXPECT_NE(frame[5], Word(TaskEntry));
  EXPECT_EQ(stack[62], 0U) << "the top word itself is left alone";
  EXPECT_EQ(stack[63], 0U);
}

TEST_F(PortTest, TaskStacksAreTheirWordsFromTheHeap)
{
  unsigned long words = 99U;
  portSTACK_TYPE *const stack = pxPortAllocateStack(300U, &words);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(words, 300U);
  EXPECT_EQ(fakekernel::Allocations(), std::vector<size_t>{1200U});

  fakekernel::heap.fails = true;
  EXPECT_EQ(pxPortAllocateStack(500U, &words), nullptr);
  EXPECT_EQ(words, 0U);
}

TEST_F(PortTest, SchedulerStartPutsPendSVAndSysTickLowestAndStartsA10msTickBeforeTheFirstTask)
{
  chip.scb.SHPR3.poke(0x00001234U); /* reserved bits below PendSV's field are kept */
  (void)xPortStartScheduler();

  const uint32_t shpr3 = chip.scb.SHPR3.peek();
  EXPECT_EQ((shpr3 >> 16) & 0xFFU, 0xC0U) << "PendSV";
  EXPECT_EQ((shpr3 >> 24) & 0xFFU, 0xC0U) << "SysTick";
  EXPECT_EQ(shpr3 & 0xFFFFU, 0x1234U);
  EXPECT_EQ(chip.syst.RVR.peek() + 1U, 480000U) << "10 ms of the 48 MHz core clock";
  EXPECT_EQ(kernel.firstTaskStarts, 1U);
  EXPECT_EQ(kernel.systickCsrAtStart, 0x7U) << "CLKSOURCE processor, TICKINT, ENABLE before the first task";
  EXPECT_NE(fake_chip::Find([](const fake_chip::Access &a) { return a.write && a.cell == &chip.syst.CVR; }),
            fake_chip::Log().size())
      << "the count is cleared";
  ASSERT_NE(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_RTOSTICKLDD1_ID], nullptr);

  RTOSTICKLDD1_Interrupt();
  RTOSTICKLDD1_Interrupt();
  EXPECT_EQ(kernel.ticks, (std::vector<LDD_TUserData *>{nullptr, nullptr})) << "the record's user data, NULL";
}

/* vTaskStartScheduler masks interrupts before it calls the port; the tick driver's record comes from
 * the heap, whose lock takes the kernel's critical section. No tick may come before the first task. */
TEST_F(PortTest, InterruptsStayMaskedFromTheSchedulerStartUntilTheFirstTask)
{
  fakekernel::heap.during = [] {
    vPortEnterCritical();
    vPortExitCritical();
  };
  vPortDisableInterrupts();
  (void)xPortStartScheduler();
  EXPECT_EQ(kernel.firstTaskStarts, 1U);
  EXPECT_EQ(kernel.primaskAtFirstTask, 1U);
}

TEST_F(PortTest, TickInitLeavesTheTimerStoppedUntilEnabled)
{
  LDD_TDeviceData *const dev = RTOSTICKLDD1_Init(nullptr);
  EXPECT_EQ(chip.syst.CSR.peek(), 0x6U) << "set up, not counting";
  EXPECT_EQ(RTOSTICKLDD1_Enable(dev), ERR_OK);
  EXPECT_EQ(chip.syst.CSR.peek(), 0x7U);
}

/* Critical sections and interrupt masks, step by step: PRIMASK after each. */
enum class Op { Enter, Exit, Mask, Restore, CpuMask, CpuRestore, Disable, Enable };
struct MaskStep {
  Op op;
  uint32_t primaskAfter;
};

TEST_F(PortTest, CriticalSectionsNestAndMasksRestoreWhatTheyFound)
{
  const MaskStep steps[] = {
      {Op::Enter, 1U},
      {Op::Enter, 1U},
      {Op::Exit, 1U},
      {Op::Exit, 0U},
      /* an interrupt-level mask inside a task's critical section keeps it masked */
      {Op::Enter, 1U},
      {Op::Mask, 1U},
      {Op::Restore, 1U},
      {Op::Exit, 0U},
      {Op::Mask, 1U},
      {Op::Restore, 0U},
      {Op::CpuMask, 1U},
      {Op::CpuMask, 1U},
      {Op::CpuRestore, 1U},
      {Op::CpuRestore, 0U},
      /* a critical section inside masked code (the scheduler's start, a handler that masked) leaves
       * the mask as it found it */
      {Op::Disable, 1U},
      {Op::Enter, 1U},
      {Op::Enter, 1U},
      {Op::Exit, 1U},
      {Op::Exit, 1U},
      {Op::Mask, 1U},
      {Op::Restore, 1U},
      {Op::Enable, 0U},
  };
  std::vector<unsigned long> masks;
  std::vector<uint8_t> cpuMasks;
  for (size_t i = 0; i < std::size(steps); ++i) {
    switch (steps[i].op) {
    case Op::Enter:
      vPortEnterCritical();
      break;
    case Op::Exit:
      vPortExitCritical();
      break;
    case Op::Mask:
      masks.push_back(ulPortSetInterruptMask());
      break;
    case Op::Restore:
      vPortClearInterruptMask(masks.back());
      masks.pop_back();
      break;
    case Op::CpuMask:
      cpuMasks.push_back(Cpu_MaskInterrupts());
      break;
    case Op::CpuRestore:
      Cpu_RestoreInterrupts(cpuMasks.back());
      cpuMasks.pop_back();
      break;
    case Op::Disable:
      vPortDisableInterrupts();
      break;
    case Op::Enable:
      vPortEnableInterrupts();
      break;
    }
    EXPECT_EQ(armv6m::fake::primask, steps[i].primaskAfter) << "step " << i;
  }
}

TEST_F(PortTest, LeavingACriticalSectionNeverEnteredStops)
{
  EXPECT_THROW(vPortExitCritical(), fakekernel::Halted);
}

TEST_F(PortTest, YieldPendsPendSVWithAPlainWriteThenBarriers)
{
  chip.scb.ICSR.poke(1UL << 26); /* PENDSTSET reads 1: writing it back would add a tick */
  vPortYield();
  const auto &log = fake_chip::Log();
  ASSERT_EQ(log.size(), 3U) << "no read of ICSR";
  EXPECT_TRUE(log[0].write);
  EXPECT_EQ(log[0].cell, &chip.scb.ICSR);
  EXPECT_EQ(log[0].value, 1UL << 28) << "PENDSVSET only";
  EXPECT_EQ(log[1].name, "dsb");
  EXPECT_EQ(log[2].name, "isb");
}

} // namespace

/* The kernel and start-up side the port calls. */
void vPortStartFirstTask(void)
{
  ++kernel.firstTaskStarts;
  kernel.systickCsrAtStart = chip.syst.CSR.peek();
  kernel.primaskAtFirstTask = armv6m::fake::primask;
}

void RTOSTICKLDD1_OnCounterRestart(LDD_TUserData *UserDataPtr)
{
  kernel.ticks.push_back(UserDataPtr);
}
