/* Execution contexts of the simulated CPU on the host: the reset context and one per task, each on
 * a host stack of its own, switched with swapcontext. Under AddressSanitizer every switch is
 * announced to it, so that it knows which stack is live. */
#ifndef SIM_FIBER_H_
#define SIM_FIBER_H_

#include <stddef.h>
#include <ucontext.h>

namespace sim {

class Fiber;
/* main()'s own context. */
Fiber &MainFiber();
/* Suspends the running context and resumes `to`; returns when switched back. */
void SwitchTo(Fiber &to);
/* Resumes `to` and never comes back: the running context is given up. */
[[noreturn]] void AbandonTo(Fiber &to);
/* The first call of every new context. */
void FiberEntered();

class Fiber {
public:
  Fiber() = default; /* as is, the context of main(), adopted at the first switch away from it */
  Fiber(const Fiber &) = delete;
  Fiber &operator=(const Fiber &) = delete;

  /* Prepares a context on [stack, stack + size) that starts in entry() at the first switch to it.
   * entry() must begin with FiberEntered() and must not return. */
  void Create(void *stack, size_t size, void (*entry)());

  const void *StackBottom() const { return bottom_; }
  size_t StackSize() const { return size_; }
  /* Records the bounds of a stack not made by Create (main()'s), once known. */
  void Adopt(const void *bottom, size_t size)
  {
    bottom_ = bottom;
    size_ = size;
  }

private:
  friend void SwitchTo(Fiber &to);
  friend void AbandonTo(Fiber &to);
  friend void FiberEntered();
  ucontext_t context_{};
  const void *bottom_ = nullptr;
  size_t size_ = 0U;
  void *fakeStack_ = nullptr; /* AddressSanitizer's record of the suspended context */
};

} // namespace sim

#endif /* SIM_FIBER_H_ */
