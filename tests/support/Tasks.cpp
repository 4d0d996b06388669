/*
 * Replaces the kernel's task calls with a recorder that runs no task. Creates, delays and the
 * scheduler start are logged as text in one list, which shows their order, while the answers come
 * from what the test has set in tasks.
 */
#include <cstring>

#include "FakeKernel.h"

namespace fakekernel {

Tasks tasks;

void PrintTo(const CreateCall &call, std::ostream *os)
{
  *os << "{entry " << reinterpret_cast<void *>(call.code) << ", \"" << call.name << "\", " << call.depth
      << " words, parameter " << call.parameter << ", priority " << call.priority << ", handle out "
      << call.handleOut << "}";
}

void ResetTasks()
{
  tasks = Tasks{};
}

} /* namespace fakekernel */

using fakekernel::tasks;

extern "C" {

signed portBASE_TYPE xTaskCreate(pdTASK_CODE pvTaskCode, const signed char *pcName,
                                 unsigned short usStackDepth, void *pvParameters,
                                 unsigned portBASE_TYPE uxPriority, xTaskHandle *pxCreatedTask)
{
  const std::string name = reinterpret_cast<const char *>(pcName);
  // Taken before the push, so the first call gets createResults[0]. With one result configured,
  // the second call gets pdPASS. The handle's address is recorded but no handle is written to it.
  const size_t index = tasks.creates.size();
  tasks.creates.push_back({pvTaskCode, name, usStackDepth, pvParameters, uxPriority, pxCreatedTask});
  tasks.calls.push_back("create " + name);
  return index < tasks.createResults.size() ? tasks.createResults[index] : pdPASS;
}

void vTaskStartScheduler(void)
{
  // Returns to the caller, so code after the scheduler start runs in a test.
  tasks.calls.push_back("start");
}

void vTaskDelay(portTickType xTicksToDelay)
{
  tasks.calls.push_back("delay " + std::to_string(xTicksToDelay));
  if (tasks.onDelay) {
    tasks.onDelay(xTicksToDelay);
  }
}

unsigned portBASE_TYPE uxTaskGetNumberOfTasks(void)
{
  return tasks.numberOfTasks;
}

void vTaskList(signed char *pcWriteBuffer, size_t bufSize)
{
  tasks.taskListSizes.push_back(bufSize);
  // The buffer must be the start of a block still out from pvPortMalloc, with bufSize exactly the
  // size asked for. Otherwise the flag is cleared and nothing is written.
  if (!fakekernel::IsBlock(pcWriteBuffer, bufSize)) {
    tasks.taskListGotMallocBuffer = false;
    return;
  }
  // Cuts the list to leave room for the NUL: a bufSize of 10 takes at most 9 characters.
  const size_t n = tasks.taskList.size() < bufSize - 1U ? tasks.taskList.size() : bufSize - 1U;
  std::memcpy(pcWriteBuffer, tasks.taskList.data(), n);
  pcWriteBuffer[n] = '\0';
}

} /* extern "C" */
