/* A fake of the board's interrupt masking for the host tests of the components that share state
 * with an interrupt. It owns SR_lock and SR_reg (instead of Cpu.cpp, which pulls in the whole
 * firmware) and keeps a simulated interrupt mask.
 *
 * An "interrupt" handler set by a test is taken wherever the real one could be: each time the mask
 * is about to be set while clear, and each time it has just been cleared. Code that touches shared
 * state outside its critical section therefore sees the handler's effect at the wrong moment. */
#ifndef FAKE_CPU_H_
#define FAKE_CPU_H_

#include <stdint.h>

namespace fake_cpu {

struct State {
  bool masked = false;       /* the simulated interrupt mask */
  unsigned maskCalls = 0U;   /* Cpu_MaskInterrupts calls */
  unsigned restoreCalls = 0U; /* Cpu_RestoreInterrupts calls */
  unsigned interrupts = 0U;  /* handler runs */
  void (*handler)() = nullptr;
};

extern State state;

/* Clears the mask, the counters and the handler, and SR_lock and SR_reg. */
void Reset();
/* The handler taken at each opportunity from now on; nullptr for none. */
void SetInterrupt(void (*handler)());

} // namespace fake_cpu

#endif /* FAKE_CPU_H_ */
