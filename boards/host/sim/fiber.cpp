#include "fiber.h"

#include <stdio.h>
#include <stdlib.h>

#if defined(__SANITIZE_ADDRESS__)
#define SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ASAN 1
#endif
#endif

#ifdef SIM_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {

namespace {

Fiber mainFiber;
Fiber *current = &mainFiber;
Fiber *previous = nullptr; /* the context that switched to the current one */

/* AddressSanitizer hands back the bounds of the stack just left; the main context's are learnt so. */
void Arrived(void *fakeStack)
{
#ifdef SIM_ASAN
  const void *bottom = nullptr;
  size_t size = 0U;
  __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
  if ((previous != nullptr) && (previous->StackBottom() == nullptr)) {
    previous->Adopt(bottom, size);
  }
#else
  (void)fakeStack;
#endif
}

} // namespace

Fiber &MainFiber()
{
  return mainFiber;
}

void Fiber::Create(void *stack, size_t size, void (*entry)())
{
  if (getcontext(&context_) != 0) {
    perror("corvane-sim: getcontext");
    abort();
  }
  context_.uc_stack.ss_sp = stack;
  context_.uc_stack.ss_size = size;
  context_.uc_link = nullptr;
  makecontext(&context_, entry, 0);
  bottom_ = stack;
  size_ = size;
}

void SwitchTo(Fiber &to)
{
  Fiber &from = *current;
  previous = &from;
  current = &to;
#ifdef SIM_ASAN
  __sanitizer_start_switch_fiber(&from.fakeStack_, to.bottom_, to.size_);
#endif
  swapcontext(&from.context_, &to.context_);
  Arrived(from.fakeStack_);
}

void AbandonTo(Fiber &to)
{
  previous = current;
  current = &to;
#ifdef SIM_ASAN
  __sanitizer_start_switch_fiber(nullptr, to.bottom_, to.size_);
#endif
  setcontext(&to.context_);
  abort(); /* setcontext returns only on failure */
}

void FiberEntered()
{
  Arrived(nullptr);
}

} // namespace sim
