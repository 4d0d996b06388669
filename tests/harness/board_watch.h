/* Observation of the simulated board running the real firmware, for the board fuzz target and the
 * soak: whether the firmware has settled, the serial output, the receive path and the commands the
 * groups are offered, the kernel's lists and the tasks' stacks. Nothing here changes the firmware's
 * behaviour: it reads, as a debugger would, at points where no task is mid-way. The receive path and
 * the commands offered are the board's firmware events (sim/listener.h, from its probe). */
#ifndef HARNESS_BOARD_WATCH_H_
#define HARNESS_BOARD_WATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board.h"

namespace watch {

/* Listens to the board from here on: its firmware events, and with captureOutput its serial output. */
void Install(sim::Board &board, bool captureOutput);

/* Bytes the firmware sent since the last ClearOutput(). */
const std::string &Output();
void ClearOutput();

/* The firmware is quiet (outside/quiet.h): among the rest, nothing left in its receive ring buffer,
 * every byte received has been read. (The line alone cannot tell that a shell reading one NUL per
 * poll is still at work.) */
bool Settled();

/* Called with each byte handed to the firmware's receive event, as it is, and whether the receive
 * ring buffer stored it; and with each command the application's groups are offered
 * (LEDR_ParseCommand, the first of the chain). Null: nobody told. Both stay over power-ups. */
void SetReceiveObserver(void (*observer)(uint8_t byte, bool stored));
void SetCommandObserver(void (*observer)(const std::string &cmd));

/* "" when the kernel's lists hold exactly the firmware's three tasks consistently (links both ways,
 * counts, containers, sorted delayed lists, each ready task in the list of its priority, the running
 * task among them, the scheduler running and not locked, every switched-away task's saved stack
 * pointer above its stack's start), else what is wrong. Call where no task is mid-way (the idle
 * task's wait). */
std::string KernelProblem();

struct TaskFigure {
  std::string name;
  unsigned priority;
  unsigned number;
  size_t neverUsedBytes; /* from the stack's lowest byte up, still holding the creation fill 0xA5 */
};
/* The tasks, by task number. */
std::vector<TaskFigure> Tasks();

} // namespace watch

#endif /* HARNESS_BOARD_WATCH_H_ */
