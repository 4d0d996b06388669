/* The RTOS tick on the core's SysTick timer, clocked by the processor clock of the board. */
#include "RTOSTICKLDD1.h"

#include "ArmCore.h"
#include "Board.h"
#include "CoreRegs.h"
#include "FreeRTOS.h"
#include "PE_LDD.h"
#include "PortVectors.h"

namespace {

/* The driver's record: what its event hands back. */
struct TickRecord {
  LDD_TUserData *userData;
};

/* The board's counts per tick, which Generated_Code/BoardContract.h checks against its core clock. */
static_assert(BOARD_TICK_COUNTS - 1U <= armv6m::systick::RVR_MAX, "the tick period fits SysTick's 24 bits");

/* The record's user data, kept beside it for the interrupt: one load instead of three. */
LDD_TUserData *tickUserData;

} // namespace

LDD_TDeviceData *RTOSTICKLDD1_Init(LDD_TUserData *UserDataPtr)
{
  auto *const record = static_cast<TickRecord *>(pvPortMalloc(sizeof(TickRecord)));
  record->userData = UserDataPtr;
  tickUserData = UserDataPtr;
  PE_LDD_DeviceDataList[PE_LDD_COMPONENT_RTOSTICKLDD1_ID] = record;

  using namespace armv6m;
  SYST->CSR.write(0U);
  /* The counter counts reload down to 0: reload + 1 clocks a period. */
  SYST->RVR.write(BOARD_TICK_COUNTS - 1U);
  SYST->CVR.write(0U); /* any write clears the count */
  SYST->CSR.write(systick::CSR_CLKSOURCE | systick::CSR_TICKINT);
  return record;
}

LDD_TError RTOSTICKLDD1_Enable(LDD_TDeviceData *DeviceDataPtr)
{
  (void)DeviceDataPtr;
  using namespace armv6m;
  SYST->CVR.write(0U); /* a whole first period */
  SYST->CSR.modify(systick::CSR_ENABLE, systick::CSR_ENABLE);
  return ERR_OK;
}

void RTOSTICKLDD1_Interrupt(void)
{
  armv6m::TailCall(RTOSTICKLDD1_OnCounterRestart, tickUserData);
}
