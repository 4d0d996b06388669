/* The RGB LED's red: the LED component (LED.h) on PwmLdd1. */
#ifndef LEDR_H_
#define LEDR_H_

#include "LED.h"
#include "PwmLdd1.h"

#define LEDR_PARSE_COMMAND_ENABLED 1

/* The ratio last set through LEDR_SetRatio16: 0 dark, 0xFFFF fully lit. */
extern uint16_t LEDR_currPWM;

/* Stores ratio in LEDR_currPWM and sets the channel to it. */
void LEDR_SetRatio16(word ratio);

/* The "LEDR" command group (LED_ParseCommand). */
[[nodiscard]] byte LEDR_ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io);

#define LEDR_On() LED_ON(LEDR)
#define LEDR_Off() LED_OFF(LEDR)
#define LEDR_Neg() LED_NEG(LEDR)
#define LEDR_Get() LED_GET(LEDR)
#define LEDR_Put(val) LED_PUT(LEDR, val)
#define LEDR_Init() LED_OFF(LEDR)
#define LEDR_SetVal() LED_SET_CHANNEL(PwmLdd1, LED_RATIO_ON)
#define LEDR_ClrVal() LED_SET_CHANNEL(PwmLdd1, 0U)
#define LEDR_SetInput() LED_NO_OPERATION()
#define LEDR_SetOutput() LED_NO_OPERATION()

#endif /* LEDR_H_ */
