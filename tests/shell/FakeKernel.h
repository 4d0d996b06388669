/* Hand-written stand-ins for the kernel calls the shell makes: task creation, the scheduler start,
 * delays, the task list and the heap. Each records its calls; the heap can be made to fail. */
#ifndef SHELL_TEST_FAKE_KERNEL_H_
#define SHELL_TEST_FAKE_KERNEL_H_

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "task.h"

namespace fake_kernel {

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

extern std::vector<CreateCall> creates;
extern std::vector<signed portBASE_TYPE> createResults; /* one per call, in order; pdPASS beyond */
extern std::vector<std::string> calls;                  /* "create Shell", "start", "delay 5" ... */
extern std::function<void(portTickType)> onDelay;       /* runs inside vTaskDelay */

extern unsigned numberOfTasks;
extern std::string taskList;    /* what vTaskList writes, cut to the buffer like the real one */
extern bool mallocFails;        /* pvPortMalloc returns NULL */
extern size_t freeHeap;         /* xPortGetFreeHeapSize; malloc takes from it, free gives back */
extern std::vector<size_t> mallocSizes;
extern std::vector<size_t> taskListSizes;
extern bool taskListGotMallocBuffer; /* every vTaskList buffer was the one pvPortMalloc handed out */
extern unsigned outstandingBlocks;   /* allocated and not yet freed */

void Reset();

} /* namespace fake_kernel */

#endif /* SHELL_TEST_FAKE_KERNEL_H_ */
