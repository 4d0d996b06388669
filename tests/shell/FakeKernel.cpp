/*
 * Records the shell's kernel calls and answers them from globals that a test sets beforehand.
 * Reset puts back the defaults and has to run between tests, since this state outlives a test.
 * pvPortMalloc, vPortFree and vTaskList share one map from block address to requested size, which
 * exposes a free of an unknown pointer and a list buffer of the wrong origin or size.
 */
#include "FakeKernel.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace fake_kernel {

std::vector<CreateCall> creates;
std::vector<signed portBASE_TYPE> createResults;
std::vector<std::string> calls;
std::function<void(portTickType)> onDelay;
unsigned numberOfTasks;
std::string taskList;
bool mallocFails;
size_t freeHeap;
std::vector<size_t> mallocSizes;
std::vector<size_t> taskListSizes;
bool taskListGotMallocBuffer;
unsigned outstandingBlocks;

namespace {
std::map<void *, size_t> blocks;
}

void PrintTo(const CreateCall &call, std::ostream *os)
{
  *os << "{entry " << reinterpret_cast<void *>(call.code) << ", \"" << call.name << "\", " << call.depth << " words, parameter "
      << call.parameter << ", priority " << call.priority << ", handle out " << call.handleOut << "}";
}

void Reset()
{
  creates.clear();
  createResults.clear();
  calls.clear();
  onDelay = nullptr;
  numberOfTasks = 3U;
  taskList = "\r\n";
  mallocFails = false;
  freeHeap = 8192U;
  mallocSizes.clear();
  taskListSizes.clear();
  taskListGotMallocBuffer = true;
  // Blocks a test left allocated are released here, so pointers from before a reset are dead.
  for (auto &block : blocks) {
    std::free(block.first);
  }
  blocks.clear();
  outstandingBlocks = 0U;
}

} /* namespace fake_kernel */

using namespace fake_kernel;

extern "C" {

signed portBASE_TYPE xTaskCreate(pdTASK_CODE pvTaskCode, const signed char *pcName, unsigned short usStackDepth,
                                 void *pvParameters, unsigned portBASE_TYPE uxPriority, xTaskHandle *pxCreatedTask)
{
  const std::string name = reinterpret_cast<const char *>(pcName);
  const size_t index = creates.size();
  creates.push_back({pvTaskCode, name, usStackDepth, pvParameters, uxPriority, pxCreatedTask});
  calls.push_back("create " + name);
  // The index was taken before the push, so the first call reads createResults[0]. With two
  // results set, the third call gets pdPASS.
  return index < createResults.size() ? createResults[index] : pdPASS;
}

void vTaskStartScheduler(void)
{
  calls.push_back("start");
}

void vTaskDelay(portTickType xTicksToDelay)
{
  calls.push_back("delay " + std::to_string(xTicksToDelay));
  if (onDelay) {
    onDelay(xTicksToDelay);
  }
}

unsigned portBASE_TYPE uxTaskGetNumberOfTasks(void)
{
  return numberOfTasks;
}

void vTaskList(signed char *pcWriteBuffer, size_t bufSize)
{
  taskListSizes.push_back(bufSize);
  const auto block = blocks.find(pcWriteBuffer);
  // The buffer has to be the start of an outstanding block and bufSize its exact requested size.
  // Otherwise the flag stays false until Reset and nothing is written.
  if (block == blocks.end() || block->second != bufSize) {
    taskListGotMallocBuffer = false;
    return;
  }
  // One byte is kept for the terminator: six characters into a buffer of 4 give n = 3 and the NUL
  // at index 3.
  const size_t n = taskList.size() < bufSize - 1U ? taskList.size() : bufSize - 1U;
  std::memcpy(pcWriteBuffer, taskList.data(), n);
  pcWriteBuffer[n] = '\0';
}

void *pvPortMalloc(size_t xWantedSize)
{
  // Noted before the failure switch, so refused requests appear in mallocSizes too.
  mallocSizes.push_back(xWantedSize);
  if (mallocFails) {
    return nullptr;
  }
  void *block = std::malloc(xWantedSize);
  blocks[block] = xWantedSize;
  freeHeap -= xWantedSize;
  outstandingBlocks++;
  return block;
}

void vPortFree(void *pv)
{
  const auto block = blocks.find(pv);
  if (block == blocks.end()) {
    std::abort(); /* freeing what was never handed out */
  }
  freeHeap += block->second;
  outstandingBlocks--;
  std::free(pv);
  blocks.erase(block);
}

size_t xPortGetFreeHeapSize(void)
{
  return freeHeap;
}

} /* extern "C" */
