/* Stand-ins for the three LED command groups: each records what it was offered, prints
 * "<name>:<cmd>\r\n" on stdOut and answers as configured. */
#ifndef TEST_SUPPORT_FAKE_LED_PARSERS_H_
#define TEST_SUPPORT_FAKE_LED_PARSERS_H_

#include <ostream>
#include <string>
#include <vector>

#include "PE_Types.h"

namespace fake_led_parsers {

struct Offer {
  std::string group; /* "LEDR", "LEDG" or "LEDB" */
  std::string cmd;
  bool handledOnEntry;
  bool operator==(const Offer &other) const
  {
    return group == other.group && cmd == other.cmd && handledOnEntry == other.handledOnEntry;
  }
};

struct Answer {
  bool handles;
  byte result;
};

void PrintTo(const Offer &offer, std::ostream *os);

extern std::vector<Offer> offers;
extern Answer answers[3]; /* LEDR, LEDG, LEDB */

void Reset();

} /* namespace fake_led_parsers */

#endif /* TEST_SUPPORT_FAKE_LED_PARSERS_H_ */
