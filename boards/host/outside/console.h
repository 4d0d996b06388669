/* Interactive runs: the firmware's serial line on this terminal or on a new pseudo-terminal, with
 * the virtual time paced to the wall clock (never ahead of it), or to a multiple of it. */
#ifndef OUTSIDE_CONSOLE_H_
#define OUTSIDE_CONSOLE_H_

#include "sim/board.h"

namespace outside {

struct ConsoleSettings {
  double speed = 1.0;       /* virtual seconds per wall second; 0: as fast as possible */
  bool record = false;      /* what is typed goes through the live player (player.h) */
  bool atOnce = false;      /* the pseudo-terminal's board powers up without waiting for a client */
  bool viewLines = false;   /* the live view also to an output that is no terminal in the foreground */
  void (*each)() = nullptr; /* called at every observation first; it may end the run */
};

/* The serial line on standard input and output. Input bytes are injected as they arrive; at the
 * end of the input the run waits until the firmware is quiet and ends with status 0. A signal ends
 * the run with status 0. Call before the board's Run. */
void StartTerminalConsole(sim::Board &board, const ConsoleSettings &chosen);

/* The serial line on a new pseudo-terminal, its path printed on standard error. Whenever a client
 * opens the line it is set to raw mode (38400 8N1), whatever the client before left; while no client
 * has it open, what the firmware sends is lost, as on an unconnected line. While this terminal's
 * foreground is the process, it shows a live view of the LEDs and the software clock, and its key r
 * power-cycles the board (as SIGUSR1 does in every interactive mode); to another output the view
 * goes only with `viewLines`, a line at each change. A signal ends the run with status 0. False
 * when no pseudo-terminal can be had. Call before the board's Run. */
bool StartPtyConsole(sim::Board &board, const ConsoleSettings &chosen);

/* Blocks until the first client opens the pseudo-terminal and has had time to set it up (a client
 * such as picocom flushes the line after opening it). False when a signal came first. */
bool AwaitPtyClient();

/* For the end of a run: the output held is written out. False (with a message on standard error)
 * when a write to standard output failed during the run. */
bool FinishConsole();

} // namespace outside

#endif /* OUTSIDE_CONSOLE_H_ */
