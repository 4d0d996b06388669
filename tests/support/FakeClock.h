/* Stand-in for the software clock TmDt1 whose reads can be made to fail, for the shell's texts about
 * a clock it cannot read (the real clock always can). */
#ifndef TEST_SUPPORT_FAKE_CLOCK_H_
#define TEST_SUPPORT_FAKE_CLOCK_H_

#include <string>
#include <vector>

#include "TmDt1.h"

namespace fake_clock {

extern DATEREC date;
extern TIMEREC time;
extern bool dateFails;                /* TmDt1_GetDate returns ERR_FAILED */
extern bool timeFails;                /* TmDt1_GetTime returns ERR_FAILED */
extern std::vector<std::string> sets; /* "date 2013-3-5", "time 9:7:2,40" */

void Reset();

} /* namespace fake_clock */

#endif /* TEST_SUPPORT_FAKE_CLOCK_H_ */
