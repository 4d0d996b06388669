/* Stand-in for the board's CPU layer: the critical section's mask and the busy wait, in which the
 * fake hardware (FakeAS1) makes progress, as time passes there on the simulated board. */
#ifndef SHELL_TEST_FAKE_CPU_H_
#define SHELL_TEST_FAKE_CPU_H_

#include <functional>

namespace fake_cpu {

extern unsigned busyWaits;
extern bool masked;                   /* interrupts masked by the critical section */
extern std::function<void()> onBusyWait; /* runs inside every Cpu_BusyWait */

void Reset();

} /* namespace fake_cpu */

#endif /* SHELL_TEST_FAKE_CPU_H_ */
