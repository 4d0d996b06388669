/* The scheduler: creation, start, time slicing, delays across the tick count's wrap, preemption,
 * the scheduler lock, the stack check at a switch, the idle task and the tick glue. The test plays
 * the CPU: Tick() is the SysTick interrupt followed by the PendSV switch it pends. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "FRTOS1.h"
#include "FreeRTOS.h"
#include "task.h"
#include "task_internal.h"
#include "FakeKernel.h"
#include "FakePort.h"

namespace {

using fake_port::Create;
using fake_port::CurrentName;
using fake_port::port;
using fake_port::Tcb;
using fake_port::Tick;

class TasksTest : public ::testing::Test {
protected:
  void SetUp() override { fake_port::Reset(); }
  void TearDown() override { EXPECT_EQ(fakekernel::Nesting(), 0U) << "unbalanced critical section"; }

  // The start returns on the fake port, with the first task chosen but not run: the test then acts
  // in its place.
  static void Start()
  {
    vTaskStartScheduler();
    ASSERT_EQ(port.schedulerStarts, 1);
  }
  /* The current task delays itself; its yield is taken at once, as on the board. */
  static void Delay(portTickType ticks)
  {
    // The delay only pends the switch; until that is taken, the delayed task is still the current
    // one.
    vTaskDelay(ticks);
    fake_port::TakePendingSwitch();
  }
  static bool InList(const xList *list, xTaskHandle task)
  {
    return listIS_CONTAINED_WITHIN(list, &Tcb(task)->xGenericListItem);
  }
  // The task running after each tick, each name followed by a space: two ticks may give "B A ".
  static std::string TicksRunning(int ticks)
  {
    std::string order;
    for (int i = 0; i < ticks; ++i) {
      Tick();
      order += CurrentName() + " ";
    }
    return order;
  }
};

TEST_F(TasksTest, CreationNumbersTasksAndStartChoosesTheHighestPriorityWithInterruptsMasked)
{
  xTaskHandle shell = Create("Shell", 1, 500);
  xTaskHandle task1 = Create("Task1", 0, 300);
  ASSERT_NE(shell, nullptr);
  ASSERT_NE(task1, nullptr);
  EXPECT_EQ(uxTaskGetNumberOfTasks(), 2U);
  Start();
  EXPECT_TRUE(port.maskedAtSchedulerStart);
  EXPECT_EQ(xSchedulerRunning, pdTRUE);
  EXPECT_EQ(uxTaskGetNumberOfTasks(), 3U);
  EXPECT_EQ(xTaskGetTickCount(), 0U);
  EXPECT_EQ(CurrentName(), "Shell");
  EXPECT_EQ(uxTopUsedPriority, 1U);

  ASSERT_EQ(port.created.size(), 3U);
  const struct {
    tskTCB *tcb;
    const char *name;
    unsigned priority;
    unsigned number;
  } expected[] = {{Tcb(shell), "Shell", 1, 0}, {Tcb(task1), "Task1", 0, 1}};
  for (const auto &e : expected) {
    EXPECT_STREQ(reinterpret_cast<const char *>(e.tcb->pcTaskName), e.name);
    EXPECT_EQ(e.tcb->uxPriority, e.priority);
    EXPECT_EQ(e.tcb->uxTCBNumber, e.number);
    EXPECT_TRUE(InList(&pxReadyTasksLists[e.priority], e.tcb));
  }
  EXPECT_EQ(listCURRENT_LIST_LENGTH(&pxReadyTasksLists[0]), 2U) << "Task1 and IDLE";

  /* Each TCB and stack is a heap block: the request plus 16 bytes, rounded up to 8. */
  const size_t tcbBlock = (sizeof(tskTCB) + 16 + 7) / 8 * 8;
  // Shell's 500 words take 2000 + 16 bytes, Task1's and the idle task's 300 words 1200 + 16 each;
  // these sums are multiples of 8 already.
  EXPECT_EQ(xPortGetFreeHeapSize(), 8192 - 3 * tcbBlock - (2000 + 16) - 2 * (1200 + 16));
}

TEST_F(TasksTest, TheIdleTaskIsTheLastCreatedWithNumberPriorityAndStackOfItsOwn)
{
  Create("Shell", 1, 500);
  Start();
  ASSERT_EQ(port.created.size(), 2U);
  // Shell has priority 1, so the idle task is alone in the list of priority 0.
  tskTCB *idle = static_cast<tskTCB *>(listGET_OWNER_OF_HEAD_ENTRY(&pxReadyTasksLists[0]));
  EXPECT_STREQ(reinterpret_cast<const char *>(idle->pcTaskName), "IDLE");
  EXPECT_EQ(idle->uxPriority, 0U);
  EXPECT_EQ(idle->uxTCBNumber, 1U);
  /* 300 words from an 8-aligned address: word 299 lies at 4 mod 8, so the top is word 298. */
  EXPECT_EQ(port.created[1].top - idle->pxStack, 298);
}

TEST_F(TasksTest, ANewStackIsFilledAndItsTopIsTheHighestAlignedWord)
{
  // A word is 4 bytes and the top must be 8-aligned, so its index is even: of 101 words the last,
  // 100, qualifies; of 100 words the last is 99 and the top falls to 98.
  const struct {
    unsigned short depth;
    long topWord;
  } cases[] = {{100, 98}, {101, 100}, {2, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.depth);
    fake_port::Reset();
    tskTCB *tcb = Tcb(Create("T", 1, c.depth));
    ASSERT_NE(tcb, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tcb->pxStack) % 8, 0U);
    EXPECT_EQ(port.created[0].top - tcb->pxStack, c.topWord);
    EXPECT_EQ(tcb->pxTopOfStack, port.created[0].top) << "what pxPortInitialiseStack returned";
    const auto *bytes = reinterpret_cast<const unsigned char *>(tcb->pxStack);
    for (size_t i = 0; i < c.depth * 4U; ++i) {
      if (i / 4 != static_cast<size_t>(c.topWord)) { /* the port's first context lies there */
        ASSERT_EQ(bytes[i], 0xA5) << "byte " << i;
      }
    }
  }
}

TEST_F(TasksTest, NamesAreCutToElevenCharactersAndPrioritiesToTheHighest)
{
  // Eleven characters are kept whole and a twelfth is dropped; the string comparison also needs
  // the zero after a cut name. Priorities above 5 become 5.
  const struct {
    const char *name;
    unsigned priority;
    const char *storedName;
    unsigned storedPriority;
  } cases[] = {
      {"", 0, "", 0},
      {"ElevenChars", 5, "ElevenChars", 5},
      {"TwelveChars!", 6, "TwelveChars", 5},
      {"AVeryLongTaskName", 200, "AVeryLongTa", 5},
  };
  for (const auto &c : cases) {
    tskTCB *tcb = Tcb(Create(c.name, c.priority));
    ASSERT_NE(tcb, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(tcb->pcTaskName), c.storedName);
    EXPECT_EQ(tcb->uxPriority, c.storedPriority);
  }
}

TEST_F(TasksTest, ATaskWhoseStackCannotBeHadIsNotCreatedAndLeavesTheHeapAsItWas)
{
  // 3000 words are 12000 bytes, more than the whole heap of 8192, so the stack request fails
  // although a TCB would fit. The full free count afterwards shows that no TCB block stays taken.
  EXPECT_EQ(
      xTaskCreate([](void *) {}, reinterpret_cast<const signed char *>("Big"), 3000, nullptr, 1, nullptr),
      errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY);
  EXPECT_EQ(port.mallocFailedHooks, 1);
  EXPECT_EQ(uxTaskGetNumberOfTasks(), 0U);
  EXPECT_EQ(xPortGetFreeHeapSize(), 8192U);
  EXPECT_EQ(Tcb(Create("Next", 1))->uxTCBNumber, 0U) << "a failed creation takes no number";
}

TEST_F(TasksTest, EqualPrioritiesTakeTurnsAtEveryTick)
{
  Create("A", 1);
  Create("B", 1);
  Start();
  EXPECT_EQ(CurrentName(), "A");
  EXPECT_EQ(TicksRunning(5), "B A B A B ");
  EXPECT_EQ(port.tickHooks, 5);
}

TEST_F(TasksTest, AWokenHigherPriorityTaskPreemptsAtItsTick)
{
  Create("Low", 1);
  xTaskHandle high = Create("High", 2);
  Start();
  ASSERT_EQ(CurrentName(), "High");
  // At tick 0, a delay of 3 gives wake-up tick 3: Low runs after ticks 1 and 2, High from the
  // third on, and with no equal beside it High goes on running at the fourth.
  Delay(3);
  EXPECT_EQ(CurrentName(), "Low");
  EXPECT_TRUE(InList(pxDelayedTaskList, high));
  EXPECT_EQ(listGET_LIST_ITEM_VALUE(&Tcb(high)->xGenericListItem), 3U) << "wake-up tick";
  EXPECT_EQ(TicksRunning(4), "Low Low High High ");
}

/* Each task wakes at its own tick, whatever the order the delays came in: a delay shorter than the
 * ones already waiting makes the next wake-up earlier. */
TEST_F(TasksTest, TasksWakeAtTheirOwnTickWhicheverDelayedFirst)
{
  Create("Low", 1);
  xTaskHandle a = Create("A", 2);
  xTaskHandle b = Create("B", 3);
  xTaskHandle c = Create("C", 4);
  Start();
  ASSERT_EQ(CurrentName(), "C");
  Delay(7); /* C wakes at 7 */
  ASSERT_EQ(CurrentName(), "B");
  Delay(2); /* B at 2, before C */
  ASSERT_EQ(CurrentName(), "A");
  Delay(4); /* A at 4, between them */
  ASSERT_EQ(CurrentName(), "Low");

  // At tick 4 A wakes, but B has the higher priority and goes on running, so only the ready list
  // shows A's wake-up.
  const struct {
    const char *running; /* after the tick */
    xTaskHandle ready;   /* woken by it, or NULL */
  } ticks[] = {{"Low", nullptr}, {"B", b},       {"B", nullptr}, {"B", a},
               {"B", nullptr},   {"B", nullptr}, {"C", c}};
  for (size_t i = 0; i < std::size(ticks); ++i) {
    SCOPED_TRACE("tick " + std::to_string(i + 1U));
    Tick();
    EXPECT_EQ(CurrentName(), ticks[i].running);
    if (ticks[i].ready != nullptr) {
      EXPECT_TRUE(InList(&pxReadyTasksLists[Tcb(ticks[i].ready)->uxPriority], ticks[i].ready));
    }
  }
  EXPECT_EQ(listCURRENT_LIST_LENGTH(pxDelayedTaskList), 0U);
}

/* The choice of the next task looks at the highest priority that has a ready task: when the last
 * task of a priority blocks, the choice falls past the empty priorities below it. */
TEST_F(TasksTest, TheChoiceFallsPastEmptyPrioritiesWhenTheHighestBlocks)
{
  Create("One", 1);
  Create("Four", 4);
  Start();
  ASSERT_EQ(CurrentName(), "Four");
  Delay(1);
  EXPECT_EQ(CurrentName(), "One");
  EXPECT_EQ(TicksRunning(2), "Four Four ") << "woken, the higher one is chosen again";
  // Four delays at tick 2 and wakes at tick 4, so the idle task still runs after tick 3.
  Delay(2);
  vTaskSuspend(nullptr); /* "One" suspends itself too: only the idle task is left */
  fake_port::TakePendingSwitch();
  EXPECT_EQ(CurrentName(), "IDLE");
  EXPECT_EQ(TicksRunning(2), "IDLE Four ");
}

TEST_F(TasksTest, DelayOfZeroOnlyYields)
{
  xTaskHandle a = Create("A", 1);
  Create("B", 1);
  Start();
  // vTaskDelay() is called directly because the helper Delay() would take the switch before the
  // test can see it pending.
  vTaskDelay(0);
  EXPECT_TRUE(port.switchPending);
  EXPECT_TRUE(InList(&pxReadyTasksLists[1], a));
  fake_port::TakePendingSwitch();
  EXPECT_EQ(CurrentName(), "B");
}

TEST_F(TasksTest, DelayedListsSwapWhenTheTickCountWraps)
{
  xTaskHandle a = Create("A", 2);
  xTaskHandle b = Create("B", 1);
  Start();
  // Two ticks before the highest value: 0xFFFFFFFD + 2 still lies in this period, while + 5 wraps
  // round to 2.
  xTickCount = 0xFFFFFFFDU;
  // Noted before the wrap because the swap exchanges the two pointers and not the lists' contents:
  // B stays linked in the list it was put in.
  xList *const thisPeriod = pxDelayedTaskList;
  xList *const nextPeriod = pxOverflowDelayedTaskList;
  Delay(2); /* A wakes at 0xFFFFFFFF */
  Delay(5); /* B wakes at 2, after the wrap */
  EXPECT_TRUE(InList(thisPeriod, a));
  EXPECT_TRUE(InList(nextPeriod, b));
  EXPECT_EQ(CurrentName(), "IDLE");

  EXPECT_EQ(TicksRunning(2), "IDLE A ");
  // A's wake-up value 0 is below the present count 0xFFFFFFFF, which puts it on the list for after
  // the wrap. The tick to 0 must swap the lists first and then wake from the new one, or A would
  // not run at that tick.
  Delay(1); /* A wakes at 0, after the wrap */
  EXPECT_TRUE(InList(nextPeriod, a));
  EXPECT_EQ(TicksRunning(1), "A ");
  EXPECT_EQ(xTaskGetTickCount(), 0U);
  EXPECT_EQ(pxDelayedTaskList, nextPeriod);
  EXPECT_EQ(pxOverflowDelayedTaskList, thisPeriod);
  EXPECT_TRUE(InList(pxDelayedTaskList, b));

  Delay(10);
  EXPECT_EQ(TicksRunning(2), "IDLE B ");
  EXPECT_EQ(xTaskGetTickCount(), 2U);
}

TEST_F(TasksTest, SchedulerLockCountsTicksCallsTheHookAtOnceAndAppliesTheTicksOnResume)
{
  Create("Low", 1);
  xTaskHandle high = Create("High", 2);
  Start();
  Delay(2);
  ASSERT_EQ(CurrentName(), "Low");

  // Locked twice, to show that the lock nests and that only the last resume applies the ticks.
  vTaskSuspendAll();
  vTaskSuspendAll();
  EXPECT_EQ(TicksRunning(3), "Low Low Low ");
  EXPECT_EQ(port.tickHooks, 3) << "once per tick, at once";
  EXPECT_EQ(xTaskGetTickCount(), 0U);
  EXPECT_TRUE(InList(pxDelayedTaskList, high));

  EXPECT_EQ(xTaskResumeAll(), pdFALSE) << "the inner resume applies nothing";
  EXPECT_EQ(xTaskGetTickCount(), 0U);
  EXPECT_FALSE(port.switchPending);

  // The three ticks held back take the count from 0 to 3, past High's wake-up at 2, so the resume
  // reports that a switch is wanted.
  EXPECT_EQ(xTaskResumeAll(), pdTRUE);
  EXPECT_EQ(xTaskGetTickCount(), 3U);
  EXPECT_EQ(port.tickHooks, 3) << "applied ticks never call the hook again";
  EXPECT_TRUE(InList(&pxReadyTasksLists[2], high));
  EXPECT_TRUE(fake_port::TakePendingSwitch());
  EXPECT_EQ(CurrentName(), "High");
}

TEST_F(TasksTest, ASwitchAskedForUnderTheLockIsTakenOnResume)
{
  Create("A", 1);
  Create("B", 1);
  Start();
  vTaskSuspendAll();
  taskYIELD();
  // The pended switch is taken and finds the lock: it changes no task, but the request is
  // remembered and the resume pends the switch again.
  EXPECT_TRUE(fake_port::TakePendingSwitch());
  EXPECT_EQ(CurrentName(), "A") << "no switch under the lock";
  EXPECT_EQ(xTaskResumeAll(), pdTRUE);
  EXPECT_TRUE(fake_port::TakePendingSwitch());
  EXPECT_EQ(CurrentName(), "B");
}

TEST_F(TasksTest, TheStackCheckCallsTheHookWhenTheSavedPointerIsAtOrBelowTheStack)
{
  const struct {
    long offsetWords; /* saved stack pointer relative to pxStack */
    int hooks;
  } cases[] = {{1, 0}, {0, 1}, {-1, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.offsetWords);
    fake_port::Reset();
    xTaskHandle a = Create("Overflowing", 1);
    Create("B", 1);
    Start();
    // Acts as if the task had used its stack down to this word. A pointer at pxStack itself
    // already counts as an overflow; one word above it does not.
    Tcb(a)->pxTopOfStack = Tcb(a)->pxStack + c.offsetWords;
    // The check runs at a switch, on the task switched out. B's equal priority makes this tick
    // switch away from the task under test.
    Tick();
    EXPECT_EQ(port.stackOverflowHooks, c.hooks);
    if (c.hooks > 0) {
      EXPECT_EQ(port.overflowTask, a);
      EXPECT_EQ(port.overflowName, "Overflowing");
    }
  }
}

TEST_F(TasksTest, TheStackCheckWaitsForTheSwitchTakenAfterTheLock)
{
  xTaskHandle a = Create("A", 1);
  Create("B", 1);
  Start();
  vTaskSuspendAll();
  Tcb(a)->pxTopOfStack = Tcb(a)->pxStack;
  // Without the lock this tick would switch from A to B and check A's stack; under it the tick is
  // only counted.
  Tick();
  EXPECT_EQ(port.stackOverflowHooks, 0) << "no switch is taken under the lock";
  EXPECT_EQ(xTaskResumeAll(), pdTRUE);
  // The lock only puts the check off: A is switched out here, its saved pointer still at pxStack.
  EXPECT_TRUE(fake_port::TakePendingSwitch());
  EXPECT_EQ(port.stackOverflowHooks, 1);
}

TEST_F(TasksTest, SuspendAndResumeMoveTasksAndPreemptOnlyForHigherPriority)
{
  xTaskHandle low = Create("Low", 1);
  xTaskHandle high = Create("High", 2);
  Start();
  vTaskSuspend(nullptr);
  EXPECT_TRUE(InList(&xSuspendedTaskList, high));
  EXPECT_TRUE(fake_port::TakePendingSwitch());
  EXPECT_EQ(CurrentName(), "Low");
  vTaskResume(high);
  EXPECT_TRUE(InList(&pxReadyTasksLists[2], high));
  EXPECT_TRUE(fake_port::TakePendingSwitch());
  EXPECT_EQ(CurrentName(), "High");

  Delay(5);
  ASSERT_EQ(CurrentName(), "Low");
  vTaskResume(high);
  EXPECT_TRUE(InList(pxDelayedTaskList, high)) << "resuming a task that is not suspended does nothing";
  EXPECT_FALSE(port.switchPending);
  // The suspension must take High off the delayed list: its wake-up at tick 5 falls within the six
  // ticks that follow.
  vTaskSuspend(high);
  EXPECT_TRUE(InList(&xSuspendedTaskList, high)) << "a delayed task is suspended too";
  EXPECT_FALSE(port.switchPending) << "suspending another task needs no switch";
  EXPECT_EQ(TicksRunning(6), "Low Low Low Low Low Low ") << "a suspended task does not wake";
  vTaskResume(high);
  EXPECT_TRUE(fake_port::TakePendingSwitch());
  EXPECT_EQ(CurrentName(), "High");

  vTaskSuspend(low);
  vTaskResume(low);
  EXPECT_FALSE(port.switchPending) << "a lower priority does not preempt";
  EXPECT_TRUE(InList(&pxReadyTasksLists[1], low));
}

TEST_F(TasksTest, ATaskCreatedWhileRunningPreemptsOnlyWhenItOutranksTheCaller)
{
  Create("A", 1);
  Start();
  Create("Same", 1);
  Create("Lower", 0);
  EXPECT_FALSE(port.switchPending);
  Create("Higher", 2);
  EXPECT_TRUE(fake_port::TakePendingSwitch());
  EXPECT_EQ(CurrentName(), "Higher");
  EXPECT_EQ(uxTopUsedPriority, 2U);
}

TEST_F(TasksTest, TheIdleTaskYieldsToAnotherReadyPriorityZeroTaskThenCallsItsHookThenWaits)
{
  const struct {
    bool otherTaskReady;
    int yields;
  } cases[] = {{true, 1}, {false, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.otherTaskReady);
    fake_port::Reset();
    // "Other" is created before the idle task and so runs first at their shared priority 0; the
    // yield or suspension below then brings the idle task to run.
    Create("Other", 0);
    Start();
    ASSERT_EQ(CurrentName(), "Other");
    if (c.otherTaskReady) {
      taskYIELD();
    } else {
      vTaskSuspend(nullptr);
    }
    fake_port::TakePendingSwitch();
    ASSERT_EQ(CurrentName(), "IDLE");
    const fake_port::CreatedTask idle = port.created.back();
    // The idle task's code is an endless loop, called here as a plain function; the fake wait
    // throws to get out of it. A switch it pends is not taken meanwhile, so the code goes on from
    // its yield to the hook.
    EXPECT_THROW(idle.code(idle.parameters), fake_port::IdleWaitReached);
    EXPECT_EQ(port.idleHooks, 1);
    EXPECT_EQ(port.idleHooksSwitchPending, c.yields) << "the yield comes before the hook";
    EXPECT_EQ(port.switchPending, c.yields == 1);
  }
}

TEST_F(TasksTest, TheTickGluePendsTheSwitchThenTicksWithInterruptsMasked)
{
  Create("A", 1);
  Start();
  ASSERT_FALSE(fakekernel::interruptMask.masked);
  // Calls the tick glue directly, without the switch Tick() would take after it, so the pending
  // switch can still be seen. The hook's counters show what held while the tick ran: the switch
  // already pended and interrupts masked.
  vOnCounterRestart();
  EXPECT_EQ(port.tickHooks, 1);
  EXPECT_EQ(port.tickHooksSwitchPending, 1);
  EXPECT_EQ(port.tickHooksMasked, 1);
  EXPECT_FALSE(fakekernel::interruptMask.masked) << "the mask is restored";
  EXPECT_EQ(xTaskGetTickCount(), 1U);
  EXPECT_TRUE(port.switchPending);
}

TEST_F(TasksTest, HaltMasksInterruptsAndBusyWaits)
{
  // The halt does not return on the board; on the fake port its busy wait throws, which ends the
  // call.
  EXPECT_THROW(FRTOS1_Halt(), fake_port::BusyWaitReached);
  EXPECT_TRUE(port.maskedAtBusyWait);
}

TEST_F(TasksTest, AFailedAssertionHalts)
{
  /* Resuming a scheduler that is not suspended breaks the lock's nesting. */
  EXPECT_THROW(xTaskResumeAll(), fake_port::BusyWaitReached);
  // A failed assertion ends as FRTOS1_Halt() does, masked and in the busy wait.
  EXPECT_TRUE(port.maskedAtBusyWait);
}

} // namespace
