/*
 * Replaces the three LED command parsers. Each hands its index in answers (0 LEDR, 1 LEDG, 2 LEDB)
 * to Offered, which records the offer, echoes it to the shell's output and returns the result the
 * test chose.
 */
#include "FakeLedParsers.h"

#include <ostream>

#include "LEDB.h"
#include "LEDG.h"
#include "LEDR.h"

namespace fake_led_parsers {

std::vector<Offer> offers;
Answer answers[3];

void Reset()
{
  offers.clear();
  for (Answer &a : answers) {
    a = {false, ERR_OK};
  }
}

void PrintTo(const Offer &offer, std::ostream *os)
{
  *os << "{" << offer.group << " \"" << offer.cmd << "\" handled " << offer.handledOnEntry << "}";
}

namespace {

byte Offered(int index, const char *group, const unsigned char *cmd, bool *handled,
             FSSH1_ConstStdIOTypePtr io)
{
  const std::string text = reinterpret_cast<const char *>(cmd);
  // Stores handled before it can change below, so the record shows what the caller passed in.
  offers.push_back({group, text, *handled});
  for (char ch : std::string(group) + ":" + text + "\r\n") {
    io->stdOut(static_cast<byte>(ch));
  }
  // handled is only ever raised; a TRUE that came in stays when this answer does not handle the
  // command.
  if (answers[index].handles) {
    *handled = TRUE;
  }
  return answers[index].result;
}

} /* namespace */

} /* namespace fake_led_parsers */

byte LEDR_ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  return fake_led_parsers::Offered(0, "LEDR", cmd, handled, io);
}

byte LEDG_ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  return fake_led_parsers::Offered(1, "LEDG", cmd, handled, io);
}

byte LEDB_ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  return fake_led_parsers::Offered(2, "LEDB", cmd, handled, io);
}
