/* A firmware of a few variables for the power tests, linked as the board's image: initialised,
 * zeroed, a table, a function's static and a pointer to one of them. */
#include "power_firmware.h"

namespace {

int initialised = 42;
unsigned zeroed = 0U;
char table[40] = "load-time text";
int *pointer = &initialised;

} // namespace

FirmwareState ReadFirmware()
{
  static unsigned boots = 0U;
  ++boots;
  FirmwareState state{initialised, zeroed, table[0], pointer == &initialised, boots};
  return state;
}

void ScribbleOverFirmware()
{
  initialised = -1;
  zeroed = 0xDEADU;
  for (char &c : table) {
    c = 'x';
  }
  pointer = nullptr;
}
