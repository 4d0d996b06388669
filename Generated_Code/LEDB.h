/* The RGB LED's blue: the LED component (LED.h) on PwmLdd3. */
#ifndef LEDB_H_
#define LEDB_H_

#include "LED.h"
#include "PwmLdd3.h"

#define LEDB_PARSE_COMMAND_ENABLED 1

/* The ratio last set through LEDB_SetRatio16: 0 dark, 0xFFFF fully lit. */
extern uint16_t LEDB_currPWM;

/* Stores ratio in LEDB_currPWM and sets the channel to it. */
void LEDB_SetRatio16(word ratio);

/* The "LEDB" command group (LED_ParseCommand). */
[[nodiscard]] byte LEDB_ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io);

#define LEDB_On() LED_ON(LEDB)
#define LEDB_Off() LED_OFF(LEDB)
#define LEDB_Neg() LED_NEG(LEDB)
#define LEDB_Get() LED_GET(LEDB)
#define LEDB_Put(val) LED_PUT(LEDB, val)
#define LEDB_Init() LED_OFF(LEDB)
#define LEDB_SetVal() LED_SET_CHANNEL(PwmLdd3, LED_RATIO_ON)
#define LEDB_ClrVal() LED_SET_CHANNEL(PwmLdd3, 0U)
#define LEDB_SetInput() LED_NO_OPERATION()
#define LEDB_SetOutput() LED_NO_OPERATION()

#endif /* LEDB_H_ */
