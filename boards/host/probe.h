/* The firmware-state probe of the simulated board: what a front end may show of the firmware's own
 * state, read as a debugger reads a halted board's memory, through the board layer. No front end
 * includes a component's header; the hardware models know nothing of these.
 *
 * Call from the machine's idle observer (the idle task's wait: no task is mid-way). A read is
 * refused while the firmware could be inside a critical section or an interrupt is about to run,
 * where the values may be half written. */
#ifndef HOST_PROBE_H_
#define HOST_PROBE_H_

#include <stdint.h>

namespace board {
namespace probe {

/* The software clock (Generated_Code/TmDt1). */
struct Clock {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
};

/* The clock as the firmware holds it; false (and `clock` untouched) when it cannot be read now. */
bool ReadClock(Clock &clock);

/* The receive path, for the board fuzz target and the soak: each byte the serial driver hands to
 * the firmware's receive event (AS1_OnBlockReceived), in order, and whether the firmware's receive
 * ring buffer kept it (its count grew; the buffer drops the newest byte when full). The observer
 * stays over power-ups. */
using ReceiveObserver = void (*)(uint8_t byte, bool stored);
void SetReceiveObserver(ReceiveObserver observer);

/* The serial driver's side (AS1.cpp), in its receive interrupt: the observer now (null: none), and
 * the count of the firmware's receive ring buffer. The driver holds weak stand-ins of both, so that
 * a program without the probe (the driver's own tests) has no observer. */
ReceiveObserver CurrentReceiveObserver();
unsigned ReceiveBufferHeld();

} // namespace probe
} // namespace board

#endif /* HOST_PROBE_H_ */
