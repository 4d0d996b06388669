/* Interactive runs: the firmware's serial line on this terminal or on a new pseudo-terminal, with
 * the virtual time paced to the wall clock (never ahead of it). */
#ifndef OUTSIDE_CONSOLE_H_
#define OUTSIDE_CONSOLE_H_

namespace outside {

/* The serial line on standard input and output. Input bytes are injected as they arrive; at the
 * end of the input the run waits until the firmware is quiet and ends with status 0. Ctrl-C ends
 * the run. Call before sim::Run. */
void StartTerminalConsole();

/* The serial line on a new pseudo-terminal in raw mode, its path printed on standard error; this
 * terminal shows a live view of the LEDs and the software clock. Ctrl-C ends the run. False when
 * no pseudo-terminal can be had. Call before sim::Run. */
bool StartPtyConsole();

} // namespace outside

#endif /* OUTSIDE_CONSOLE_H_ */
