/* Software date and time: the time of day in hundredths of a second and the calendar date, advanced
 * by the RTOS tick. Leap years follow the Gregorian rule (2000 is one, 2100 is not). Nothing survives
 * a reset. */
#ifndef TMDT1_H_
#define TMDT1_H_

#include "FreeRTOS.h"
#include "PE_Error.h"
#include "PE_Types.h"

typedef struct {
  byte Hour;   /* 0 to 23 */
  byte Min;    /* 0 to 59 */
  byte Sec;    /* 0 to 59 */
  byte Sec100; /* hundredths, 0 to 99 */
} TIMEREC;

typedef struct {
  word Year;  /* the full year, such as 2012 */
  byte Month; /* 1 to 12 */
  byte Day;   /* 1 to 31 */
} DATEREC;

#define TmDt1_TICK_TIME_MS 10U                         /* tick period the clock assumes */
#define TmDt1_TICKS_PER_S (1000U / TmDt1_TICK_TIME_MS) /* 100 */
/* TmDt1_AddTick runs once per kernel tick (the tick hook): the clock keeps time only at that period. */
static_assert(TmDt1_TICK_TIME_MS == portTICK_RATE_MS, "the clock advances by one kernel tick");

/* Sets the start-up date and time, 22.07.2012 17:51:31,00. Before the first tick. */
void TmDt1_Init(void);
/* Advances the clock by one tick, and the date at midnight (past 2099 too). Tick interrupt only;
 * takes no lock. */
void TmDt1_AddTick(void);
/* ERR_OK, or ERR_RANGE with nothing changed. Task. */
[[nodiscard]] byte TmDt1_SetTime(byte Hour, byte Min, byte Sec, byte Sec100);
/* Always ERR_OK. Task. */
[[nodiscard]] byte TmDt1_GetTime(TIMEREC *Time);
/* ERR_OK, or ERR_RANGE (years 1998 to 2099, day within its month) with nothing changed. Task. */
[[nodiscard]] byte TmDt1_SetDate(word Year, byte Month, byte Day);
/* Always ERR_OK. Task. */
[[nodiscard]] byte TmDt1_GetDate(DATEREC *Date);

#endif /* TMDT1_H_ */
