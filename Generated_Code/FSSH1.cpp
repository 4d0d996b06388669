/* The shell engine: output, dispatcher, line reader, built-in group, status report, clock commands
 * and the serial character channel. */
#include "FSSH1.h"

#include "AS1.h"
#include "Cpu.h"
#include "FreeRTOS.h"
#include "RxBuf3.h"
#include "TmDt1.h"
#include "UTIL1.h"
#include "task.h"

volatile uint8_t FSSH1_SentFlag;

namespace {

constexpr unsigned HELP_SEMICOLON_POS = 26U;
constexpr unsigned STATUS_COLON_POS = 13U;

/* The build stamp: the date ("Mmm dd yyyy", the day space-padded) and the time ("hh:mm:ss") at which
 * this file was compiled; GCC takes both from SOURCE_DATE_EPOCH when it is set. */
static_assert(sizeof(__DATE__) == 12U && sizeof(__TIME__) == 9U, "the build line has fixed columns");
/* The status report's build line after its item: one text, so one call sends it. */
constexpr char BUILD_STAMP[] = __DATE__ " " __TIME__ "\r\n";

/* Room the status report reserves per task for the task list: a line needs at most 35 bytes. */
constexpr size_t TASK_LIST_BYTES_PER_TASK = 40U;

/* The clock answers: "SW date dd.mm.yyyy\r\n" and "SW time hh:mm:ss,cc\r\n" with their NUL fit. */
constexpr word CLOCK_ANSWER_SIZE = 24U;

LDD_TDeviceData *serialHandle; /* the UART driver's record */
uint8_t charBuf;               /* the driver writes each received byte here */

/* The line reader's state across calls. */
bool droppingRestOfLine; /* a refused line's head is reported; its rest is read and dropped */
/* Of the rest being dropped: whether the line lost bytes (its line end may have gone with them, so
 * that the rest holds lines sent after it), how many characters of it waited when its head was
 * reported, and whether one came after that, unseen by the report. */
bool restLost;
byte restWaitingAtReport;
bool restAfterReport;
bool restEndsAtSilence; /* the rest of a reported loss: a silence ends it, once what waited is read */
bool lineDamaged;       /* bytes of the line in the line buffer were lost before it was read */

/* The receive line, seen by the UART0 and tick interrupts (one priority: they never nest). */
constexpr byte RX_SILENCE_TICKS = 2U; /* ticks since the last byte for a silence of over one tick */
byte rxQuietTicks;                    /* ticks since the last received byte, up to RX_SILENCE_TICKS */
bool rxLineDamaged;                   /* a byte was lost since the last line end stored (or silence) */
/* Set at the silence that follows a loss on a line without its line end, for the reader's next call
 * to report; cleared by a line end stored (the reader reports the line at it) and by the reader. */
volatile bool rxReportDue;
/* Set by the reader when it has reported a line the bytes still arrive for: the next silence ends
 * that line, and the byte after it starts a new one. Cleared by a line end stored. */
bool rxFreshAfterSilence;
/* Set at the silence that ends a damaged line or the rest of a reported one, for the shell task to
 * call the reader at that tick rather than at its next poll; cleared by the reader's call. */
volatile bool rxReaderDue;
/* Set by the interrupt at each byte lost, cleared by the reader when it reports a line's head:
 * whether the rest it drops may have lost more lines. */
volatile bool rxLostSinceReport;
/* Of those, the ones lost before the line start marked since: the rest's. A loss after the mark is
 * the new line's, which its own marks tell. */
volatile bool rxLostBeforeLineStart;

/* The channel's task side: a character FSSH1_ReadChar has read came after lost bytes. */
bool rxReadLost;
/* Line ends stored by the interrupt and read by the task, counted round: while they are equal, no
 * line end waits, and the receive side's loss concerns the line the reader is in. */
volatile byte rxLineEndsStored;
byte rxLineEndsRead;

/* The head of a damaged line of which nothing arrived. */
const unsigned char NOTHING_RECEIVED[] = "";

/* The rest of a reported line ends at a silence: the next byte stored starts a new line, and what was
 * lost so far is the rest's. Interrupt context, or a task inside a critical section. */
void StartLineAfterRest(void)
{
  RxBuf3_MarkLineStart();
  rxLostBeforeLineStart = rxLostBeforeLineStart || rxLostSinceReport;
  rxLostSinceReport = FALSE;
  rxLineDamaged = FALSE;
}

/* A failure report: this text, the head, a line end and the hint. */
constexpr char FAILED_TEXT[] = "*** Failed or unknown command: ";

/* A failure report from `from`, a place in FAILED_TEXT, on. */
void SendFailure(const unsigned char *from, const unsigned char *cmd, FSSH1_ConstStdIOTypePtr io)
{
  FSSH1_SendStr(from, io->stdErr);
  FSSH1_SendStr(cmd, io->stdErr);
  FSSH1_SendStr("\r\n*** Type " FSSH1_CMD_HELP " to get a list of available commands\r\n", io->stdErr);
}

bool IsLineEnd(byte ch)
{
  return ch == '\r' || ch == '\n';
}

/* The column rule of help and status lines: strA cut or padded to tabPos characters, tabChar, a
 * space, then strB in full. */
void SendSeparatedStrings(const unsigned char *strA, const unsigned char *strB, byte tabChar, unsigned tabPos,
                          FSSH1_StdIO_OutErr_FctType io)
{
  unsigned sent = 0U;
  for (; *strA != '\0' && sent < tabPos; strA++, sent++) {
    io(*strA);
  }
  for (; sent < tabPos; sent++) {
    io(' ');
  }
  io(tabChar);
  io(' ');
  FSSH1_SendStr(strB, io);
}

/* Steps past a leading "#", which makes a command silent; TRUE when there was one. */
bool SkipSilentMark(const unsigned char **cmd)
{
  if (**cmd != '#') {
    return FALSE;
  }
  (*cmd)++;
  return TRUE;
}

/* How a dispatched command ends: the failure text if it failed, then the prompt unless it is silent.
 * ERR_FAILED or ERR_OK. */
byte EndCommand(const unsigned char *cmd, bool failed, bool silent, FSSH1_ConstStdIOTypePtr io)
{
  if (failed) {
    FSSH1_PrintCommandFailed(cmd, io);
  }
  if (!silent) {
    FSSH1_PrintPrompt(io);
  }
  return failed ? ERR_FAILED : ERR_OK;
}

/* The serial line's own input carries the receive buffer's marks; another stdio record's has none. */
bool OnSerialLine(FSSH1_ConstStdIOTypePtr io)
{
  return io->stdIn == FSSH1_ReadChar;
}

bool Marked(byte marks, byte mark)
{
  return (marks & mark) != 0U;
}

/* A refused line (overlong or damaged): its head is reported like an unknown command, silently for
 * a head beginning with "#". A damaged line of which nothing arrived has an empty head. */
void RefuseLine(const unsigned char *head, FSSH1_ConstStdIOTypePtr io)
{
  const bool silent = SkipSilentMark(&head);
  (void)EndCommand(head, TRUE, silent, io);
}

/* TRUE when a character read from the serial line since the last call came after lost bytes. */
bool TakeLostMark(FSSH1_ConstStdIOTypePtr io)
{
  if (!OnSerialLine(io)) {
    return FALSE;
  }
  const bool lost = rxReadLost;
  rxReadLost = FALSE;
  return lost;
}

/* The rest of a reported line is dropped from here on: what waits now came before the report, what
 * is lost from here on after it. lost: the line lost bytes already. */
void DropRest(bool lost, FSSH1_ConstStdIOTypePtr io)
{
  const bool serial = OnSerialLine(io);
  restLost = lost;
  restWaitingAtReport = serial ? RxBuf3_NofElements() : static_cast<byte>(0U);
  restAfterReport = FALSE;
  restEndsAtSilence = FALSE;
  rxLostSinceReport = FALSE;
  rxLostBeforeLineStart = FALSE;
  droppingRestOfLine = TRUE;
}

/* A line with a loss has been reported, and what waited of its rest is read without a line end: the
 * rest goes on until its line end or a silence, and the first byte after that silence starts a new
 * line (at once when the line is silent already). The bytes lost since the last one stored belong
 * to the rest. FALSE, and nothing done, when a byte has come in the meantime. */
bool EndAfterSilence(void)
{
  bool done = FALSE;
  EnterCritical();
  if (RxBuf3_NofElements() == 0U) {
    rxReportDue = FALSE;
    if (rxQuietTicks >= RX_SILENCE_TICKS) {
      StartLineAfterRest();
    } else {
      rxFreshAfterSilence = TRUE;
    }
    done = TRUE;
  }
  ExitCritical();
  return done;
}

/* The receive side's loss state concerns the line the reader is in: no line end waits. */
bool LossIsThisLines(FSSH1_ConstStdIOTypePtr io)
{
  return OnSerialLine(io) && rxLineEndsStored == rxLineEndsRead;
}

/* Characters of a report handed to the driver once its first is on the wire: the driver takes the
 * second only when the first has left the transmitter. */
constexpr size_t REPORT_ON_WIRE = 2U;

/* The report of a damaged line that no received line end has ended is the boundary the user sees:
 * once its first character is on the wire, with the line silent (no byte for over a tick) and no
 * line end waiting, the next byte starts a new line, and what waits of the line's rest was sent
 * before the silence. Bytes that came after the silence but before the report could be seen are the
 * rest, which goes on, as does a line not silent yet: the next silence ends it, also one that comes
 * while the report is printed. head is the report's head, printed silently for one beginning with
 * "#". */
void ReportAtBoundary(const unsigned char *head, FSSH1_ConstStdIOTypePtr io)
{
  const bool silent = SkipSilentMark(&head);
  for (size_t i = 0U; i < REPORT_ON_WIRE; i++) {
    io->stdErr(static_cast<byte>(FAILED_TEXT[i]));
  }
  EnterCritical();
  if (!LossIsThisLines(io)) {
    /* a line end waits: it ends the line */
  } else if (rxQuietTicks >= RX_SILENCE_TICKS) {
    RxBuf3_MarkLineStart(); /* every loss so far is this report's */
    rxReportDue = FALSE;
    rxFreshAfterSilence = FALSE;
    rxLineDamaged = FALSE;
    rxLostSinceReport = FALSE;
    rxLostBeforeLineStart = FALSE;
  } else {
    rxFreshAfterSilence = TRUE;
  }
  ExitCritical();
  SendFailure(reinterpret_cast<const unsigned char *>(FAILED_TEXT + REPORT_ON_WIRE), head, io);
  if (!silent) {
    FSSH1_PrintPrompt(io);
  }
}

/* A report about to be printed covers every byte lost so far on the reader's line: none marks what
 * comes after it. A loss beyond a line end still waiting is another line's, and stays. */
void CoverLosses(FSSH1_ConstStdIOTypePtr io)
{
  if (!LossIsThisLines(io)) {
    return;
  }
  EnterCritical();
  RxBuf3_ForgetLost();
  rxLineDamaged = FALSE;
  rxReportDue = FALSE;
  rxLostSinceReport = FALSE;
  rxLostBeforeLineStart = FALSE;
  ExitCritical();
}

/* The head of a line too long for the buffer is reported and its rest dropped, up to its line end;
 * a line that lost bytes already, up to its line end or a silence. */
void RefuseOverlongLine(const byte *cmdBuf, FSSH1_ConstStdIOTypePtr io)
{
  const bool ringLoss = LossIsThisLines(io) && (rxLineDamaged || rxReportDue);
  const bool lost = lineDamaged || ringLoss;
  DropRest(lost, io);
  restEndsAtSilence = lost;
  if (ringLoss) {
    CoverLosses(io); /* this report is the loss's */
  }
  if (lost && OnSerialLine(io)) {
    ReportAtBoundary(cmdBuf, io); /* its line end may be lost: a silence may have ended it */
  } else {
    RefuseLine(cmdBuf, io);
  }
}

/* A damaged line has gone silent without its line end (the receive side says so at the reader's
 * first call after the silence): its head is reported now, and its rest, what arrived after the
 * silence and what follows without another, is dropped; the first byte after a silence from here on
 * starts a new line. With the rest of a reported line being dropped already, that loss is reported
 * only when it may have held lines sent after the report. TRUE when the loss was due. */
bool ReportSilentLoss(byte *cmdBuf, FSSH1_ConstStdIOTypePtr io, byte *res)
{
  if (!OnSerialLine(io) || !rxReportDue) {
    return FALSE;
  }
  const bool unreported =
      !droppingRestOfLine || rxLostSinceReport || rxLostBeforeLineStart || (restLost && restAfterReport);
  CoverLosses(io);
  DropRest(TRUE, io);
  if (unreported) {
    ReportAtBoundary(cmdBuf, io);
    *res = ERR_OVERFLOW;
  }
  /* What waits now is the line's rest, up to a byte that starts a new line; with nothing waiting, a
   * silence ends it from here on. */
  restEndsAtSilence = !EndAfterSilence();
  cmdBuf[0] = '\0';
  lineDamaged = FALSE;
  return TRUE;
}

/* The rest of a refused line ends at a byte that starts a new line, or, with the buffer empty, at a
 * line start that waits for the next byte: taken, with its character (NUL when none) in *ch. TRUE
 * when there was one. */
bool TakeLineStart(FSSH1_ConstStdIOTypePtr io, byte *ch)
{
  *ch = '\0';
  if (!OnSerialLine(io)) {
    return FALSE;
  }
  if (Marked(RxBuf3_MarksOfOldest(), RxBuf3_MARK_LINE_START)) {
    FSSH1_ReadChar(ch); /* the reader is the only taker: it is there */
    return TRUE;
  }
  return Marked(RxBuf3_TakeLineStart(), RxBuf3_MARK_LINE_START);
}

/* Reads and drops waiting characters up to and including a line end: TRUE once it is read, FALSE
 * when the waiting characters ran out before, or a byte that starts a new line waits next. A
 * received NUL is dropped like any other character. */
bool DropRestOfLine(FSSH1_ConstStdIOTypePtr io)
{
  while (io->keyPressed()) {
    if (OnSerialLine(io) && Marked(RxBuf3_MarksOfOldest(), RxBuf3_MARK_LINE_START)) {
      return FALSE;
    }
    byte ch = '\0';
    io->stdIn(&ch);
    if (restWaitingAtReport != 0U) {
      restWaitingAtReport--;
    } else {
      restAfterReport = TRUE;
    }
    if (IsLineEnd(ch)) {
      return TRUE;
    }
  }
  return FALSE;
}

/* The rest of a refused line has ended, at a byte that starts a new line or not: TRUE when it may
 * have held lines its head's report came before, whose loss is then reported as well. */
bool RestUnreported(FSSH1_ConstStdIOTypePtr io, bool atLineStart)
{
  const bool ringLost = rxLostBeforeLineStart || (!atLineStart && rxLostSinceReport);
  return (OnSerialLine(io) && ringLost) || (restLost && restAfterReport);
}

/* The line in cmdBuf, len characters, has its line end or fills the buffer. */
bool LineOver(const byte *cmdBuf, size_t len, size_t cmdBufSize)
{
  return (len != 0U && IsLineEnd(cmdBuf[len - 1U])) || len >= cmdBufSize - 1U;
}

/* What a step of the line reader leaves: nothing more to do in this call, more to read, or a line in
 * the buffer that may be complete. */
enum class Step : byte { DONE, READ_ON, LINE_WAITS };

/* Drops what waits of a refused line's rest: up to its line end, or up to a line start. */
Step DropStep(byte *cmdBuf, FSSH1_ConstStdIOTypePtr io, byte *res)
{
  const bool dropped = DropRestOfLine(io);
  const bool lostInRest = TakeLostMark(io); /* before a new line's first byte is read */
  restLost = restLost || lostInRest;
  if (!dropped && restEndsAtSilence && EndAfterSilence()) {
    restEndsAtSilence = FALSE; /* what waited of the rest is read: a silence ends it now */
  }
  byte ch = '\0';
  const bool atLineStart = !dropped && TakeLineStart(io, &ch);
  if (!dropped && !atLineStart) {
    return ReportSilentLoss(cmdBuf, io, res) ? Step::READ_ON : Step::DONE;
  }
  if (RestUnreported(io, atLineStart)) {
    /* Bytes lost after the head was reported may have held more lines: reported as well. Ended by
     * a silence, not by its line end, the rest goes on: the user did not see this report before the
     * byte after the silence. That byte, and what follows it without another silence, are the rest
     * still; this report is the boundary from here on. */
    *res = ERR_OVERFLOW;
    if (!dropped && !IsLineEnd(ch)) { /* the rest goes on */
      CoverLosses(io);
      DropRest(FALSE, io);
      restEndsAtSilence = TRUE;
      ReportAtBoundary(NOTHING_RECEIVED, io); /* a silence ended the rest: this report is the boundary */
      return Step::READ_ON;
    }
    RefuseLine(NOTHING_RECEIVED, io);
  }
  droppingRestOfLine = FALSE;
  restEndsAtSilence = FALSE;
  rxLostBeforeLineStart = FALSE;
  if (dropped || IsLineEnd(ch)) {
    return Step::READ_ON; /* a line end ended the rest */
  }
  cmdBuf[0] = ch; /* the new line's first character */
  cmdBuf[ch != '\0' ? 1 : 0] = '\0';
  lineDamaged = TakeLostMark(io);
  return Step::LINE_WAITS;
}

/* A reading pass onto the line in cmdBuf; with nothing complete, a silent loss is reported. */
Step ReadStep(byte *cmdBuf, size_t cmdBufSize, FSSH1_ConstStdIOTypePtr io, byte *res)
{
  const size_t len = UTIL1_strlen(cmdBuf);
  const bool read = FSSH1_ReadLine(cmdBuf + len, cmdBufSize - len, io);
  const bool lost = TakeLostMark(io); /* taken in any case: it is this pass's */
  lineDamaged = lineDamaged || lost;
  const size_t newLen = UTIL1_strlen(cmdBuf);
  if (LineOver(cmdBuf, newLen, cmdBufSize)) {
    return Step::LINE_WAITS;
  }
  if (read && newLen == 0U) {
    *res = ERR_FAILED; /* a received NUL at the start of a line */
  }
  /* A received NUL ended the pass, or nothing more waits (the line goes on in a later call). On the
   * serial line a pass that read anything read a byte, so the reader reads on, and what came after
   * a NUL is not left waiting for the next poll; another record's reader reads on after a NUL only
   * inside a line that grew. */
  if (read && (OnSerialLine(io) || newLen != len)) {
    return Step::READ_ON;
  }
  return ReportSilentLoss(cmdBuf, io, res) ? Step::READ_ON : Step::DONE;
}

/* The line in cmdBuf: executed or refused when complete or full, else kept to read on. */
void EndLine(byte *cmdBuf, size_t cmdBufSize, FSSH1_ConstStdIOTypePtr io,
             FSSH1_ParseCommandCallback parseCallback, byte *res)
{
  const size_t len = UTIL1_strlen(cmdBuf);
  if (len != 0U && IsLineEnd(cmdBuf[len - 1U])) {
    cmdBuf[len - 1U] = '\0'; /* an empty line is thereby an empty command, which prints nothing */
    if (!lineDamaged) {
      *res = FSSH1_ParseCommand(cmdBuf, io, parseCallback);
    } else {
      /* Never executed with bytes missing: refused like an overlong line, also when nothing of it
       * but its line end arrived. */
      RefuseLine(cmdBuf, io);
      *res = ERR_OVERFLOW;
    }
  } else if (len >= cmdBufSize - 1U) {
    /* Never executed in pieces: the head is reported like an unknown command, the rest dropped. */
    RefuseOverlongLine(cmdBuf, io);
    *res = ERR_OVERFLOW;
  } else {
    return; /* a new line begun at a line start: read on */
  }
  cmdBuf[0] = '\0';
  lineDamaged = FALSE;
}

/* The frame line of the help screen and the status report, without a line end: sent by a loop, so
 * that the image holds no copy of it. */
void SendDashLine(FSSH1_StdIO_OutErr_FctType out)
{
  for (unsigned i = 0U; i < sizeof(FSSH1_DASH_LINE) - 1U; i++) {
    out('-');
  }
}

void PrintHelp(FSSH1_StdIO_OutErr_FctType out)
{
  SendDashLine(out);
  FSSH1_SendStr("\r\nCorvane Board Shell\r\n", out);
  SendDashLine(out);
  FSSH1_SendStr("\r\n", out);
  FSSH1_SendGroupHelpStr("FSSH1", out);
  FSSH1_SendHelpStr("  help|status", "Print help or status information\r\n", out);
  FSSH1_SendHelpStr("  time [hh:mm:ss[,z]]",
                    "Set the current time. Prints the current time if no argument\r\n", out);
  FSSH1_SendHelpStr("  date [dd.mm.yyyy]", "Set the current date. Prints the current date if no argument\r\n",
                    out);
}

void PrintTaskList(FSSH1_ConstStdIOTypePtr io)
{
  const size_t bufSize = uxTaskGetNumberOfTasks() * TASK_LIST_BYTES_PER_TASK;
  signed char *taskListBufferP = static_cast<signed char *>(pvPortMalloc(bufSize));
  if (taskListBufferP == nullptr) {
    FSSH1_SendStr("\r\n*** out of heap! ***\r\n", io->stdErr);
    return;
  }
  vTaskList(taskListBufferP, bufSize);
  FSSH1_SendStr(reinterpret_cast<const unsigned char *>(taskListBufferP), io->stdOut);
  vPortFree(taskListBufferP);
}

/* Setting the clock from the text after a clock command's word. */
enum class ClockSet { Done, Unreadable, Refused };

ClockSet SetDateFrom(const unsigned char *p)
{
  uint8_t day = 0U;
  uint8_t month = 0U;
  uint16_t year = 0U;
  if (UTIL1_ScanDate(&p, &day, &month, &year) != ERR_OK) {
    return ClockSet::Unreadable;
  }
  return TmDt1_SetDate(year, month, day) == ERR_OK ? ClockSet::Done : ClockSet::Refused;
}

ClockSet SetTimeFrom(const unsigned char *p)
{
  uint8_t hour = 0U;
  uint8_t minute = 0U;
  uint8_t second = 0U;
  uint8_t hSecond = 0U;
  if (UTIL1_ScanTime(&p, &hour, &minute, &second, &hSecond) != ERR_OK) {
    return ClockSet::Unreadable;
  }
  return TmDt1_SetTime(hour, minute, second, hSecond) == ERR_OK ? ClockSet::Done : ClockSet::Refused;
}

/* What distinguishes "date" from "time". */
struct ClockCommand {
  ClockSet (*setFrom)(const unsigned char *p);
  byte (*append)(byte *buf, word bufSize);
  const char *answer;      /* the answer line's head */
  const char *unreadable;  /* end of the error text before the command text */
  const char *refused;     /* error text, line end included */
  const char *notReadable; /* error text without its end: the command adds "\r\n", the status "! " */
};

constexpr ClockCommand DATE_COMMAND = {SetDateFrom,
                                       AddSWRTCDate,
                                       "SW date ",
                                       "! ***",
                                       "***Failed to set date\r\n",
                                       "***Failed to get SW RTC date"};
constexpr ClockCommand TIME_COMMAND = {SetTimeFrom,
                                       AddSWRTCTime,
                                       "SW time ",
                                       ": ",
                                       "***Failed to set SW RTC time\r\n",
                                       "***Failed to get SW RTC time"};
/* In the order the status report prints them. */
constexpr const ClockCommand *CLOCK_COMMANDS[] = {&DATE_COMMAND, &TIME_COMMAND};

/* A clock command: only the character after the four-letter word is looked at; a space there makes
 * the rest the value to set. Then the clock's value is printed. */
byte RunClockCommand(const ClockCommand &command, const unsigned char *cmd, FSSH1_ConstStdIOTypePtr io)
{
  const unsigned char *arg = cmd + 4;
  if (*arg == ' ') {
    switch (command.setFrom(arg)) {
    case ClockSet::Done:
      break;
    case ClockSet::Unreadable:
      FSSH1_SendStr("*** error while reading command", io->stdErr);
      FSSH1_SendStr(command.unreadable, io->stdErr);
      FSSH1_SendStr(cmd, io->stdErr);
      FSSH1_SendStr("\r\n", io->stdErr);
      return ERR_FAILED;
    case ClockSet::Refused:
      FSSH1_SendStr(command.refused, io->stdErr);
      return ERR_FAILED;
    }
  }
  uint8_t buf[CLOCK_ANSWER_SIZE];
  UTIL1_strcpy(buf, sizeof buf, command.answer);
  if (command.append(buf, sizeof buf) != ERR_OK) {
    FSSH1_SendStr(command.notReadable, io->stdErr);
    FSSH1_SendStr("\r\n", io->stdErr);
    return ERR_FAILED;
  }
  UTIL1_strcat(buf, sizeof buf, "\r\n");
  FSSH1_SendStr(buf, io->stdOut);
  return ERR_OK;
}

} /* namespace */

FSSH1_ConstStdIOTypePtr FSSH1_GetStdio(void)
{
  static const FSSH1_StdIOType FSSH1_stdio = {FSSH1_ReadChar, FSSH1_SendChar, FSSH1_SendChar,
                                              FSSH1_KeyPressed};
  return &FSSH1_stdio;
}

void FSSH1_SendStr(const unsigned char *str, FSSH1_StdIO_OutErr_FctType io)
{
  for (; *str != '\0'; str++) {
    io(*str);
  }
}

void FSSH1_SendHelpStr(const unsigned char *strCmd, const unsigned char *strHelp,
                       FSSH1_StdIO_OutErr_FctType io)
{
  SendSeparatedStrings(strCmd, strHelp, ';', HELP_SEMICOLON_POS, io);
}

void FSSH1_SendGroupHelpStr(const char *name, FSSH1_StdIO_OutErr_FctType io)
{
  const unsigned char *text = reinterpret_cast<const unsigned char *>(name);
  SendSeparatedStrings(text, reinterpret_cast<const unsigned char *>("Group of "), ';', HELP_SEMICOLON_POS,
                       io);
  FSSH1_SendStr(text, io);
  FSSH1_SendStr(" commands\r\n", io);
}

void FSSH1_SendStatusStr(const unsigned char *strItem, const unsigned char *strStatus,
                         FSSH1_StdIO_OutErr_FctType io)
{
  SendSeparatedStrings(strItem, strStatus, ':', STATUS_COLON_POS, io);
}

void FSSH1_PrintPrompt(FSSH1_ConstStdIOTypePtr io)
{
  FSSH1_SendStr("CMD> ", io->stdOut);
}

void FSSH1_PrintCommandFailed(const unsigned char *cmd, FSSH1_ConstStdIOTypePtr io)
{
  SendFailure(reinterpret_cast<const unsigned char *>(FAILED_TEXT), cmd, io);
}

byte FSSH1_ParseCommand(const unsigned char *cmd, FSSH1_ConstStdIOTypePtr io,
                        FSSH1_ParseCommandCallback parseCallback)
{
  if (*cmd == '\0') {
    return ERR_OK;
  }
  bool handled = FALSE;
  const bool silent = SkipSilentMark(&cmd);
  if (FSSH1_ShellCmd(cmd, &handled, io) != ERR_OK) {
    return ERR_FAILED; /* the built-in command has printed its own error text */
  }
  byte res = ERR_OK;
  if (parseCallback != nullptr) {
    res = parseCallback(cmd, &handled, io);
  }
  return EndCommand(cmd, res != ERR_OK || !handled, silent, io);
}

PE_NAMED_FUNCTION bool FSSH1_ReadLine(byte *buf, size_t bufSize, FSSH1_ConstStdIOTypePtr io)
{
  if (bufSize < 2U || !io->keyPressed()) {
    return FALSE;
  }
  for (;;) {
    byte ch = '\0';
    io->stdIn(&ch);
    *buf = ch;
    if (ch == '\0') {
      break;
    }
    buf++;
    bufSize--;
    if (IsLineEnd(ch) || bufSize <= 1U) {
      break;
    }
  }
  *buf = '\0';
  return TRUE;
}

PE_NAMED_FUNCTION byte FSSH1_ReadAndParseLine(byte *cmdBuf, size_t cmdBufSize, FSSH1_ConstStdIOTypePtr io,
                                              FSSH1_ParseCommandCallback parseCallback)
{
  byte res = ERR_OK;
  rxReaderDue = FALSE;
  for (;;) { /* line by line, while whole lines wait */
    const Step step =
        droppingRestOfLine ? DropStep(cmdBuf, io, &res) : ReadStep(cmdBuf, cmdBufSize, io, &res);
    if (step == Step::DONE) {
      return res;
    }
    if (step == Step::LINE_WAITS) {
      EndLine(cmdBuf, cmdBufSize, io, parseCallback, &res);
    }
  }
}

FSSH1_GroupCommand FSSH1_ReadGroupCommand(const unsigned char *cmd, const char *name,
                                          const unsigned char **sub)
{
  const size_t len = strlen(name);
  *sub = UTIL1_strncmp(cmd, name, len) == 0 && cmd[len] == ' ' ? cmd + len + 1U : nullptr;
  const unsigned char *const words[] = {cmd, *sub};
  for (const unsigned char *text : words) {
    if (text != nullptr) {
      if (UTIL1_strcmp(text, FSSH1_CMD_HELP) == 0) {
        return FSSH1_GROUP_HELP;
      }
      if (UTIL1_strcmp(text, FSSH1_CMD_STATUS) == 0) {
        return FSSH1_GROUP_STATUS;
      }
    }
  }
  return FSSH1_GROUP_OTHER;
}

byte FSSH1_ShellCmd(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  const unsigned char *sub = nullptr;
  const FSSH1_GroupCommand general = FSSH1_ReadGroupCommand(cmd, "FSSH1", &sub);
  if (general == FSSH1_GROUP_HELP) {
    PrintHelp(io->stdOut);
    *handled = TRUE;
    return ERR_OK;
  }
  if (general == FSSH1_GROUP_STATUS) {
    *handled = TRUE;
    return FSSH1_PrintStatus(io);
  }
  if (UTIL1_strncmp(cmd, "date", 4U) == 0) {
    *handled = TRUE;
    return FSSH1_Date(cmd, io);
  }
  if (UTIL1_strncmp(cmd, "time", 4U) == 0) {
    *handled = TRUE;
    return FSSH1_Time(cmd, io);
  }
  return ERR_OK;
}

byte FSSH1_PrintStatus(FSSH1_ConstStdIOTypePtr io)
{
  const FSSH1_StdIO_OutErr_FctType out = io->stdOut;
  byte res = ERR_OK;
  uint8_t buf[16];

  SendDashLine(out);
  FSSH1_SendStr("\r\nSYSTEM STATUS\r\n", out);
  SendDashLine(out);
  FSSH1_SendStr("\r\nTASK LIST:\r\nName\t\tStatus\tPrio\tStack\tTCB#\r\n", out);
  SendDashLine(out);
  PrintTaskList(io);

  FSSH1_SendStatusStr("RTOS ticks", "", out);
  UTIL1_Num16sToStr(buf, sizeof buf, static_cast<int16_t>(configTICK_RATE_HZ));
  FSSH1_SendStr(buf, out);
  FSSH1_SendStr(" Hz, ", out);
  UTIL1_Num16sToStr(buf, sizeof buf, static_cast<int16_t>(portTICK_RATE_MS));
  FSSH1_SendStr(buf, out);
  FSSH1_SendStr(" ms\r\n", out);

  /* The free heap's digits and " bytes\r\n" fit the buffer for any heap below 10^7 bytes. */
  static_assert(configTOTAL_HEAP_SIZE < 10000000U, "the free heap's text fits its buffer");
  UTIL1_Num32uToStr(buf, sizeof buf, static_cast<uint32_t>(xPortGetFreeHeapSize()));
  UTIL1_strcat(buf, sizeof buf, " bytes\r\n");
  FSSH1_SendStatusStr(reinterpret_cast<const unsigned char *>("Free heap"), buf, out);

  FSSH1_SendStatusStr("Firmware", BUILD_STAMP, out);

  FSSH1_SendStatusStr("SW RTC", "", out);
  /* The date, then a space and the time; a clock that cannot be read gets its error text instead. */
  for (const ClockCommand *clock : CLOCK_COMMANDS) {
    UTIL1_strcpy(buf, sizeof buf, clock == &DATE_COMMAND ? "" : " ");
    if (clock->append(buf, sizeof buf) == ERR_OK) {
      FSSH1_SendStr(buf, out);
    } else {
      FSSH1_SendStr(clock->notReadable, io->stdErr);
      FSSH1_SendStr("! ", io->stdErr);
      res = ERR_FAILED;
    }
  }
  FSSH1_SendStr("\r\n", out);
  return res;
}

PE_NAMED_FUNCTION byte FSSH1_Date(const unsigned char *cmd, FSSH1_ConstStdIOTypePtr io)
{
  return RunClockCommand(DATE_COMMAND, cmd, io);
}

PE_NAMED_FUNCTION byte FSSH1_Time(const unsigned char *cmd, FSSH1_ConstStdIOTypePtr io)
{
  return RunClockCommand(TIME_COMMAND, cmd, io);
}

byte AddSWRTCDate(byte *buf, word bufSize)
{
  DATEREC date;
  if (TmDt1_GetDate(&date) != ERR_OK) {
    return ERR_FAILED;
  }
  UTIL1_strcatNum16uFormatted(buf, bufSize, date.Day, '0', 2U);
  UTIL1_chcat(buf, bufSize, '.');
  UTIL1_strcatNum16uFormatted(buf, bufSize, date.Month, '0', 2U);
  UTIL1_chcat(buf, bufSize, '.');
  UTIL1_strcatNum16u(buf, bufSize, date.Year); /* as many digits as it has */
  return ERR_OK;
}

byte AddSWRTCTime(byte *buf, word bufSize)
{
  TIMEREC time;
  if (TmDt1_GetTime(&time) != ERR_OK) {
    return ERR_FAILED;
  }
  UTIL1_strcatNum16sFormatted(buf, bufSize, time.Hour, '0', 2U);
  UTIL1_chcat(buf, bufSize, ':');
  UTIL1_strcatNum16sFormatted(buf, bufSize, time.Min, '0', 2U);
  UTIL1_chcat(buf, bufSize, ':');
  UTIL1_strcatNum16sFormatted(buf, bufSize, time.Sec, '0', 2U);
  UTIL1_chcat(buf, bufSize, ',');
  UTIL1_strcatNum16sFormatted(buf, bufSize, time.Sec100, '0', 2U);
  return ERR_OK;
}

void FSSH1_Init(void)
{
  serialHandle = AS1_Init(nullptr);
  RxBuf3_Init();
  charBuf = 0U;
  droppingRestOfLine = FALSE; /* the reader starts at the beginning of a whole line */
  restLost = FALSE;
  restWaitingAtReport = 0U;
  restAfterReport = FALSE;
  restEndsAtSilence = FALSE;
  lineDamaged = FALSE;
  rxLineDamaged = FALSE;
  rxLostSinceReport = FALSE;
  rxLostBeforeLineStart = FALSE;
  rxReportDue = FALSE;
  rxFreshAfterSilence = FALSE;
  rxReaderDue = FALSE;
  rxReadLost = FALSE;
  rxLineEndsStored = 0U;
  rxLineEndsRead = 0U;
  rxQuietTicks = 0U;
  while (AS1_ReceiveBlock(serialHandle, &charBuf, 1U) != ERR_OK) {
    Cpu_BusyWait();
  }
}

namespace {

/* A received byte is lost, in the UART or for want of room: the line it belongs to is damaged. */
void LoseByte(void)
{
  rxLineDamaged = TRUE;
  rxLostSinceReport = TRUE;
}

} // namespace

void AS1_OnBlockReceived(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  rxQuietTicks = 0U;
  if (RxBuf3_Put(charBuf) != ERR_OK) {
    LoseByte(); /* a byte that finds the buffer full is lost; the next one stored says so */
  } else if (IsLineEnd(charBuf)) {
    /* A damaged line ends here: the reader reports it when it reads this line end. */
    rxLineEndsStored++;
    rxLineDamaged = FALSE;
    rxReportDue = FALSE;
    rxFreshAfterSilence = FALSE;
  }
  (void)AS1_ReceiveBlock(serialHandle, &charBuf, 1U);
}

void AS1_OnError(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  rxQuietTicks = 0U; /* the line was busy, with a byte that did not arrive */
  RxBuf3_MarkLost();
  LoseByte();
}

void FSSH1_OnTick(void)
{
  if (rxQuietTicks < RX_SILENCE_TICKS) {
    rxQuietTicks++;
    if (rxQuietTicks == RX_SILENCE_TICKS) {
      if (rxFreshAfterSilence) {
        /* The line already reported has gone silent: the next byte stored starts a new line, and
         * what it lost in between its rest's report tells. */
        StartLineAfterRest();
        rxFreshAfterSilence = FALSE;
        rxReaderDue = TRUE;
      } else if (rxLineDamaged) {
        /* A paste that loses bytes arrives as one stream; a silence follows it: the line the bytes
         * were lost from is reported at the reader's next call. */
        rxReportDue = TRUE;
        rxLineDamaged = FALSE;
        rxReaderDue = TRUE;
      }
    }
  }
}

void AS1_OnBlockSent(LDD_TUserData *UserDataPtr)
{
  (void)UserDataPtr;
  FSSH1_SentFlag = TRUE;
}

void FSSH1_ReadChar(byte *c)
{
  if (RxBuf3_Get(c) != ERR_OK) {
    *c = '\0';
    return;
  }
  rxReadLost = rxReadLost || Marked(RxBuf3_MarksOfLastGet(), RxBuf3_MARK_LOST);
  if (IsLineEnd(*c)) {
    rxLineEndsRead++;
  }
}

void FSSH1_SendChar(byte ch)
{
  /* The driver reads the byte from this frame until its event, which comes before the return. The
   * flag is cleared first, so that a TRUE seen below can only come from this byte. */
  FSSH1_SentFlag = FALSE;
  while (AS1_SendBlock(serialHandle, &ch, 1U) != ERR_OK) {
    Cpu_BusyWait();
  }
  while (FSSH1_SentFlag == FALSE) {
    Cpu_BusyWait();
  }
}

bool FSSH1_KeyPressed(void)
{
  return RxBuf3_NofElements() != 0U;
}

bool FSSH1_ReaderDue(void)
{
  return rxReaderDue;
}
