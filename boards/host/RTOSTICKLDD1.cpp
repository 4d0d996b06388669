/* The RTOS tick timer of the simulated board: SysTick on the core clock, a period of
 * BOARD_TICK_COUNTS cycles, raising the SysTick exception at each restart of its count. */
#include "RTOSTICKLDD1.h"

#include "Board.h"
#include "FreeRTOS.h"
#include "PE_LDD.h"
#include "sim/machine.h"
#include "task.h"

namespace {

static_assert(BOARD_TICK_COUNTS * configTICK_RATE_HZ == sim::CORE_HZ, "SysTick counts the core clock");

struct DeviceData {
  LDD_TUserData *userData;
};

DeviceData *device = nullptr;

void SysTick_Handler()
{
  RTOSTICKLDD1_OnCounterRestart(device->userData);
}

} // namespace

LDD_TDeviceData *RTOSTICKLDD1_Init(LDD_TUserData *UserDataPtr)
{
  auto *const record = static_cast<DeviceData *>(pvPortMalloc(sizeof(DeviceData)));
  record->userData = UserDataPtr;
  PE_LDD_DeviceDataList[PE_LDD_COMPONENT_RTOSTICKLDD1_ID] = record;
  device = record;
  sim::Machine &machine = sim::TheMachine();
  machine.Install(sim::Exception::SysTick, SysTick_Handler);
  machine.SysTickTimer().Stop();
  return record;
}

LDD_TError RTOSTICKLDD1_Enable(LDD_TDeviceData *DeviceDataPtr)
{
  (void)DeviceDataPtr;
  sim::TheMachine().SysTickTimer().Start(BOARD_TICK_COUNTS);
  return ERR_OK;
}
