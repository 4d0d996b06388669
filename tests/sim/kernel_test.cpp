/* The kernel on the simulated CPU: the real kernel, the host port and the tick driver, with test
 * tasks in place of the firmware's. Each scenario powers the board up afresh in this process (the
 * kernel's data is restored with the board's image) and leaves its observations in the test's
 * memory. */
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "board_run.h"

#include "Cpu.h"
#include "FRTOS1.h"
#include "FreeRTOS.h"
#include "sim/machine.h"
#include "task.h"
#include "task_internal.h"

namespace {

constexpr unsigned MAX_RUNS = 64U;

struct TaskRun {
  int task;
  portTickType tick;
};

/* Everything a scenario reports. */
struct Observations {
  /* Hooks. */
  unsigned tickHooks;
  unsigned overflowHooks;
  char overflowName[configMAX_TASK_NAME_LEN];
  unsigned mallocFailures;
  /* End of the run. */
  bool stopped;
  sim::Cycles endedAt;
  /* Scenario-specific. */
  TaskRun runs[MAX_RUNS];
  unsigned runCount;
  int last;
  bool corrupted;
  bool framesInOwnStack[2];
  sim::Cycles delayEnds[8];
  portTickType delayTicks[8];
  unsigned delayHooks[8];
  unsigned delayCount;
  portTickType lockedTicksBefore;
  portTickType lockedTicksAfterSpin;
  unsigned lockedHooks;
  portTickType ticksAfterResume;
  unsigned hooksAfterResume;
  bool afterOverflow;
  unsigned highRuns;
  unsigned highRunsInside;
  bool pendSVPendingInside;
  unsigned highRunsAfterExit;
  sim::Cycles criticalTimes[2];
  size_t heapFree[3];
  char taskList[256];
};

Observations *seen = nullptr;
sim::Cycles runUntil = 0U;

/* Ends the run at its first wait from runUntil on. */
struct FinishAtEnd : sim::Listener {
  void Waiting(sim::Cycles now) override
  {
    if (now >= runUntil) {
      seen->stopped = sim::TheMachine().Stopped();
      seen->endedAt = now;
      sim::TheMachine().Finish(0);
    }
  }
} finishAtEnd;

void EndAfterTheDuration()
{
  sim::Machine &machine = sim::TheMachine();
  machine.WakeAt(runUntil);
  machine.RemoveListener(&finishAtEnd);
  machine.AddListener(&finishAtEnd);
}

class KernelOnSim : public ::testing::Test {
protected:
  /* Boots the board with `scenario` as its main and lets it run `duration` of virtual time. The
   * run's status: 0 when it came to its end. */
  int Boot(void (*scenario)(), sim::Cycles duration)
  {
    seen = board_.Shared();
    seen->last = -1;
    runUntil = duration;
    return board_.Boot(EndAfterTheDuration, scenario);
  }

private:
  BoardRun<Observations> board_;
};

void Create(pdTASK_CODE code, const char *name, unsigned short depth, intptr_t parameter, unsigned priority,
            xTaskHandle *handle = nullptr)
{
  if (xTaskCreate(code, reinterpret_cast<const signed char *>(name), depth,
                  reinterpret_cast<void *>(parameter), priority, handle) != pdPASS) {
    FRTOS1_Halt();
  }
}

/* --- Two busy tasks of equal priority: the tick time-slices them, each on its own stack. */

xTaskHandle spinners[2];

bool FrameInOwnStack(int me, const void *frame)
{
  const tskTCB *const tcb = static_cast<tskTCB *>(spinners[me]);
  const auto *const low = reinterpret_cast<const uint8_t *>(tcb->pxStack);
  const auto *const at = static_cast<const uint8_t *>(frame);
  return (at > low) && (at < low + 200U * 128U); /* 200 board words: a host area of 25600 bytes */
}

void Spinner(void *parameter)
{
  const int me = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
  seen->framesInOwnStack[me] = FrameInOwnStack(me, __builtin_frame_address(0));
  volatile uint32_t pattern[64];
  for (unsigned i = 0U; i < 64U; ++i) {
    pattern[i] = 0x5A000000U + static_cast<uint32_t>(me) * 0x10000U + i;
  }
  for (;;) {
    if (seen->last != me) {
      seen->last = me;
      if (seen->runCount < MAX_RUNS) {
        seen->runs[seen->runCount++] = TaskRun{me, xTaskGetTickCount()};
      }
      for (unsigned i = 0U; i < 64U; ++i) {
        if (pattern[i] != 0x5A000000U + static_cast<uint32_t>(me) * 0x10000U + i) {
          seen->corrupted = true;
        }
      }
    }
    Cpu_BusyWait();
  }
}

void TwoSpinners()
{
  Create(Spinner, "A", 200, 0, 1, &spinners[0]);
  Create(Spinner, "B", 200, 1, 1, &spinners[1]);
  vTaskStartScheduler();
}

TEST_F(KernelOnSim, EqualPriorityTasksSwitchAtEveryTickEachOnItsOwnStack)
{
  ASSERT_EQ(Boot(TwoSpinners, sim::Milliseconds(205)), 0);
  EXPECT_TRUE(seen->framesInOwnStack[0]);
  EXPECT_TRUE(seen->framesInOwnStack[1]);
  EXPECT_FALSE(seen->corrupted);
  ASSERT_GE(seen->runCount, 20U);
  for (unsigned i = 1U; i < seen->runCount; ++i) {
    EXPECT_NE(seen->runs[i].task, seen->runs[i - 1U].task) << "run " << i;
    EXPECT_EQ(seen->runs[i].tick, seen->runs[i - 1U].tick + 1U) << "run " << i;
  }
}

/* --- The tick: once per 10 ms of virtual time, its hook once per tick, also under the lock. */

void Delayer(void *)
{
  for (portTickType ticks = 1U; ticks <= 5U; ++ticks) {
    vTaskDelay(ticks);
    const unsigned i = seen->delayCount++;
    seen->delayEnds[i] = sim::TheMachine().Now();
    seen->delayTicks[i] = xTaskGetTickCount();
    seen->delayHooks[i] = seen->tickHooks;
  }
  vTaskSuspendAll();
  seen->lockedTicksBefore = xTaskGetTickCount();
  const unsigned hooks = seen->tickHooks;
  while (seen->tickHooks < hooks + 3U) {
    Cpu_BusyWait();
  }
  seen->lockedTicksAfterSpin = xTaskGetTickCount();
  seen->lockedHooks = seen->tickHooks - hooks;
  (void)xTaskResumeAll();
  seen->ticksAfterResume = xTaskGetTickCount();
  seen->hooksAfterResume = seen->tickHooks;
  for (;;) {
    vTaskDelay(100U);
  }
}

void DelayScenario()
{
  Create(Delayer, "Delayer", 200, 0, 1);
  vTaskStartScheduler();
}

TEST_F(KernelOnSim, TheTickComesEvery480000CyclesAndItsHookOncePerTick)
{
  ASSERT_EQ(Boot(DelayScenario, sim::Milliseconds(500)), 0);
  ASSERT_EQ(seen->delayCount, 5U);
  portTickType expectedTick = 0U;
  for (unsigned i = 0U; i < 5U; ++i) {
    expectedTick += i + 1U;
    EXPECT_EQ(seen->delayTicks[i], expectedTick) << "delay " << i + 1U;
    EXPECT_EQ(seen->delayEnds[i], expectedTick * 480000U) << "delay " << i + 1U;
    EXPECT_EQ(seen->delayHooks[i], expectedTick) << "delay " << i + 1U;
  }
  /* Under the scheduler lock the hook still runs at each tick; the ticks are applied on resume. */
  EXPECT_EQ(seen->lockedHooks, 3U);
  EXPECT_EQ(seen->lockedTicksAfterSpin, seen->lockedTicksBefore);
  EXPECT_EQ(seen->ticksAfterResume, seen->lockedTicksBefore + 3U);
  EXPECT_EQ(seen->hooksAfterResume, seen->ticksAfterResume);
  EXPECT_FALSE(seen->stopped);
}

/* --- The stack check: a task that overruns its stack area stops the system at its next switch. */

/* Each level takes a kilobyte or more of the stack. */
unsigned Dive(unsigned levels)
{
  volatile uint8_t page[1024];
  page[0] = static_cast<uint8_t>(levels);
  page[sizeof page - 1U] = page[0];
  if (levels == 0U) {
    vTaskDelay(1U); /* switched out with its stack pointer below the area */
    seen->afterOverflow = true;
    return page[0];
  }
  return Dive(levels - 1U) + page[sizeof page - 1U];
}

void Overrunner(void *parameter)
{
  (void)Dive(static_cast<unsigned>(reinterpret_cast<intptr_t>(parameter)));
  for (;;) {
    vTaskDelay(10U);
  }
}

/* A depth of 100 board words gives a host area of 12800 bytes. */
void OverrunScenario()
{
  Create(Overrunner, "Deep", 100, 16, 1);
  vTaskStartScheduler();
}

void WithinStackScenario()
{
  Create(Overrunner, "Deep", 100, 4, 1);
  vTaskStartScheduler();
}

TEST_F(KernelOnSim, AnOverrunStackStopsTheSystemAtTheNextSwitch)
{
  ASSERT_EQ(Boot(OverrunScenario, sim::Milliseconds(300)), 0);
  EXPECT_EQ(seen->overflowHooks, 1U);
  EXPECT_STREQ(seen->overflowName, "Deep");
  EXPECT_FALSE(seen->afterOverflow);
  EXPECT_TRUE(seen->stopped);
  EXPECT_EQ(seen->endedAt, sim::Milliseconds(300)) << "time runs on after the stop";
  EXPECT_EQ(seen->tickHooks, 0U) << "the tick is masked from the stop on";
}

TEST_F(KernelOnSim, AStackUsedWithinItsAreaDoesNotStop)
{
  ASSERT_EQ(Boot(WithinStackScenario, sim::Milliseconds(300)), 0);
  EXPECT_EQ(seen->overflowHooks, 0U);
  EXPECT_TRUE(seen->afterOverflow);
  EXPECT_FALSE(seen->stopped);
  EXPECT_EQ(seen->tickHooks, 30U);
}

/* --- A masked interrupt stays pending and runs when the mask is cleared. */

xTaskHandle high = nullptr;

void High(void *)
{
  for (;;) {
    vTaskSuspend(nullptr);
    ++seen->highRuns;
  }
}

void Low(void *)
{
  taskENTER_CRITICAL();
  seen->criticalTimes[0] = sim::TheMachine().Now();
  vTaskResume(high); /* outranks this task: the switch is pended */
  seen->pendSVPendingInside = sim::TheMachine().IsPending(sim::Exception::PendSV);
  seen->highRunsInside = seen->highRuns;
  taskEXIT_CRITICAL();
  seen->highRunsAfterExit = seen->highRuns; /* it ran before this line */
  seen->criticalTimes[1] = sim::TheMachine().Now();
  for (;;) {
    vTaskDelay(100U);
  }
}

void PendingScenario()
{
  Create(High, "High", 200, 0, 2, &high);
  Create(Low, "Low", 200, 0, 1);
  vTaskStartScheduler();
}

TEST_F(KernelOnSim, ASwitchPendedWhileMaskedRunsAtTheUnmask)
{
  ASSERT_EQ(Boot(PendingScenario, sim::Milliseconds(50)), 0);
  EXPECT_TRUE(seen->pendSVPendingInside);
  EXPECT_EQ(seen->highRunsInside, 0U);
  EXPECT_EQ(seen->highRunsAfterExit, 1U);
  EXPECT_EQ(seen->criticalTimes[1], seen->criticalTimes[0]) << "firmware code takes no virtual time";
}

/* --- Stacks: the board's words come from the RTOS heap; the task list counts the host area. */

void HeapScenario()
{
  seen->heapFree[0] = xPortGetFreeHeapSize();
  Create(High, "Small", 100, 0, 1);
  seen->heapFree[1] = xPortGetFreeHeapSize();
  Create(High, "Large", 300, 0, 1);
  seen->heapFree[2] = xPortGetFreeHeapSize();
  sim::TheMachine().Finish(0);
}

TEST_F(KernelOnSim, CreatingATaskTakesItsBoardStackWordsFromTheHeap)
{
  ASSERT_EQ(Boot(HeapScenario, sim::Milliseconds(10)), 0);
  /* A heap block is the request plus a 16-byte header, rounded up to 8. */
  const size_t smallStack = (100U * 4U + 16U + 7U) & ~size_t{7U};
  const size_t largeStack = (300U * 4U + 16U + 7U) & ~size_t{7U};
  const size_t smallTotal = seen->heapFree[0] - seen->heapFree[1];
  const size_t largeTotal = seen->heapFree[1] - seen->heapFree[2];
  EXPECT_GT(smallTotal, smallStack) << "the stack and a TCB";
  EXPECT_EQ(largeTotal - largeStack, smallTotal - smallStack) << "the same TCB beside each stack";
}

/* Uses 16 KB of its stack, then lists the tasks. */
void Lister(void *)
{
  volatile uint8_t used[16384];
  for (volatile uint8_t &byte : used) {
    byte = 0U;
  }
  vTaskList(reinterpret_cast<signed char *>(seen->taskList), sizeof seen->taskList);
  for (;;) {
    vTaskDelay(100U);
  }
}

void ListScenario()
{
  Create(Lister, "Lister", 200, 0, 1); /* a host area of 25600 bytes */
  vTaskStartScheduler();
}

TEST_F(KernelOnSim, TheTaskListCountsTheNeverUsedWordsOfTheHostStack)
{
  ASSERT_EQ(Boot(ListScenario, sim::Milliseconds(50)), 0);
  const std::string list = seen->taskList;
  const std::string head = "\r\nLister\t\tR\t1\t";
  ASSERT_EQ(list.compare(0U, head.size(), head), 0) << list;
  const unsigned long freeWords = std::stoul(list.substr(head.size()));
  EXPECT_LE(freeWords, (25600U - 16384U) / 4U);
  EXPECT_GE(freeWords, (25600U - 16384U - 8192U) / 4U) << "at most 8 KB for the frames around it";
  /* The idle task, created by the scheduler start with 300 words, has run its loop only. */
  EXPECT_NE(list.find("IDLE\t\tR\t0\t"), std::string::npos) << list;
}

} // namespace

/* The kernel's hooks, recording. */
void FRTOS1_vApplicationTickHook(void)
{
  ++seen->tickHooks;
}

void FRTOS1_vApplicationIdleHook(void) {}

void FRTOS1_vApplicationMallocFailedHook(void)
{
  ++seen->mallocFailures;
  FRTOS1_Halt();
}

void FRTOS1_vApplicationStackOverflowHook(xTaskHandle *pxTask, signed char *pcTaskName)
{
  (void)pxTask;
  ++seen->overflowHooks;
  strncpy(seen->overflowName, reinterpret_cast<const char *>(pcTaskName), sizeof seen->overflowName - 1U);
  FRTOS1_Halt();
}
