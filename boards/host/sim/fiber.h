/* Execution contexts of the simulated CPU on the host: the reset context and one per task, each on
 * a host stack of its own. A context is entered the first time through makecontext/setcontext, and
 * from then on switched with _setjmp/_longjmp, which save and restore only the registers: no system
 * call (swapcontext saves the signal mask with one at every switch). Under AddressSanitizer every
 * switch is announced to it, so that it knows which stack is live, and the suspended contexts keep
 * the redzones of their live frames. */
#ifndef SIM_FIBER_H_
#define SIM_FIBER_H_

#include <setjmp.h>
#include <stddef.h>
#include <ucontext.h>

namespace sim {

class Fiber;
/* The context that called the machine's run (main()'s, a test's, the fuzzer's). */
Fiber &MainFiber();
/* The context running now. */
Fiber &CurrentFiber();
/* Suspends the running context and resumes `to`; returns when switched back. */
void SwitchTo(Fiber &to);
/* Resumes `to` and never comes back: the running context is given up. */
[[noreturn]] void AbandonTo(Fiber &to);
/* The first call of every new context. */
void FiberEntered();

class Fiber {
public:
  Fiber() = default; /* as is, the context of the caller, adopted at the first switch away from it */
  Fiber(const Fiber &) = delete;
  Fiber &operator=(const Fiber &) = delete;

  /* Prepares a context on [stack, stack + size) that starts in entry() at the first switch to it.
   * entry() must begin with FiberEntered() and must not return. Under AddressSanitizer the stack
   * must be unpoisoned (Machine::StackMemory's is). */
  void Create(void *stack, size_t size, void (*entry)());

private:
  friend void SwitchTo(Fiber &to);
  friend void AbandonTo(Fiber &to);
  friend void FiberEntered();
  friend void Arrived(void *fakeStack);
  bool Resume();

  ucontext_t first_{};  /* the entry, until the context has run */
  jmp_buf suspended_{}; /* where it was suspended, once it has run */
  bool started_ = false;
  const void *bottom_ = nullptr;
  size_t size_ = 0U;
  void *fakeStack_ = nullptr; /* AddressSanitizer's record of the suspended context */
};

} // namespace sim

#endif /* SIM_FIBER_H_ */
