/* The signals a run of corvane-sim answers: SIGINT, SIGTERM and SIGHUP end it cleanly, SIGUSR1
 * power-cycles the board of an interactive run. The handlers only note the signal; each mode checks
 * the note at its next observation, and waits with the signals let through (WaitMask), so that a
 * signal ends a wait at once. SIGPIPE is ignored, so a closed output is a failed write. */
#ifndef OUTSIDE_SIGNALS_H_
#define OUTSIDE_SIGNALS_H_

#include <signal.h>

namespace outside {

/* Installs the handlers. */
void CatchSignals();
/* Blocks the signals outside the waits that let them through (the interactive modes). */
void BlockSignals();
/* The signal that asked for the end (SIGINT, SIGTERM or SIGHUP), or 0. */
int CaughtSignal();
/* True once for every SIGUSR1 that came since the last call (several at once count once). */
bool TakePowerCycleRequest();
/* The signal mask to wait with (ppoll, pselect): the caught signals let through. */
const sigset_t &WaitMask();

/* Waits until `fd` has something to read (or its end) or a signal ending the run came: true for
 * the former. */
bool AwaitReadable(int fd);

} // namespace outside

#endif /* OUTSIDE_SIGNALS_H_ */
