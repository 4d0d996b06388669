/*
 * Holds one date and one time, which the setters overwrite and the getters copy out. A failure
 * switch makes its getter return ERR_FAILED and leave the caller's record untouched. The setters
 * ignore the switches, check no range, and log each call as text in sets, in call order.
 */
#include "FakeClock.h"

namespace fake_clock {

DATEREC date;
TIMEREC time;
bool dateFails;
bool timeFails;
std::vector<std::string> sets;

void Reset()
{
  date = {2012U, 7U, 22U};
  time = {17U, 51U, 31U, 0U};
  dateFails = false;
  timeFails = false;
  sets.clear();
}

} /* namespace fake_clock */

using namespace fake_clock;

byte TmDt1_SetTime(byte Hour, byte Min, byte Sec, byte Sec100)
{
  sets.push_back("time " + std::to_string(Hour) + ":" + std::to_string(Min) + ":" + std::to_string(Sec) +
                 "," + std::to_string(Sec100));
  time = {Hour, Min, Sec, Sec100};
  return ERR_OK;
}

byte TmDt1_GetTime(TIMEREC *Time)
{
  if (timeFails) {
    return ERR_FAILED;
  }
  *Time = time;
  return ERR_OK;
}

byte TmDt1_SetDate(word Year, byte Month, byte Day)
{
  sets.push_back("date " + std::to_string(Year) + "-" + std::to_string(Month) + "-" + std::to_string(Day));
  date = {Year, Month, Day};
  return ERR_OK;
}

byte TmDt1_GetDate(DATEREC *Date)
{
  if (dateFails) {
    return ERR_FAILED;
  }
  *Date = date;
  return ERR_OK;
}
