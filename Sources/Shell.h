/* The shell task and the application's command groups. */
#ifndef SHELL_H_
#define SHELL_H_

#include "FSSH1.h"

/* The application parser chain, in this order: LEDR, LEDG, LEDB, then SHELL_ParseCommand. No
 * terminating entry: the length is the element count. */
extern const FSSH1_ParseCommandCallback ShellParsers[4];

/* Offers cmd to each entry of ShellParsers in order, all with the same handled and io; stops at the
 * first group that reports an error and returns ERR_FAILED, else ERR_OK. Never touches *handled. */
[[nodiscard]] byte ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io);

/* The application's own command group; it has no command of its own yet: ERR_OK, *handled
 * unchanged. */
[[nodiscard]] byte SHELL_ParseCommand(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io);

/* Body of the "Shell" task: opens the serial channel, prints the help screen once, then every 5 ticks
 * executes at most one received command line. Never returns. */
void ShellTask(void *pvParameters);

/* Creates the "Shell" task (500 words, priority 1); stops in an endless loop when it cannot. Before
 * the scheduler starts. */
void SHELL_Init(void);

#endif /* SHELL_H_ */
