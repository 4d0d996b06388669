/* The RGB LED's red: the LED component bound to LEDR_currPWM and PwmLdd1. */
#include "LEDR.h"

uint16_t LEDR_currPWM;

static const LED_Instance led = {"LEDR", &LEDR_currPWM, PwmLdd1_SetRatio16, PE_LDD_COMPONENT_PwmLdd1_ID};

void LEDR_SetRatio16(word ratio)
{
  LED_SetRatio16(led, ratio);
}

byte LEDR_ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  return LED_ParseCommand(led, cmd, handled, io);
}
