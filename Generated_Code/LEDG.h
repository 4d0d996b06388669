/* The RGB LED's green: the LED component (LED.h) on PwmLdd2. */
#ifndef LEDG_H_
#define LEDG_H_

#include "LED.h"
#include "PwmLdd2.h"

#define LEDG_PARSE_COMMAND_ENABLED 1

/* The ratio last set through LEDG_SetRatio16: 0 dark, 0xFFFF fully lit. */
extern uint16_t LEDG_currPWM;

/* Stores ratio in LEDG_currPWM and sets the channel to it. */
void LEDG_SetRatio16(word ratio);

/* The "LEDG" command group (LED_ParseCommand). */
[[nodiscard]] byte LEDG_ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io);

#define LEDG_On() LED_ON(LEDG)
#define LEDG_Off() LED_OFF(LEDG)
#define LEDG_Neg() LED_NEG(LEDG)
#define LEDG_Get() LED_GET(LEDG)
#define LEDG_Put(val) LED_PUT(LEDG, val)
#define LEDG_Init() LED_OFF(LEDG)
#define LEDG_SetVal() LED_SET_CHANNEL(PwmLdd2, LED_RATIO_ON)
#define LEDG_ClrVal() LED_SET_CHANNEL(PwmLdd2, 0U)
#define LEDG_SetInput() LED_NO_OPERATION()
#define LEDG_SetOutput() LED_NO_OPERATION()

#endif /* LEDG_H_ */
