/* Software date and time, advanced by the RTOS tick interrupt and read and set by the shell task. */
#include "TmDt1.h"

#include "Cpu.h"
#include "UTIL1.h"

namespace {

constexpr dword HTHS_PER_MIN = 60U * TmDt1_TICKS_PER_S;
constexpr dword HTHS_PER_HOUR = 60U * HTHS_PER_MIN;
constexpr dword HTHS_PER_DAY = 24U * HTHS_PER_HOUR;

/* One tick is one hundredth of a second, so the tick period and the clock's unit must agree. */
static_assert(TmDt1_TICK_TIME_MS * TmDt1_TICKS_PER_S == 1000U, "the tick period must divide a second");
static_assert(TmDt1_TICKS_PER_S == 100U, "the time of day counts hundredths of a second");
static_assert(HTHS_PER_DAY == 8640000U, "hundredths of a second per day");

constexpr word YEAR_MIN = 1998U;
constexpr word YEAR_MAX = 2099U;

/* Days per month in an ordinary year, indexed by month - 1; a leap year's February has one more. */
constexpr byte ULY[12] = {31U, 28U, 31U, 30U, 31U, 30U, 31U, 31U, 30U, 31U, 30U, 31U};

/* Shared with the tick interrupt: the task touches them only inside the critical section. */
dword TotalHthH; /* hundredths of a second since midnight, 0 to HTHS_PER_DAY - 1 */
byte CntDay;     /* 1 to 31 */
byte CntMonth;   /* 1 to 12 */
word CntYear;

/* the Gregorian rule, so that the running clock takes 2100 as an ordinary year */
/* A year divisible by 4 is divisible by 100 exactly when by 25, and then by 400 exactly when by 16:
 * one division, and only in one year of four. */
constexpr bool IsLeapYear(word year)
{
  return (year & 3U) == 0U && (year % 25U != 0U || (year & 15U) == 0U);
}

/* n / 60 for n below 86400 (a second or a minute of the day): (n / 4) / 15, the division by 15 as a
 * multiplication by 2^18 / 15 rounded up, exact for n / 4 below 21600 and within 32 bits. */
constexpr dword DivBy60(dword n)
{
  return ((n >> 2U) * 17477U) >> 18U;
}
constexpr bool DivBy60IsExact()
{
  for (dword n = 0U; n < HTHS_PER_DAY / TmDt1_TICKS_PER_S; ++n) {
    if (DivBy60(n) != n / 60U) {
      return false;
    }
  }
  return true;
}
static_assert(DivBy60IsExact(), "the division by 60 holds for every second of the day");

/* month is 1 to 12 */
byte DaysInMonth(word year, byte month)
{
  return static_cast<byte>(ULY[month - 1U] + (month == 2U && IsLeapYear(year) ? 1U : 0U));
}

} // namespace

void TmDt1_Init(void)
{
  (void)TmDt1_SetTime(17U, 51U, 31U, 0U);
  (void)TmDt1_SetDate(2012U, 7U, 22U);
}

namespace {

/* A day has passed: the next date. Out of line, so the tick's usual path saves no registers. */
__attribute__((noinline)) void NextDay()
{
  TotalHthH -= HTHS_PER_DAY;
  ++CntDay;
  if (CntDay > DaysInMonth(CntYear, CntMonth)) {
    CntDay = 1U;
    ++CntMonth;
    if (CntMonth > 12U) {
      CntMonth = 1U;
      ++CntYear; /* past 2099 too: the year limit binds only TmDt1_SetDate */
    }
  }
}

} // namespace

void TmDt1_AddTick(void)
{
  ++TotalHthH;
  if (TotalHthH >= HTHS_PER_DAY) {
    NextDay();
  }
}

byte TmDt1_SetTime(byte Hour, byte Min, byte Sec, byte Sec100)
{
  if (Sec100 > 99U || Sec > 59U || Min > 59U || Hour > 23U) {
    return ERR_RANGE;
  }
  /* Hour * HTHS_PER_HOUR + Min * HTHS_PER_MIN + Sec * TmDt1_TICKS_PER_S + Sec100, with factors that
   * fit in an instruction */
  const dword total = ((Hour * 60U + Min) * 60U + Sec) * TmDt1_TICKS_PER_S + Sec100;
  EnterCritical();
  TotalHthH = total;
  ExitCritical();
  return ERR_OK;
}

byte TmDt1_GetTime(TIMEREC *Time)
{
  EnterCritical();
  const dword t = TotalHthH;
  ExitCritical();
  /* The arithmetic runs with interrupts enabled; only the copy needs the lock. No library division:
   * t / 100 is two divisions by ten, and the divisions by 60 are multiplications by a reciprocal,
   * exact for every second of the day (t is under HTHS_PER_DAY). */
  const dword secondOfDay = UTIL1_Div10(UTIL1_Div10(t));
  const dword minuteOfDay = DivBy60(secondOfDay);
  const dword hour = DivBy60(minuteOfDay);
  Time->Sec100 = static_cast<byte>(t - secondOfDay * 100U);
  Time->Sec = static_cast<byte>(secondOfDay - minuteOfDay * 60U);
  Time->Min = static_cast<byte>(minuteOfDay - hour * 60U);
  Time->Hour = static_cast<byte>(hour);
  return ERR_OK;
}

byte TmDt1_SetDate(word Year, byte Month, byte Day)
{
  if (Month > 12U || Year < YEAR_MIN || Year > YEAR_MAX || Month == 0U || Day == 0U ||
      Day > DaysInMonth(Year, Month)) {
    return ERR_RANGE;
  }
  EnterCritical();
  CntMonth = Month;
  CntDay = Day;
  CntYear = Year;
  ExitCritical();
  return ERR_OK;
}

byte TmDt1_GetDate(DATEREC *Date)
{
  EnterCritical();
  Date->Year = CntYear;
  Date->Month = CntMonth;
  Date->Day = CntDay;
  ExitCritical();
  return ERR_OK;
}
