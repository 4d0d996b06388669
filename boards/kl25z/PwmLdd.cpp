/* The three PWM channels of the RGB LED, one driver bound to each channel by a table: PwmLdd1 and
 * PwmLdd2 on timer unit TU1 (TPM2), PwmLdd3 on TU3 (TPM0). Edge-aligned, low-true: the pin is low,
 * and the LED lit, from the period start until the counter reaches the compare value. */
#include "Board.h"
#include "DeviceRecord.h"
#include "KL25Z_Clock.h"
#include "KL25Z_Regs.h"
#include "PE_LDD.h"
#include "PwmCompare.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"

namespace {

using namespace kl25z;

constexpr unsigned PRESCALER_SHIFT = 1U; /* 48 MHz / 2 = 24 MHz counter clock */
static_assert((clock::PERIPHERAL_HZ >> PRESCALER_SHIFT) / board::PWM_PERIOD_TICKS == 500UL, "a 2 ms period");

struct TimerUnit {
  uint8_t lddIndex;
  Tpm *const *tpm;
  uint32_t clockGate; /* in SIM_SCGC6 */
};

struct Channel {
  uint8_t lddIndex;
  const TimerUnit *unit;
  uint8_t channel;
  Port *const *port;
  uint32_t portGate; /* in SIM_SCGC5 */
  uint8_t pin;
  uint8_t mux;
};

constexpr TimerUnit TU1{PE_LDD_COMPONENT_TU1_ID, &TPM2, sim::SCGC6_TPM2};
constexpr TimerUnit TU3{PE_LDD_COMPONENT_TU3_ID, &TPM0, sim::SCGC6_TPM0};

/* red, green, blue: the pins and their mux settings are the board's (Board.h). */
constexpr Channel PWM_LDD1{
    PE_LDD_COMPONENT_PwmLdd1_ID, &TU1, 0U, &PORTB, sim::SCGC5_PORTB, BOARD_LED_RED_PIN, BOARD_LED_RED_MUX};
constexpr Channel PWM_LDD2{
    PE_LDD_COMPONENT_PwmLdd2_ID, &TU1, 1U, &PORTB, sim::SCGC5_PORTB, BOARD_LED_GREEN_PIN,
    BOARD_LED_GREEN_MUX};
constexpr Channel PWM_LDD3{
    PE_LDD_COMPONENT_PwmLdd3_ID, &TU3, 1U, &PORTD, sim::SCGC5_PORTD, BOARD_LED_BLUE_PIN, BOARD_LED_BLUE_MUX};

/* The records: a unit's holds its timer, a channel's links to its unit's record. */
struct UnitRecord {
  Tpm *tpm;
};

struct ChannelRecord {
  UnitRecord *unit;
  uint8_t channel;
};

/* Starts the unit's counter, once for all its channels. */
UnitRecord *InitUnit(const TimerUnit &unit)
{
  return board::SharedRecord(unit.lddIndex, UnitRecord{*unit.tpm}, [&unit](UnitRecord &rec) {
    SIM->SCGC6.modify(unit.clockGate, unit.clockGate);
    Tpm &tpm = *rec.tpm;
    tpm.SC.write(0U); /* stopped, so that MOD takes its value at once */
    tpm.CNT.write(0U);
    tpm.MOD.write(board::PWM_PERIOD_TICKS - 1U);
    tpm.SC.write(tpm::SC_CMOD::val(1U) | tpm::SC_PS::val(PRESCALER_SHIFT)); /* up-counting: edge-aligned */
  });
}

/* The channel has no events: its user data is not kept. */
LDD_TDeviceData *InitChannel(const Channel &ch)
{
  ChannelRecord *const rec = board::NewRecord(ch.lddIndex, ChannelRecord{InitUnit(*ch.unit), ch.channel});
  Tpm::Channel &reg = rec->unit->tpm->C[rec->channel];
  reg.CnSC.write(tpm::CnSC_MSB | tpm::CnSC_ELSA);
  reg.CnV.write(board::PWM_INITIAL_COMPARE);
  SIM->SCGC5.modify(ch.portGate, ch.portGate);
  (**ch.port).PCR[ch.pin].modify(port::PCR_ISF | port::PCR_MUX::MASK, port::PCR_MUX::val(ch.mux));
  return rec;
}

/* One copy for the three channels, which each PwmLddN_SetRatio16 calls. */
__attribute__((noinline)) LDD_TError SetRatio16(LDD_TDeviceData *dev, word ratio)
{
  const ChannelRecord &rec = *static_cast<ChannelRecord *>(dev);
  /* Taken at the next period start, so a period is never cut short. */
  rec.unit->tpm->C[rec.channel].CnV.write(board::PwmCompareValue(ratio));
  return ERR_OK;
}

} // namespace

LDD_TDeviceData *PwmLdd1_Init(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  return InitChannel(PWM_LDD1);
}

LDD_TError PwmLdd1_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return SetRatio16(DeviceDataPtr, Ratio);
}

LDD_TDeviceData *PwmLdd2_Init(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  return InitChannel(PWM_LDD2);
}

LDD_TError PwmLdd2_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return SetRatio16(DeviceDataPtr, Ratio);
}

LDD_TDeviceData *PwmLdd3_Init(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  return InitChannel(PWM_LDD3);
}

LDD_TError PwmLdd3_SetRatio16(LDD_TDeviceData *DeviceDataPtr, word Ratio)
{
  return SetRatio16(DeviceDataPtr, Ratio);
}
