/* What the host board's kernel port offers beyond the kernel's own interface: for the simulator's
 * outside (the live view) and for the figures of a run. */
#ifndef HOST_PORT_H_
#define HOST_PORT_H_

#include <stdint.h>

#include "sim/machine.h" /* SetIdleObserver: the idle task's wait is the machine's IdleWait */

namespace sim {

/* Task switches made since power-up. */
uint64_t TaskSwitches();

} // namespace sim

#endif /* HOST_PORT_H_ */
