/* _longjmp must not be the fortified one, which refuses a jump to another stack. */
#undef _FORTIFY_SOURCE
#include "fiber.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "asan.h"

#ifdef SIM_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {

namespace {

/* The contexts of the host thread that runs the board. */
Fiber mainFiber;
Fiber *current = &mainFiber;
Fiber *previous = nullptr; /* the context that switched to the current one */

#ifdef SIM_ASAN
/* AddressSanitizer's own _longjmp clears the shadow of the stack it leaves, from the jump to that
 * stack's top, with a system call on the way (sigaltstack): a third of the fuzz target's time, and
 * the live frames of the context being suspended lose their redzones. The switch has told the
 * sanitizer all it needs, so it jumps with the C library's _longjmp, from a frame of no
 * instrumentation (Resume) that leaves no redzones behind. */
using LongJump = void (*)(jmp_buf, int);
LongJump FindLibcLongJump()
{
  void *const libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  void *const symbol = (libc != nullptr) ? dlsym(libc, "_longjmp") : nullptr;
  if (symbol == nullptr) {
    fprintf(stderr, "corvane-sim: the C library's _longjmp cannot be found\n");
    abort();
  }
  return reinterpret_cast<LongJump>(symbol);
}
const LongJump libcLongJump = FindLibcLongJump();
#endif

} // namespace

/* AddressSanitizer hands back the bounds of the stack just left; the caller's are learnt so. */
void Arrived(void *fakeStack)
{
#ifdef SIM_ASAN
  const void *bottom = nullptr;
  size_t size = 0U;
  __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
  if (previous == &mainFiber) {
    mainFiber.bottom_ = bottom;
    mainFiber.size_ = size;
  }
#else
  (void)fakeStack;
#endif
}

Fiber &MainFiber()
{
  return mainFiber;
}

Fiber &CurrentFiber()
{
  return *current;
}

void Fiber::Create(void *stack, size_t size, void (*entry)())
{
  if (getcontext(&first_) != 0) {
    perror("corvane-sim: getcontext");
    abort();
  }
  first_.uc_stack.ss_sp = stack;
  first_.uc_stack.ss_size = size;
  first_.uc_link = nullptr;
  makecontext(&first_, entry, 0);
  started_ = false;
  bottom_ = stack;
  size_ = size;
  fakeStack_ = nullptr;
}

/* Continues this context where it was suspended, or enters it the first time; returns only when
 * the context cannot be entered. (Not seen as a function that never returns: AddressSanitizer would
 * unpoison the stack being left before the call, the live frames of the suspended context.) */
#ifdef SIM_ASAN
__attribute__((no_sanitize("address")))
#endif
bool Fiber::Resume()
{
  if (started_) {
#ifdef SIM_ASAN
    libcLongJump(suspended_, 1);
#else
    _longjmp(suspended_, 1);
#endif
  }
  started_ = true;
  (void)setcontext(&first_);
  return false;
}

namespace {

[[noreturn]] void CannotEnter()
{
  perror("corvane-sim: setcontext");
  abort();
}

} // namespace

void SwitchTo(Fiber &to)
{
  Fiber &from = *current;
  previous = &from;
  current = &to;
  from.started_ = true;
  if (_setjmp(from.suspended_) == 0) {
#ifdef SIM_ASAN
    __sanitizer_start_switch_fiber(&from.fakeStack_, to.bottom_, to.size_);
#endif
    if (!to.Resume()) {
      CannotEnter();
    }
  }
  Arrived(from.fakeStack_);
}

void AbandonTo(Fiber &to)
{
  previous = current;
  current = &to;
#ifdef SIM_ASAN
  __sanitizer_start_switch_fiber(nullptr, to.bottom_, to.size_);
#endif
  (void)to.Resume();
  CannotEnter();
}

void FiberEntered()
{
  Arrived(nullptr);
}

} // namespace sim
