#include "TmDt1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Cpu.h"
#include "FakeCpu.h"

namespace {

std::string TimeNow()
{
  TIMEREC t{};
  EXPECT_EQ(TmDt1_GetTime(&t), ERR_OK);
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u,%02u", unsigned{t.Hour}, unsigned{t.Min}, unsigned{t.Sec},
                unsigned{t.Sec100});
  return text;
}

std::string DateNow()
{
  DATEREC d{};
  EXPECT_EQ(TmDt1_GetDate(&d), ERR_OK);
  char text[32];
  std::snprintf(text, sizeof text, "%02u.%02u.%04u", unsigned{d.Day}, unsigned{d.Month}, unsigned{d.Year});
  return text;
}

void Ticks(unsigned long n)
{
  for (unsigned long i = 0U; i < n; ++i) {
    TmDt1_AddTick();
  }
}

/* Moves to the next day at midnight, the time then 00:00:00,00. */
void NextDay()
{
  ASSERT_EQ(TmDt1_SetTime(23, 59, 59, 99), ERR_OK);
  TmDt1_AddTick();
}

constexpr unsigned long TICKS_PER_DAY = 24UL * 60UL * 60UL * 100UL;

class TmDt1Test : public ::testing::Test {
protected:
  void SetUp() override
  {
    fake_cpu::Reset();
    TmDt1_Init();
  }
  void TearDown() override
  {
    EXPECT_EQ(SR_lock, 0U);
    EXPECT_FALSE(fake_cpu::state.masked);
    fake_cpu::Reset();
  }
};

TEST_F(TmDt1Test, StartsAtTheDefault)
{
  EXPECT_EQ(TimeNow(), "17:51:31,00");
  EXPECT_EQ(DateNow(), "22.07.2012");
}

struct TickCase {
  byte hour, min, sec, sec100;
  unsigned long ticks;
  const char *time;
};

TEST_F(TmDt1Test, TicksAdvanceTheTime)
{
  const TickCase cases[] = {
      {0, 0, 0, 0, 1, "00:00:00,01"},
      {0, 0, 0, 0, 100, "00:00:01,00"}, /* 100 ticks are one second */
      {0, 0, 0, 0, 6000, "00:01:00,00"},
      {17, 51, 31, 0, 100, "17:51:32,00"},
      {12, 59, 59, 99, 1, "13:00:00,00"},
      {23, 59, 59, 98, 1, "23:59:59,99"}, /* the last hundredth of the day */
      {10, 0, 0, 0, 360000, "11:00:00,00"},
  };
  for (const TickCase &c : cases) {
    SCOPED_TRACE(c.time);
    ASSERT_EQ(TmDt1_SetDate(2013, 5, 10), ERR_OK);
    ASSERT_EQ(TmDt1_SetTime(c.hour, c.min, c.sec, c.sec100), ERR_OK);
    Ticks(c.ticks);
    EXPECT_EQ(TimeNow(), c.time);
    EXPECT_EQ(DateNow(), "10.05.2013");
  }
}

TEST_F(TmDt1Test, ADayOfTicksIsOneDay)
{
  const unsigned masksBefore = fake_cpu::state.maskCalls;
  Ticks(TICKS_PER_DAY - 1U);
  EXPECT_EQ(TimeNow(), "17:51:30,99");
  EXPECT_EQ(DateNow(), "23.07.2012");
  TmDt1_AddTick();
  EXPECT_EQ(TimeNow(), "17:51:31,00");
  /* the tick runs in the interrupt and takes no lock; only the two reads above did */
  EXPECT_EQ(fake_cpu::state.maskCalls, masksBefore + 3U);
}

TEST_F(TmDt1Test, GetTimeReadsBackEveryTimeOfTheDay)
{
  /* Every second of the day, at its first, a middle and its last hundredth: the conversion of the
   * day's hundredths into fields is right at every carry. */
  for (byte hour = 0U; hour < 24U; ++hour) {
    for (byte min = 0U; min < 60U; ++min) {
      for (byte sec = 0U; sec < 60U; ++sec) {
        for (const byte sec100 : {byte{0U}, byte{50U}, byte{99U}}) {
          ASSERT_EQ(TmDt1_SetTime(hour, min, sec, sec100), ERR_OK);
          TIMEREC t{};
          ASSERT_EQ(TmDt1_GetTime(&t), ERR_OK);
          ASSERT_TRUE(t.Hour == hour && t.Min == min && t.Sec == sec && t.Sec100 == sec100)
              << unsigned{hour} << ":" << unsigned{min} << ":" << unsigned{sec} << "," << unsigned{sec100}
              << " read as " << unsigned{t.Hour} << ":" << unsigned{t.Min} << ":" << unsigned{t.Sec} << ","
              << unsigned{t.Sec100};
        }
      }
    }
  }
}

struct NextDayCase {
  word year;
  byte month, day;
  const char *next;
};

TEST_F(TmDt1Test, DateRollsOverAtMidnight)
{
  const NextDayCase cases[] = {
      {2013, 2, 28, "01.03.2013"},  {2012, 2, 28, "29.02.2012"}, {2012, 2, 29, "01.03.2012"},
      {2000, 2, 28, "29.02.2000"},  {2013, 4, 30, "01.05.2013"}, {2013, 1, 31, "01.02.2013"},
      {2013, 7, 31, "01.08.2013"},  {2013, 5, 15, "16.05.2013"}, {2012, 12, 31, "01.01.2013"},
      {2099, 12, 31, "01.01.2100"}, /* the running clock passes the year limit of the set */
  };
  for (const NextDayCase &c : cases) {
    SCOPED_TRACE(c.next);
    ASSERT_EQ(TmDt1_SetDate(c.year, c.month, c.day), ERR_OK);
    NextDay();
    EXPECT_EQ(DateNow(), c.next);
    EXPECT_EQ(TimeNow(), "00:00:00,00");
  }
}

struct YearCase {
  word year;
  byte monthDays[12];
};

/* Walks a whole year day by day and records how long each month ran. */
TEST_F(TmDt1Test, MonthLengthsOverAYear)
{
  const YearCase cases[] = {
      {2013, {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
      {2012, {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}},
      {2000, {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}}, /* divisible by 400 */
      {2100, {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}}, /* divisible by 100: not a leap year */
  };
  for (const YearCase &c : cases) {
    SCOPED_TRACE(c.year);
    if (c.year <= 2099U) {
      ASSERT_EQ(TmDt1_SetDate(c.year, 1, 1), ERR_OK);
    } else { /* beyond what the set accepts: reached by running */
      ASSERT_EQ(TmDt1_SetDate(c.year - 1U, 12, 31), ERR_OK);
      NextDay();
    }
    ASSERT_EQ(DateNow(), "01.01." + std::to_string(c.year));
    byte lastDay[12] = {};
    DATEREC d{};
    (void)TmDt1_GetDate(&d);
    while (d.Year == c.year) {
      ASSERT_GE(d.Month, 1U);
      ASSERT_LE(d.Month, 12U);
      ASSERT_EQ(d.Day, lastDay[d.Month - 1U] + 1U) << "month " << unsigned{d.Month};
      lastDay[d.Month - 1U] = d.Day;
      NextDay();
      (void)TmDt1_GetDate(&d);
    }
    EXPECT_EQ(DateNow(), "01.01." + std::to_string(c.year + 1U));
    for (unsigned m = 0U; m < 12U; ++m) {
      EXPECT_EQ(lastDay[m], c.monthDays[m]) << "month " << m + 1U;
    }
  }
}

struct SetTimeCase {
  byte hour, min, sec, sec100;
  byte res;
  const char *time; /* the time read back */
};

TEST_F(TmDt1Test, SetTimeRange)
{
  const SetTimeCase cases[] = {
      {0, 0, 0, 0, ERR_OK, "00:00:00,00"},      {23, 59, 59, 99, ERR_OK, "23:59:59,99"},
      {9, 8, 7, 6, ERR_OK, "09:08:07,06"},      {24, 0, 0, 0, ERR_RANGE, "11:22:33,44"},
      {0, 60, 0, 0, ERR_RANGE, "11:22:33,44"},  {0, 0, 60, 0, ERR_RANGE, "11:22:33,44"},
      {0, 0, 0, 100, ERR_RANGE, "11:22:33,44"}, {255, 255, 255, 255, ERR_RANGE, "11:22:33,44"},
  };
  for (const SetTimeCase &c : cases) {
    SCOPED_TRACE(c.time);
    ASSERT_EQ(TmDt1_SetTime(11, 22, 33, 44), ERR_OK);
    EXPECT_EQ(TmDt1_SetTime(c.hour, c.min, c.sec, c.sec100), c.res);
    EXPECT_EQ(TimeNow(), c.time);
    EXPECT_EQ(DateNow(), "22.07.2012"); /* the date is not touched */
  }
}

struct SetDateCase {
  word year;
  byte month, day;
  byte res;
};

TEST_F(TmDt1Test, SetDateRange)
{
  const SetDateCase cases[] = {
      {2012, 2, 29, ERR_OK},     {2000, 2, 29, ERR_OK},    {1998, 1, 1, ERR_OK},
      {2099, 12, 31, ERR_OK},    {2013, 4, 30, ERR_OK},    {2013, 2, 28, ERR_OK},
      {2013, 2, 29, ERR_RANGE},  {2013, 4, 31, ERR_RANGE}, {2013, 6, 31, ERR_RANGE},
      {1997, 12, 31, ERR_RANGE}, {2100, 1, 1, ERR_RANGE},  {2012, 0, 1, ERR_RANGE},
      {2012, 13, 1, ERR_RANGE},  {2012, 1, 0, ERR_RANGE},  {2012, 1, 32, ERR_RANGE},
      {2012, 255, 1, ERR_RANGE}, {0, 1, 1, ERR_RANGE},     {65535, 1, 1, ERR_RANGE},
  };
  for (const SetDateCase &c : cases) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%02u.%02u.%04u", unsigned{c.day}, unsigned{c.month},
                  unsigned{c.year});
    SCOPED_TRACE(expected);
    ASSERT_EQ(TmDt1_SetDate(2011, 11, 11), ERR_OK);
    ASSERT_EQ(TmDt1_SetTime(1, 2, 3, 4), ERR_OK);
    EXPECT_EQ(TmDt1_SetDate(c.year, c.month, c.day), c.res);
    EXPECT_EQ(DateNow(), c.res == ERR_OK ? expected : "11.11.2011");
    EXPECT_EQ(TimeNow(), "01:02:03,04"); /* the time is not touched */
  }
}

/* The tick as the interrupt of the fake CPU: it is taken just before each mask and just after each
 * unmask, so an access outside the critical section sees a different count of ticks. */
class TmDt1LockTest : public TmDt1Test {
protected:
  void TickInterrupts() { fake_cpu::SetInterrupt(TmDt1_AddTick); }
  void NoInterrupts() { fake_cpu::SetInterrupt(nullptr); }
};

TEST_F(TmDt1LockTest, GetTimeCopiesInsideTheCriticalSection)
{
  ASSERT_EQ(TmDt1_SetTime(10, 0, 0, 0), ERR_OK);
  TickInterrupts();
  const std::string read = TimeNow();
  NoInterrupts();
  EXPECT_EQ(read, "10:00:00,01"); /* the tick before the mask counts, the one after does not */
  EXPECT_EQ(TimeNow(), "10:00:00,02");
}

TEST_F(TmDt1LockTest, SetTimeStoresInsideTheCriticalSection)
{
  TickInterrupts();
  ASSERT_EQ(TmDt1_SetTime(10, 0, 0, 0), ERR_OK);
  NoInterrupts();
  EXPECT_EQ(TimeNow(), "10:00:00,01"); /* only the tick after the unmask follows the store */
}

TEST_F(TmDt1LockTest, GetDateCopiesInsideTheCriticalSection)
{
  ASSERT_EQ(TmDt1_SetDate(2012, 12, 31), ERR_OK);
  ASSERT_EQ(TmDt1_SetTime(23, 59, 59, 99), ERR_OK);
  TickInterrupts();
  const std::string read = DateNow();
  NoInterrupts();
  EXPECT_EQ(read, "01.01.2013");
}

TEST_F(TmDt1LockTest, SetDateStoresInsideTheCriticalSection)
{
  ASSERT_EQ(TmDt1_SetDate(2013, 5, 10), ERR_OK);
  ASSERT_EQ(TmDt1_SetTime(23, 59, 59, 99), ERR_OK);
  TickInterrupts();
  ASSERT_EQ(TmDt1_SetDate(2013, 3, 31), ERR_OK);
  NoInterrupts();
  EXPECT_EQ(DateNow(), "31.03.2013"); /* the midnight tick came before the store */
  EXPECT_EQ(TimeNow(), "00:00:00,01");
}

} // namespace
