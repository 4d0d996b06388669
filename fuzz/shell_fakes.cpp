#include "shell_fakes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AS1.h"
#include "Cpu.h"
#include "FSSH1.h"
#include "FreeRTOS.h"
#include "PE_LDD.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"
#include "task.h"

namespace fakes {

long pwmRatio[3] = {-1, -1, -1};
size_t serialBytesSent = 0;
const char kTaskList[] = "\r\nShell\t\tR\t1\t380\t0\r\nIDLE\t\tR\t0\t276\t2\r\nTask1\t\tB\t0\t270\t1\r\n";
const size_t kFreeHeap = 1400;

void StartShell()
{
  PE_low_level_init();
  FSSH1_Init();
}

} // namespace fakes

namespace {

uint8_t fakeRecord[PE_LDD_COMPONENT_COUNT]; // each driver's record: only its address matters
bool interruptsMasked = false;

LDD_TDeviceData *Register(unsigned index)
{
  PE_LDD_DeviceDataList[index] = &fakeRecord[index];
  return PE_LDD_DeviceDataList[index];
}

LDD_TError SetRatio(unsigned channel, unsigned index, LDD_TDeviceData *dev, word ratio)
{
  if (dev != &fakeRecord[index]) {
    std::fprintf(stderr, "PwmLdd%u_SetRatio16 given another driver's record\n", channel + 1U);
    std::abort();
  }
  fakes::pwmRatio[channel] = ratio;
  return ERR_OK;
}

} // namespace

// CPU layer: the interrupt mask is a flag; nothing interrupts the shell in-process.
uint8_t Cpu_MaskInterrupts(void)
{
  const uint8_t previous = interruptsMasked ? 1U : 0U;
  interruptsMasked = true;
  return previous;
}
void Cpu_RestoreInterrupts(uint8_t mask) { interruptsMasked = mask != 0U; }
void Cpu_BusyWait(void) {}
void Cpu_ChipSettings(void) {}

// UART driver: a reception is always accepted (no byte ever arrives through it), a send completes
// at once. The shell under test has its own stdio record, so every send here is counted.
LDD_TDeviceData *AS1_Init(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  return Register(PE_LDD_COMPONENT_AS1_ID);
}
LDD_TError AS1_ReceiveBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  (void)DeviceDataPtr;
  (void)BufferPtr;
  return Size == 0U ? ERR_PARAM_SIZE : ERR_OK;
}
LDD_TError AS1_SendBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  (void)DeviceDataPtr;
  (void)BufferPtr;
  if (Size == 0U) {
    return ERR_PARAM_SIZE;
  }
  fakes::serialBytesSent += Size;
  AS1_OnBlockSent(nullptr);
  return ERR_OK;
}

// PWM drivers.
LDD_TDeviceData *PwmLdd1_Init(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  return Register(PE_LDD_COMPONENT_PwmLdd1_ID);
}
LDD_TDeviceData *PwmLdd2_Init(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  return Register(PE_LDD_COMPONENT_PwmLdd2_ID);
}
LDD_TDeviceData *PwmLdd3_Init(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  return Register(PE_LDD_COMPONENT_PwmLdd3_ID);
}
LDD_TError PwmLdd1_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return SetRatio(0U, PE_LDD_COMPONENT_PwmLdd1_ID, DeviceDataPtr, Ratio);
}
LDD_TError PwmLdd2_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return SetRatio(1U, PE_LDD_COMPONENT_PwmLdd2_ID, DeviceDataPtr, Ratio);
}
LDD_TError PwmLdd3_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return SetRatio(2U, PE_LDD_COMPONENT_PwmLdd3_ID, DeviceDataPtr, Ratio);
}

// The kernel calls of the shell task and its status report: three tasks, a fixed free heap, and
// the task list's text cut to the buffer like the kernel's.
extern "C" {
unsigned portBASE_TYPE uxTaskGetNumberOfTasks(void) { return 3U; }
size_t xPortGetFreeHeapSize(void) { return fakes::kFreeHeap; }
void *pvPortMalloc(size_t xWantedSize) { return std::malloc(xWantedSize); }
void vPortFree(void *pv) { std::free(pv); }
void vTaskList(signed char *pcWriteBuffer, size_t bufSize)
{
  const size_t n = std::min(std::strlen(fakes::kTaskList), bufSize - 1U);
  std::memcpy(pcWriteBuffer, fakes::kTaskList, n);
  pcWriteBuffer[n] = '\0';
}
void vTaskDelay(portTickType xTicksToDelay) { (void)xTicksToDelay; }
signed portBASE_TYPE xTaskCreate(pdTASK_CODE pvTaskCode, const signed char *pcName, unsigned short usStackDepth,
                                 void *pvParameters, unsigned portBASE_TYPE uxPriority, xTaskHandle *pxCreatedTask)
{
  (void)pvTaskCode;
  (void)pcName;
  (void)usStackDepth;
  (void)pvParameters;
  (void)uxPriority;
  (void)pxCreatedTask;
  return pdPASS;
}
} // extern "C"

void FRTOS1_Halt(void)
{
  std::fprintf(stderr, "the firmware stopped (FRTOS1_Halt)\n");
  std::abort();
}
