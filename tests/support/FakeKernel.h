/* What the kernel gives the firmware's components and drivers, faked for the host tests: the RTOS
 * heap, the critical section, the task calls of the shell task and its status report, and (seen from
 * a serial driver) the events the serial channel handles. Each is defined in a file of its own, so a
 * test that links the real one (the kernel's heap, a board's port, the shell's events) takes only the
 * others from this library. */
#ifndef TEST_SUPPORT_FAKE_KERNEL_H_
#define TEST_SUPPORT_FAKE_KERNEL_H_

#include <stddef.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "PE_Types.h"
#include "task.h"

namespace fakekernel {

/* The heap (Heap.cpp): pvPortMalloc hands out blocks filled with a pattern, as a reused heap block
 * would be (a caller must set its block up), and takes their size from freeBytes; vPortFree gives it
 * back and stops the test on a block it never handed out. */
struct Heap {
  bool fails = false;           /* pvPortMalloc returns NULL */
  size_t freeBytes = 8192U;     /* what xPortGetFreeHeapSize reports */
  std::function<void()> during; /* run inside each pvPortMalloc, as the real heap runs its lock */
};
extern Heap heap;
/* Frees every block and forgets the sizes; the switches back to their defaults. */
void ResetHeap();
/* The sizes pvPortMalloc was asked for, in order (failed requests included). */
const std::vector<size_t> &Allocations();
/* Blocks handed out and not freed yet. */
unsigned OutstandingBlocks();
/* Whether p is a block pvPortMalloc handed out for exactly size bytes, and not freed yet. */
bool IsBlock(const void *p, size_t size);

/* The critical section (Critical.cpp): a nesting count, and what the outermost entry and exit do
 * besides (a test on the simulated CPU masks and unmasks it there). */
struct Critical {
  std::function<void()> onOutermostEnter;
  std::function<void()> onOutermostExit;
};
extern Critical critical;
/* The count to zero, no hooks. */
void ResetCritical();
/* Depth of vPortEnterCritical. */
unsigned Nesting();

/* The interrupt mask of ulPortSetInterruptMask / vPortClearInterruptMask (InterruptMask.cpp), and
 * what a change of it does besides. */
struct InterruptMask {
  bool masked = false;
  std::function<void(bool masked)> onChange;
};
extern InterruptMask interruptMask;
/* Unmasked, no hook. */
void ResetInterruptMask();

/* The serial channel's events (SerialEvents.cpp), as a serial driver raises them. */
struct SerialEvents {
  std::vector<LDD_TUserData *> received; /* UserDataPtr of each AS1_OnBlockReceived */
  std::vector<LDD_TUserData *> sent;     /* UserDataPtr of each AS1_OnBlockSent */
  std::vector<LDD_TUserData *> errors;   /* UserDataPtr of each AS1_OnError */
  std::string order;                     /* 'r', 's' and 'e' for each event in turn */
  std::function<void()> onReceived;      /* run inside AS1_OnBlockReceived, when set */
  std::function<void()> onSent;          /* run inside AS1_OnBlockSent, when set */
};
SerialEvents &Events();
void ResetEvents();

/* A driver's boundary (DriverBoundary.cpp): the heap, the critical section and the events reset,
 * and PE_LDD_DeviceDataList cleared. */
void Reset();

/* The firmware's stop (Halt.cpp): FRTOS1_Halt never returns; it ends the process with a message, or
 * when haltThrows is set, throws Halted for a test that checks a stop. */
struct Halted {};
extern bool haltThrows;

/* The task calls (Tasks.cpp): task creation, the scheduler start, delays, the task count and list.
 * Each records its calls. */
struct CreateCall {
  pdTASK_CODE code;
  std::string name;
  unsigned short depth;
  void *parameter;
  unsigned portBASE_TYPE priority;
  xTaskHandle *handleOut;
  bool operator==(const CreateCall &other) const
  {
    return code == other.code && name == other.name && depth == other.depth && parameter == other.parameter &&
           priority == other.priority && handleOut == other.handleOut;
  }
};
void PrintTo(const CreateCall &call, std::ostream *os);

struct Tasks {
  std::vector<CreateCall> creates;
  std::vector<signed portBASE_TYPE> createResults; /* one per call, in order; pdPASS beyond */
  std::vector<std::string> calls;                  /* "create Shell", "start", "delay 5" ... */
  std::function<void(portTickType)> onDelay;       /* runs inside vTaskDelay */
  unsigned numberOfTasks = 3U;
  std::string taskList = "\r\n"; /* what vTaskList writes, cut to the buffer like the real one */
  std::vector<size_t> taskListSizes;
  bool taskListGotMallocBuffer = true; /* every vTaskList buffer was a heap block of its size */
};
extern Tasks tasks;
void ResetTasks();

} /* namespace fakekernel */

#endif /* TEST_SUPPORT_FAKE_KERNEL_H_ */
