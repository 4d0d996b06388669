/* The board's CPU layer (Cpu.h): the interrupt mask behind EnterCritical and the busy wait.
 *
 * The mask is a flag. An "interrupt" handler set by a test is taken wherever the real one could be:
 * each time the mask is about to be set while clear, and each time it has just been cleared, with the
 * mask set while it runs and never re-entered. Code that touches shared state outside its critical
 * section therefore sees the handler's effect at the wrong moment.
 *
 * The busy wait counts and runs onBusyWait, in which a fake peripheral (FakeAS1) makes progress, as
 * time passes there on a board, or a test stops a loop that never ends on a board (by throwing). */
#ifndef TEST_SUPPORT_FAKE_CPU_H_
#define TEST_SUPPORT_FAKE_CPU_H_

#include <functional>

namespace fake_cpu {

struct State {
  bool masked = false;        /* the simulated interrupt mask */
  unsigned maskCalls = 0U;    /* Cpu_MaskInterrupts calls */
  unsigned restoreCalls = 0U; /* Cpu_RestoreInterrupts calls */
  unsigned interrupts = 0U;   /* handler runs */
  void (*handler)() = nullptr;
  unsigned busyWaits = 0U;          /* Cpu_BusyWait calls */
  std::function<void()> onBusyWait; /* runs inside every Cpu_BusyWait */
};

extern State state;

/* Clears the mask, the counters, the handler and the busy wait's hook, and SR_lock and SR_reg. */
void Reset();
/* The handler taken at each opportunity from now on; nullptr for none. */
void SetInterrupt(void (*handler)());

} /* namespace fake_cpu */

#endif /* TEST_SUPPORT_FAKE_CPU_H_ */
