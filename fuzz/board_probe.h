// Observation of the simulated board running the real firmware, for the board fuzz target and the
// soak: the serial output, the fate of every received byte in the receive ring buffer, the kernel's
// lists and the tasks' stacks. Nothing here changes the firmware's behaviour.
//
// The ring buffer is watched by wrapping RxBuf3_Init, RxBuf3_Put and RxBuf3_Get at link time
// (-Wl,--wrap, see CORVANE_BOARD_PROBE_LINK_OPTIONS in board_sources.cmake): each Put is refused
// exactly when 32 bytes are held (the newest is dropped), and each Get returns the oldest accepted
// byte not read yet (nothing reordered).
#ifndef FUZZ_BOARD_PROBE_H_
#define FUZZ_BOARD_PROBE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace probe {

// Taps the UART line: output captured, arrivals counted. Call before sim::Run.
void Install();

// Quiet on the serial line (outside/quiet.h) and, unless the CPU has stopped, nothing left in the
// firmware's receive ring buffer: every byte received has been read. (The line alone cannot tell
// that a shell reading one NUL per poll is still at work.)
bool Settled();

// Bytes the firmware sent since the last ClearOutput().
const std::string &Output();
void ClearOutput();

struct RingFigures {
  uint64_t arrived;  // bytes that reached the UART's receive register
  uint64_t accepted; // stored by RxBuf3_Put
  uint64_t dropped;  // refused by RxBuf3_Put: the buffer was full
  uint64_t read;     // taken by RxBuf3_Get
  uint32_t overruns; // lost in the UART before the firmware saw them
};
RingFigures Ring();
// The bytes taken by RxBuf3_Get since the last call, in order: what the line reader read.
std::string TakeRead();
// "" while every Put and Get has kept the rules, else the first rule broken.
const std::string &RingProblem();

// Called with each byte offered to RxBuf3_Put, as it is offered, and whether it was stored; and with
// each command the application's groups are offered (LEDR_ParseCommand, the first of the chain, is
// wrapped too). Null: nobody told.
void SetReceiveObserver(void (*observer)(uint8_t byte, bool stored));
void SetCommandObserver(void (*observer)(const std::string &cmd));

// "" when the kernel's lists hold exactly the firmware's three tasks consistently (links both ways,
// counts, containers, sorted delayed lists, each ready task in the list of its priority, the running
// task among them, the scheduler running and not locked, every switched-away task's saved stack
// pointer above its stack's start), else what is wrong. Call where no task is mid-way (the idle
// task's wait).
std::string KernelProblem();

struct TaskFigure {
  std::string name;
  unsigned priority;
  unsigned number;
  size_t neverUsedBytes; // from the stack's lowest byte up, still holding the creation fill 0xA5
};
// The tasks, by task number.
std::vector<TaskFigure> Tasks();

} // namespace probe

#endif // FUZZ_BOARD_PROBE_H_
