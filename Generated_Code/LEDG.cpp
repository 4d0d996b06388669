/* The RGB LED's green: the LED component bound to LEDG_currPWM and PwmLdd2. */
#include "LEDG.h"

uint16_t LEDG_currPWM;

static const LED_Instance led = {"LEDG", &LEDG_currPWM, PwmLdd2_SetRatio16, PE_LDD_COMPONENT_PwmLdd2_ID};

void LEDG_SetRatio16(word ratio)
{
  LED_SetRatio16(led, ratio);
}

byte LEDG_ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  return LED_ParseCommand(led, cmd, handled, io);
}
