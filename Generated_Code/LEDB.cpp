/* The RGB LED's blue: the LED component bound to LEDB_currPWM and PwmLdd3. */
#include "LEDB.h"

uint16_t LEDB_currPWM;

static const LED_Instance led = {"LEDB", &LEDB_currPWM, PwmLdd3_SetRatio16, PE_LDD_COMPONENT_PwmLdd3_ID};

void LEDB_SetRatio16(word ratio)
{
  LED_SetRatio16(led, ratio);
}

byte LEDB_ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  return LED_ParseCommand(led, cmd, handled, io);
}
