/* The task list report: its exact text, the order of the lists, the never-used stack count, the
 * cut at small buffers and the current position it leaves in each list it walks. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

class TaskListTest : public ::testing::Test {
protected:
  void SetUp() override { fake_port::Reset(); }
  void TearDown() override
  {
    EXPECT_EQ(uxSchedulerSuspended, 0U);
    EXPECT_EQ(fakekernel::Nesting(), 0U);
  }

  static void Delay(portTickType ticks)
  {
    vTaskDelay(ticks);
    fake_port::TakePendingSwitch();
  }

  /* The task has used its stack from its top down to (and including) word `lowestUsedWord`. */
  static void UseStackDownTo(xTaskHandle task, long lowestUsedWord)
  {
    tskTCB *tcb = Tcb(task);
    auto *from = reinterpret_cast<unsigned char *>(tcb->pxStack + lowestUsedWord);
    std::memset(from, 0,
                static_cast<size_t>(reinterpret_cast<volatile unsigned char *>(tcb->pxTopOfStack) - from));
  }

  /* The report into a buffer of bufSize bytes, checking nothing is written past them. */
  static std::string Report(size_t bufSize)
  {
    constexpr size_t ROOM = 512;
    signed char buffer[ROOM];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_LE(bufSize, ROOM);
    vTaskList(buffer, bufSize);
    for (size_t i = bufSize; i < ROOM; ++i) {
      EXPECT_EQ(buffer[i], 'X') << "written past the buffer at " << i;
    }
    const auto *text = reinterpret_cast<const char *>(buffer);
    return std::string(text, strnlen(text, bufSize));
  }

  /* The firmware's tasks while the shell runs the status command: Shell running, IDLE ready,
   * Task1 asleep, with 380, 276 and 270 never-used words. */
  static void BuildWorkedExample()
  {
    xTaskHandle shell = Create("Shell", 1, 500);
    xTaskHandle task1 = Create("Task1", 0, 300);
    vTaskStartScheduler();
    Delay(1);   /* Shell sleeps: Task1 runs */
    Delay(100); /* Task1 sleeps: IDLE runs */
    Tick();     /* Shell wakes and preempts */
    ASSERT_EQ(CurrentName(), "Shell");
    UseStackDownTo(shell, 380);
    UseStackDownTo(static_cast<tskTCB *>(listGET_OWNER_OF_HEAD_ENTRY(&pxReadyTasksLists[0])), 276);
    UseStackDownTo(task1, 270);
  }
};

const std::string WORKED_EXAMPLE = "\r\n"
                                   "Shell\t\tR\t1\t380\t0\r\n"
                                   "IDLE\t\tR\t0\t276\t2\r\n"
                                   "Task1\t\tB\t0\t270\t1\r\n";

TEST_F(TaskListTest, TheFirmwaresTasksGiveTheWorkedExample)
{
  BuildWorkedExample();
  EXPECT_EQ(Report(3 * 40), WORKED_EXAMPLE);
}

TEST_F(TaskListTest, TextThatDoesNotFitIsCutAtTheBuffersEnd)
{
  BuildWorkedExample();
  const size_t sizes[] = {1, 2, 3, 20, 21, 59, WORKED_EXAMPLE.size(), WORKED_EXAMPLE.size() + 1};
  for (size_t bufSize : sizes) {
    SCOPED_TRACE(bufSize);
    EXPECT_EQ(Report(bufSize), WORKED_EXAMPLE.substr(0, bufSize - 1));
  }
  EXPECT_EQ(Report(21), "\r\nShell\t\tR\t1\t380\t0\r\n") << "the shell's line is 18 bytes";
}

TEST_F(TaskListTest, ListsAreReportedReadyFromTheTopThenDelayedThenPastTheWrapThenSuspended)
{
  Create("Delayed", 4);
  Create("PastWrap", 3);
  Create("Suspended", 2);
  Create("Ready", 1);
  vTaskStartScheduler();
  xTickCount = 0xFFFFFFF0U;
  Delay(5);    /* Delayed wakes at 0xFFFFFFF5 */
  Delay(0x20); /* PastWrap wakes at 0x10, after the wrap */
  vTaskSuspend(nullptr);
  fake_port::TakePendingSwitch();
  ASSERT_EQ(CurrentName(), "Ready");
  EXPECT_EQ(Report(256), "\r\n"
                         "Ready\t\tR\t1\t98\t3\r\n"
                         "IDLE\t\tR\t0\t298\t4\r\n"
                         "Delayed\t\tB\t4\t98\t0\r\n"
                         "PastWrap\t\tB\t3\t98\t1\r\n"
                         "Suspended\t\tS\t2\t98\t2\r\n");
}

TEST_F(TaskListTest, NeverUsedStackWordsCountTheFillBytesFromTheStacksLowestByte)
{
  const struct {
    unsigned short depth;
    long firstUsedByte; /* -1: only the first context at the top is used */
    const char *words;
  } cases[] = {
      {100, -1, "98"},                 /* the top is word 98, the highest 8-aligned one */
      {101, -1, "100"}, {100, 0, "0"}, /* used down to its lowest word */
      {100, 29, "7"},                  /* 29 fill bytes: 7 whole words */
      {100, 32, "8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.firstUsedByte);
    fake_port::Reset();
    tskTCB *tcb = Tcb(Create("T", 1, c.depth));
    if (c.firstUsedByte >= 0) {
      reinterpret_cast<unsigned char *>(tcb->pxStack)[c.firstUsedByte] = 0x5A;
    }
    EXPECT_EQ(Report(64), std::string("\r\nT\t\tR\t1\t") + c.words + "\t0\r\n");
  }
}

TEST_F(TaskListTest, TwoEqualPrioritiesListTheRunningTaskFirstAndLeaveThePositionOnTheOther)
{
  Create("ElevenChars", 1);
  xTaskHandle other = Create("Other", 1);
  vTaskStartScheduler();
  ASSERT_EQ(CurrentName(), "ElevenChars");
  EXPECT_EQ(Report(128), "\r\n"
                         "ElevenChars\t\tR\t1\t98\t0\r\n"
                         "Other\t\tR\t1\t98\t1\r\n"
                         "IDLE\t\tR\t0\t298\t2\r\n");
  EXPECT_EQ(pxReadyTasksLists[1].pxIndex, &Tcb(other)->xGenericListItem.xLink);
  /* The next time slice therefore goes back to the task that was running. */
  Tick();
  EXPECT_EQ(CurrentName(), "ElevenChars");
}

} // namespace
