/* Texts the shell prints, spelled out byte for byte, for the tests that compare whole outputs. */
#ifndef SHELL_TEST_EXPECTED_TEXTS_H_
#define SHELL_TEST_EXPECTED_TEXTS_H_

#include <string>

#include "Transcript.h"

namespace expected {

const std::string DASHES = "--------------------------------------------------------------";

/* The built-in group's help screen. */
const std::string SHELL_HELP =
    "--------------------------------------------------------------\r\n"
    "Corvane Board Shell\r\n"
    "--------------------------------------------------------------\r\n"
    "FSSH1                     ; Group of FSSH1 commands\r\n"
    "  help|status             ; Print help or status information\r\n"
    "  time [hh:mm:ss[,z]]     ; Set the current time. Prints the current time if no argument\r\n"
    "  date [dd.mm.yyyy]       ; Set the current date. Prints the current date if no argument\r\n";

const std::string PROMPT = "CMD> ";

/* An LED group's help lines; name is LEDR, LEDG or LEDB (all four characters long). */
inline std::string LedHelp(const std::string &name)
{
  return name + "                      ; Group of " + name +
         " commands\r\n"
         "  help|status             ; Print help or status information\r\n"
         "  on|off|neg              ; Turns it on, off or toggle it\r\n"
         "  duty <value>            ; Set duty value (unsigned, hex or % value)\r\n";
}

/* An LED group's status lines; on is "yes" or "no", hex the four digits. */
inline std::string LedStatus(const std::string &name, const std::string &on, const std::string &hex)
{
  return name +
         "         : \r\n"
         "  on         : " +
         on +
         "\r\n"
         "  pwm        : 0x" +
         hex + "\r\n";
}

/* The dispatcher's failure text for cmd. */
inline Transcript Failed(const std::string &cmd)
{
  return Err("*** Failed or unknown command: " + cmd +
             "\r\n*** Type help to get a list of available commands\r\n");
}

const std::string DUTY_ERROR = "*** invalid number format! Try e.g. 10, 0x10 or 10%\r\n";

} /* namespace expected */

#endif /* SHELL_TEST_EXPECTED_TEXTS_H_ */
