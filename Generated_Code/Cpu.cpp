/* Start-up: the chip's settings, then the components in their fixed order. */
#include "Cpu.h"

#include "BoardContract.h" /* every board's build checks its constants here */
#include "LEDB.h"
#include "LEDG.h"
#include "LEDR.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"
#include "RxBuf3.h"
#include "TMOUT1.h"
#include "TmDt1.h"

volatile uint8_t SR_lock;
volatile uint8_t SR_reg;

void PE_low_level_init(void)
{
  Cpu_ChipSettings();

  TmDt1_Init();
  RxBuf3_Init();
  /* Each PWM channel starts at half duty; its LED is switched off right after. The drivers keep
   * their records in PE_LDD_DeviceDataList; the results are not needed here. */
  (void)PwmLdd1_Init(nullptr);
  LEDR_Init();
  (void)PwmLdd2_Init(nullptr);
  LEDG_Init();
  (void)PwmLdd3_Init(nullptr);
  LEDB_Init();
  TMOUT1_Init();
}
