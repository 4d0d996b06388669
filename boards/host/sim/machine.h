/* The simulated CPU of the host board: virtual time in 48 MHz core cycles, the hardware deadlines
 * of the device models, one interrupt mask (PRIMASK) over three exceptions of equal priority, the
 * CPU's waits, and the run that hosts the firmware.
 *
 * Zero-time CPU: firmware code takes no virtual time. Time passes only in wait(), which jumps to the
 * earliest armed deadline, fires it (the device models raise interrupts) and then takes the pending
 * interrupts. Only one context runs at a time: there are no threads and no locks. */
#ifndef SIM_MACHINE_H_
#define SIM_MACHINE_H_

#include <stddef.h>
#include <stdint.h>

#include "Board.h"
#include "FreeRTOS.h"

namespace sim {

using Cycles = uint64_t;

constexpr Cycles kCoreHz = BOARD_CORE_CLOCK_HZ;
/* UART0: 4x oversampling on both edges with divisor 313, so a bit is 4 * 313 core cycles, and an
 * 8N1 character is 10 bits. */
constexpr Cycles kCharCycles = Cycles{BOARD_UART0_FRAME_BITS} * BOARD_UART0_OVERSAMPLING * BOARD_UART0_DIVISOR;
constexpr Cycles kTickCycles = BOARD_TICK_COUNTS; /* the SysTick period: 10 ms */
constexpr Cycles kNever = UINT64_MAX;

static_assert(kCharCycles == 12520U, "one character of the console line");
static_assert(kTickCycles == 480000U && kTickCycles * configTICK_RATE_HZ == kCoreHz, "a 10 ms tick");

constexpr Cycles Milliseconds(uint64_t ms) { return ms * (kCoreHz / 1000U); }

/* The virtual time since power-up. */
Cycles Now();

/* A hardware deadline of a device model. Objects of static storage duration only: each registers
 * itself once. Deadlines due at the same time fire in the order they were registered. */
class Deadline {
public:
  using Fire = void (*)();
  explicit Deadline(Fire fire);
  Deadline(const Deadline &) = delete;
  Deadline &operator=(const Deadline &) = delete;

  void Arm(Cycles when); /* when >= Now() */
  void Disarm() { when_ = kNever; }
  bool Armed() const { return when_ != kNever; }
  Cycles When() const { return when_; }

  /* Disarms and fires the deadline when it is due at `at`; true when it fired. */
  bool FireIfDue(Cycles at);

private:
  Fire fire_;
  Cycles when_ = kNever;
};

/* Exception numbers of the Cortex-M0+: lower numbers are taken first among pending ones. */
enum class Exception : uint8_t { PendSV = 14, SysTick = 15, UART0 = 16 + 12 };
using Handler = void (*)();

/* The handler taken for an exception; until set, taking it is a fault of the board. */
void Install(Exception exception, Handler handler);
/* Makes the exception pending and takes it at once when the CPU can (mask clear, no handler
 * running, not inside a wait's firing). It stays pending otherwise and runs at the next chance.
 * A pending exception is taken once, however often it was raised. */
void Raise(Exception exception);
bool IsPending(Exception exception);
bool AnyPending();

/* PRIMASK. SetMask returns the previous mask; clearing it takes what is pending. */
bool Masked();
bool SetMask(bool masked);
bool InHandler();
/* For the kernel port: the first task starts as if from an exception return (after SVCall on the
 * board), so its start runs inside a handler that the task's own context ends. */
void BeginHandler();
void ReturnFromHandler();

/* One pass of a CPU wait: the firmware's idle wait and busy-wait loops call it. It jumps to the
 * earliest deadline, fires it and takes the pending interrupts. With interrupts masked the CPU can
 * never leave its loop: the board notes it as stopped, and time runs on. */
void Wait();
/* True once the CPU has waited with interrupts masked (the stop of the unrecoverable conditions). */
bool Stopped();

/* The outside of the board, called from Wait(). The observer runs at the start of every wait, at
 * the current time, when the firmware is waiting; it may arm deadlines or end the run. The pacer is
 * given the time of the next deadline before time jumps there; it returns the time it reached, which
 * is earlier when it injected something on the way (after Advance()). */
using Observer = void (*)();
using Pacer = Cycles (*)(Cycles next);
void SetObserver(Observer observer);
void SetPacer(Pacer pacer);
/* Moves the virtual time forward to `to`, which must not lie beyond an armed deadline. For pacers. */
void Advance(Cycles to);

/* Runs `reset` as the CPU's code after power-up, on a context of its own, until Finish is called;
 * returns Finish's status. Called once per process, from main(). */
int Run(void (*reset)());
/* Ends the run from any context of the CPU; Run then returns status. */
[[noreturn]] void Finish(int status);
/* A fault of the board itself (not of the firmware): message on stderr, then exit status 3. */
[[noreturn]] void Fault(const char *what);

/* Counters for the figures of a run. */
struct Statistics {
  uint64_t waits;
  uint64_t interrupts;
};
const Statistics &Stats();

} // namespace sim

#endif /* SIM_MACHINE_H_ */
