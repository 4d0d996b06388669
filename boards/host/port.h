/* What the host board's kernel port offers beyond the kernel's own interface: for the simulator's
 * outside (the live view) and for the figures of a run. */
#ifndef HOST_PORT_H_
#define HOST_PORT_H_

#include <stdint.h>

namespace sim {

/* Called by the idle task at each pass of its wait, before time moves on: a point where no other
 * task is mid-way. The observer must not block. */
void SetIdleObserver(void (*observer)());
/* Task switches made so far. */
uint64_t TaskSwitches();

} // namespace sim

#endif /* HOST_PORT_H_ */
