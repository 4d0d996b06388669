/* The shell engine: the stdio record and the command group protocol, the text output functions, the
 * command dispatcher with its built-in group (help, status, date, time), the line reader, and the
 * serial character channel that binds the default stdio record to the UART driver AS1.
 *
 * Everything here runs in the "Shell" task, except AS1_OnBlockReceived, AS1_OnBlockSent and
 * AS1_OnError (AS1.h), which the UART0 interrupt calls, and FSSH1_OnTick. Nothing here is re-entered. */
#ifndef FSSH1_H_
#define FSSH1_H_

#include "PE_Error.h"
#include "PE_Types.h"

/* Stores the next received character into *c, or NUL when none is waiting. */
typedef void (*FSSH1_StdIO_In_FctType)(byte *c);
/* Sends one character; returns once the driver has reported it sent. */
typedef void (*FSSH1_StdIO_OutErr_FctType)(byte c);
/* TRUE when at least one received character is waiting. */
typedef bool (*FSSH1_StdIO_KeyPressed_FctType)(void);

/* The shell's I/O: every piece of shell input and output passes through one of these. */
typedef struct {
  FSSH1_StdIO_In_FctType stdIn;
  FSSH1_StdIO_OutErr_FctType stdOut;
  FSSH1_StdIO_OutErr_FctType stdErr;
  FSSH1_StdIO_KeyPressed_FctType keyPressed;
} FSSH1_StdIOType;

typedef const FSSH1_StdIOType *FSSH1_ConstStdIOTypePtr;

/* A command group. cmd is the command without its line end and without a leading "#"; the group
 * must not change it. A group that recognises cmd carries it out, sets *handled to TRUE and returns
 * ERR_OK, or prints its own error text on io->stdErr and returns another code. A group that does not
 * recognise cmd returns ERR_OK and leaves *handled alone; no group ever sets it to FALSE. Every group
 * sees every command, also when an earlier one has handled it, so that each can add its lines to
 * "help" and "status"; only an error of an earlier group ends the dispatch. */
typedef byte (*FSSH1_ParseCommandCallback)(const unsigned char *cmd, bool *handled,
                                           FSSH1_ConstStdIOTypePtr io);

#define FSSH1_DASH_LINE "--------------------------------------------------------------" /* 62 */
#define FSSH1_CMD_HELP "help"
#define FSSH1_CMD_STATUS "status"

/* The default record, bound to the serial line: FSSH1_ReadChar, FSSH1_SendChar for both output
 * channels, FSSH1_KeyPressed. The same pointer on every call. */
FSSH1_ConstStdIOTypePtr FSSH1_GetStdio(void);

/* Output. Each sends its text byte by byte, unchanged, through the one function given. */

/* Sends str up to, not including, its NUL. */
void FSSH1_SendStr(const unsigned char *str, FSSH1_StdIO_OutErr_FctType io);
/* A help line: strCmd cut or padded with spaces to 26 characters, "; ", then strHelp (which carries
 * its own line end). */
void FSSH1_SendHelpStr(const unsigned char *strCmd, const unsigned char *strHelp,
                       FSSH1_StdIO_OutErr_FctType io);
/* How a command group reads cmd: *sub is the text after "<name> " when cmd begins with the group's
 * name and a space, else NULL; the result tells "help" or "<name> help" and "status" or
 * "<name> status" from any other command. */
enum FSSH1_GroupCommand : byte { FSSH1_GROUP_OTHER, FSSH1_GROUP_HELP, FSSH1_GROUP_STATUS };
FSSH1_GroupCommand FSSH1_ReadGroupCommand(const unsigned char *cmd, const char *name,
                                          const unsigned char **sub);
/* A command group's first help line: name as strCmd, and "Group of <name> commands\r\n". */
void FSSH1_SendGroupHelpStr(const char *name, FSSH1_StdIO_OutErr_FctType io);
/* A status line: strItem cut or padded with spaces to 13 characters, ": ", then strStatus. */
void FSSH1_SendStatusStr(const unsigned char *strItem, const unsigned char *strStatus,
                         FSSH1_StdIO_OutErr_FctType io);

static inline void FSSH1_SendStr(const char *str, FSSH1_StdIO_OutErr_FctType io)
{
  FSSH1_SendStr(reinterpret_cast<const unsigned char *>(str), io);
}
static inline void FSSH1_SendHelpStr(const char *strCmd, const char *strHelp, FSSH1_StdIO_OutErr_FctType io)
{
  FSSH1_SendHelpStr(reinterpret_cast<const unsigned char *>(strCmd),
                    reinterpret_cast<const unsigned char *>(strHelp), io);
}
static inline void FSSH1_SendStatusStr(const char *strItem, const char *strStatus,
                                       FSSH1_StdIO_OutErr_FctType io)
{
  FSSH1_SendStatusStr(reinterpret_cast<const unsigned char *>(strItem),
                      reinterpret_cast<const unsigned char *>(strStatus), io);
}

/* Sends the prompt "CMD> " through io->stdOut. */
void FSSH1_PrintPrompt(FSSH1_ConstStdIOTypePtr io);
/* Sends "*** Failed or unknown command: ", cmd, "\r\n" and the hint to type help, through
 * io->stdErr. */
void FSSH1_PrintCommandFailed(const unsigned char *cmd, FSSH1_ConstStdIOTypePtr io);

/* Dispatches one command: to the built-in group, then to parseCallback (may be NULL). An empty cmd
 * prints nothing. A leading "#" is removed and makes the command silent (no prompt). An error of the
 * built-in group ends the dispatch at once with ERR_FAILED (the group printed its text; no prompt).
 * Otherwise a callback error or a command nobody handled prints the failure text, and the prompt
 * follows unless silent. Returns ERR_OK or ERR_FAILED. */
byte FSSH1_ParseCommand(const unsigned char *cmd, FSSH1_ConstStdIOTypePtr io,
                        FSSH1_ParseCommandCallback parseCallback);

/* Reads what is waiting on io into cmdBuf (cmdBufSize bytes, holding a NUL-terminated partial line)
 * and executes every complete line waiting, one after the other, without its line end ("\r" or
 * "\n"), with FSSH1_ParseCommand. Never waits for input: what is left of an incomplete line stays in
 * cmdBuf for the next call. Returns the result of the last line it handled:
 * - ERR_OK: nothing waiting, an incomplete line kept in cmdBuf, an empty line, or the line executed
 *   without error;
 * - ERR_FAILED: the line's command failed, or the first byte read of a line was a received NUL
 *   (the call ends there, except on the serial line, where the reader reads on);
 * - ERR_OVERFLOW: the line is refused, never executed, head or tail: its received head is reported
 *   as an unknown command (silently, for a head beginning with "#"). Either cmdBufSize - 1
 *   characters arrived without a line end (the rest of the line, up to and including its line end,
 *   is then read and dropped), or the line is damaged: on the serial line (FSSH1_ReadChar as
 *   io->stdIn) received bytes were lost in it, the receive buffer being full or the UART having lost
 *   them (AS1_OnError). Only a received line end or the report ends a damaged line: it is reported
 *   at once when its line end is read, or at the first call after a silence that follows the loss
 *   (FSSH1_OnTick), with an empty head when nothing of it arrived. That report is the boundary: a
 *   byte that arrives once its first character is on the wire, with the line silent, starts a new
 *   line; what arrived before it without another silence is the line's rest, dropped up to its line
 *   end, and the first byte after a silence from then on (also one while the report is printed)
 *   starts a new line. When bytes were lost in the rest of a reported line after the
 *   report, or the rest of a line that lost bytes went on after it, the rest's end is reported too
 *   (with an empty head): the rest may have held lines sent after the report.
 * A line of up to cmdBufSize - 2 characters plus its line end is executed. Whether the rest of a
 * refused line is being dropped (and what its report saw), and whether the line in cmdBuf is
 * damaged, are the reader's state across calls, beside the receive side's; FSSH1_Init clears them. */
byte FSSH1_ReadAndParseLine(byte *cmdBuf, size_t cmdBufSize, FSSH1_ConstStdIOTypePtr io,
                            FSSH1_ParseCommandCallback parseCallback);

/* One reading pass, FSSH1_ReadAndParseLine's: FALSE when io has nothing waiting (buf untouched);
 * else reads characters into buf, up to and including a line end, until the received NUL that marks
 * an empty receive side, or until bufSize - 1 characters are stored, and NUL-terminates them. With
 * bufSize below 2 there is no room for a character: it reads nothing and returns FALSE. It reads
 * characters only; the line reader takes the receive buffer's marks beside it. */
[[nodiscard]] bool FSSH1_ReadLine(byte *buf, size_t bufSize, FSSH1_ConstStdIOTypePtr io);

/* The built-in group "FSSH1" (a FSSH1_ParseCommandCallback): "help" and "FSSH1 help" print the help
 * screen; "status" and "FSSH1 status" the status report; texts beginning with "date" or "time" are
 * the clock commands. Its result is the command's. */
[[nodiscard]] byte FSSH1_ShellCmd(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io);

/* The system status report: the task list, the tick rate, the free RTOS heap, the build stamp and the
 * software clock. ERR_OK, or ERR_FAILED when the clock cannot be read. */
[[nodiscard]] byte FSSH1_PrintStatus(FSSH1_ConstStdIOTypePtr io);

/* "date [dd.mm.yyyy]" and "time [hh:mm:ss[,z]]": with a space after the command word, set the clock
 * from the rest; then print the clock's date or time. ERR_OK, or ERR_FAILED after an error text on
 * io->stdErr (the clock is then unchanged). */
[[nodiscard]] byte FSSH1_Date(const unsigned char *cmd, FSSH1_ConstStdIOTypePtr io);
[[nodiscard]] byte FSSH1_Time(const unsigned char *cmd, FSSH1_ConstStdIOTypePtr io);

/* Append the clock's date "dd.mm.yyyy" or time "hh:mm:ss,cc" to the text in buf (bufSize bytes).
 * ERR_OK, or ERR_FAILED with buf unchanged when the clock cannot be read. */
[[nodiscard]] byte AddSWRTCDate(byte *buf, word bufSize);
[[nodiscard]] byte AddSWRTCTime(byte *buf, word bufSize);

/* Serial character channel. */

/* Set by AS1_OnBlockSent once the byte being sent is handed to the transmitter; cleared by
 * FSSH1_SendChar before each send. */
extern volatile uint8_t FSSH1_SentFlag;

/* Opens the serial channel: the UART driver, an empty receive buffer, a one-byte reception armed.
 * Once, in the "Shell" task, before any other function of the channel. */
void FSSH1_Init(void);
/* The channel's share of the RTOS tick: times the silences of the receive line. Called by the tick
 * hook, once per tick, in the SysTick interrupt (the same priority as UART0's: never nested).
 *
 * AS1_OnBlockReceived puts each received byte into the receive buffer, which marks the byte stored
 * after a drop; AS1_OnError marks it the same way for a byte the UART lost. A silence is more than
 * one tick period without a byte (two tick hooks since the byte before: one tick alone may fall
 * between two bytes of a continuous stream). After a loss on a line without a line end stored since,
 * a silence makes the line's report due at the reader's next call; after a reported line, it marks
 * the next byte stored as starting a new line. */
void FSSH1_OnTick(void);
/* Stores the oldest received character in *c, or NUL when none is waiting. */
void FSSH1_ReadChar(byte *c);
/* Sends ch unchanged; returns once the driver has handed it to the transmitter. */
void FSSH1_SendChar(byte ch);
/* TRUE when at least one received character is waiting. */
bool FSSH1_KeyPressed(void);
/* TRUE when a silence has ended a damaged line, or the rest of a reported one, since the reader's
 * last call (FSSH1_OnTick sets it, FSSH1_ReadAndParseLine clears it): its loss is reported at the
 * next call, which the shell task makes at that tick, not at its next poll, so that the report comes
 * within the silence's two ticks of the line's last byte. */
bool FSSH1_ReaderDue(void);

#endif /* FSSH1_H_ */
