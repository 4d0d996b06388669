/* The simulated board as one machine object: the CPU (virtual time in 48 MHz core cycles, one
 * interrupt mask over three exceptions of equal priority, the CPU's waits), the hardware deadlines
 * of the device models, the device models themselves (UART0, SysTick, the PWM channels), the host
 * memory that stands for the board's RAM, and the power: a run powers the board up, and every
 * power-up starts from the same state, the firmware's own data included (image.h).
 *
 * Zero-time CPU: firmware code takes no virtual time. Time passes only in a wait, which jumps to
 * the earliest armed deadline, fires it (the device models raise interrupts) and then takes the
 * pending interrupts. Only one context runs at a time: there are no threads and no locks.
 *
 * The models know hardware only: no firmware header is included here. What a front end may use is
 * in frontend.h; the free functions below are the CPU as the board layer and the tests see it. */
#ifndef SIM_MACHINE_H_
#define SIM_MACHINE_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "fiber.h"
#include "pwm.h"
#include "systick.h"
#include "uart.h"

namespace sim {

class Listener;

/* Exception numbers of the Cortex-M0+: lower numbers are taken first among pending ones. */
enum class Exception : uint8_t { PendSV = 14, SysTick = 15, UART0 = 16 + 12 };
using Handler = void (*)();

/* The outside of the board, called from a wait. The observer runs at the start of every wait, at
 * the current time, when the firmware is waiting; it may arm deadlines or end the run. The pacer is
 * given the time of the next deadline before time jumps there; it returns the time it reached, which
 * is earlier when it injected something on the way (after Advance()). */
using Observer = void (*)();
using Pacer = Cycles (*)(Cycles next);

/* Counters for the figures of a run, from power-up. */
struct Statistics {
  uint64_t waits;
  uint64_t interrupts;
};

class Machine {
public:
  Machine();
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  /* ---- Power ---- */
  /* Powers the board up and runs `reset` as the CPU's code after power-up, on a context of its own,
   * until Finish; returns Finish's status. Each call is a power-up from the same state: models,
   * RAM, the firmware's data. A power cycle requested meanwhile powers up again within the call. */
  int Run(void (*reset)());
  /* Ends the run from any context of the CPU; Run then returns `status`. What the suspended and
   * abandoned contexts held is given up, as a power-off gives it up. */
  [[noreturn]] void Finish(int status);
  /* Asks for a power cycle at the CPU's next wait: the board is powered off and up again, virtual
   * time restarts at 0 and the firmware runs from its reset. */
  void RequestPowerCycle() { powerCycleRequested_ = true; }
  bool PowerCycleRequested() const { return powerCycleRequested_; }
  /* Power-ups since the process started. */
  uint64_t PowerUps() const { return powerUps_; }

  /* ---- Checkpoints ---- */
  /* From a context of the CPU where no task is mid-way (an idle observer): saves the whole board as
   * it is, the firmware's data, the task stacks, the models and the time, and returns. Each later
   * RunFromCheckpoint() is a run that starts right here, as if this call had just returned, on the
   * board as it was: a boot's work done once and resumed many times (the board fuzz target). */
  void SaveCheckpoint();
  bool HasCheckpoint() const { return checkpoint_ != nullptr; }
  /* Runs from the checkpoint until Finish; returns Finish's status. */
  int RunFromCheckpoint();

  /* ---- Time and deadlines ---- */
  Cycles Now() const { return now_; }
  /* Moves the virtual time forward to `to`, which must not lie beyond an armed deadline. For pacers. */
  void Advance(Cycles to);
  Cycles Earliest() const;

  /* ---- Exceptions and the mask ---- */
  void Install(Exception exception, Handler handler);
  void Raise(Exception exception);
  bool IsPending(Exception exception) const;
  bool AnyPending() const { return pending_ != 0U; }
  bool Masked() const { return primask_; }
  bool SetMask(bool masked);
  bool InHandler() const { return inHandler_; }
  void BeginHandler() { inHandler_ = true; }
  void ReturnFromHandler();

  /* ---- Waits ---- */
  /* One pass of a CPU wait (a busy-wait loop's). */
  void Wait();
  /* One pass of the idle task's wait: the idle observer runs first. */
  void IdleWait();
  /* True once the CPU has waited with interrupts masked (the stop of the unrecoverable conditions). */
  bool Stopped() const { return stopped_; }
  /* True while the CPU's latest wait is the idle task's: no task had anything to do. */
  bool WaitingInIdle() const { return waitingInIdle_; }

  /* ---- The outside ---- */
  void SetObserver(Observer observer) { observer_ = observer; }
  void SetPacer(Pacer pacer) { pacer_ = pacer; }
  /* Called at each pass of the idle task's wait, before time moves on: a point where no other task
   * is mid-way. It must not block. */
  void SetIdleObserver(void (*observer)()) { idleObserver_ = observer; }
  /* Listeners see every byte on the serial line and every PWM change (frontend.h). They outlive
   * power cycles. */
  void AddListener(Listener *listener);
  void RemoveListener(Listener *listener);
  const std::vector<Listener *> &Listeners() const { return listeners_; }

  /* ---- RAM ---- */
  /* Host memory for a context's stack, `bytes` long and 16-byte aligned, owned by the machine until
   * the next power-up (when it is handed out again). */
  unsigned char *StackMemory(size_t bytes);

  const Statistics &Stats() const { return statistics_; }

private:
  friend class Deadline;
  static constexpr size_t MAX_DEADLINES = 8U;
  static constexpr unsigned EXCEPTIONS = 64U; /* numbers up to 16 + 47, the NVIC's reach on the M0+ */

  /* First: the models' deadlines register here as the models are made. */
  Deadline *deadlines_[MAX_DEADLINES] = {};
  size_t deadlineCount_ = 0U;

  /* The device models. */
  Uart uart_;
  SysTick systick_;
  Pwm pwm_;

public:
  Uart &Uart0() { return uart_; }
  const Uart &Uart0() const { return uart_; }
  SysTick &SysTickTimer() { return systick_; }
  const SysTick &SysTickTimer() const { return systick_; }
  Pwm &PwmChannels() { return pwm_; }
  const Pwm &PwmChannels() const { return pwm_; }

private:
  void PowerUp();
  int RunFrom(Fiber &first);
  void Capture();
  void Restore();
  void TakePending();
  void FireDue();
  void OneWait();
  bool Paced(Cycles next);
  void Register(Deadline *deadline);
  void Armed(Cycles when);
  void Disarmed(Cycles when)
  {
    if (when == earliest_) {
      earliestStale_ = true;
    }
  }
  static void ResetEntry();

  Cycles now_ = 0U;
  mutable Cycles earliest_ = NEVER;    /* the earliest armed deadline, while !earliestStale_ */
  mutable bool earliestStale_ = false; /* a deadline at earliest_ was disarmed or fired */
  bool armedWhileFiring_ = false;
  Handler handlers_[EXCEPTIONS] = {};
  uint64_t pending_ = 0U; /* bit n: exception n pending */
  bool primask_ = false;
  bool inHandler_ = false;
  bool firing_ = false; /* a wait is firing deadlines: raised interrupts wait for its end */
  bool stopped_ = false;
  bool waitingInIdle_ = false;
  Statistics statistics_{};

  Observer observer_ = nullptr;
  Pacer pacer_ = nullptr;
  void (*idleObserver_)() = nullptr;
  std::vector<Listener *> listeners_;

  /* The reset context: start-up code and, on the board, the main stack. */
  Fiber resetFiber_;
  void (*resetEntry_)() = nullptr;
  int finishStatus_ = 0;
  bool powerCycleRequested_ = false;
  bool running_ = false;
  uint64_t powerUps_ = 0U;

  struct Block {
    std::unique_ptr<unsigned char[]> memory;
    size_t bytes;
  };
  std::vector<Block> ram_; /* handed out in order; kept over power-ups for the same requests */
  size_t ramUsed_ = 0U;

  struct Checkpoint;
  std::unique_ptr<Checkpoint> checkpoint_;
  bool checkpointRequested_ = false;
  Fiber *checkpointFiber_ = nullptr; /* the context that saved it, resumed by a run from it */
};

/* The one machine of the process: the board the firmware's drivers reach, as a chip's drivers reach
 * its peripherals at fixed addresses. Made at the first call, never destroyed (an exit from inside
 * the run must not free the stack it runs on). */
Machine &MakeTheMachine();
extern Machine *theMachine;
inline Machine &TheMachine()
{
  return (theMachine != nullptr) ? *theMachine : MakeTheMachine();
}

/* ---- The CPU as the board layer and the tests use it: the machine's, by name. ---- */
inline Cycles Now()
{
  return TheMachine().Now();
}
inline void Install(Exception exception, Handler handler)
{
  TheMachine().Install(exception, handler);
}
/* Makes the exception pending and takes it at once when the CPU can (mask clear, no handler
 * running, not inside a wait's firing). It stays pending otherwise and runs at the next chance.
 * A pending exception is taken once, however often it was raised. */
inline void Raise(Exception exception)
{
  TheMachine().Raise(exception);
}
inline bool IsPending(Exception exception)
{
  return TheMachine().IsPending(exception);
}
inline bool AnyPending()
{
  return TheMachine().AnyPending();
}
/* PRIMASK. SetMask returns the previous mask; clearing it takes what is pending. */
inline bool Masked()
{
  return TheMachine().Masked();
}
inline bool SetMask(bool masked)
{
  return TheMachine().SetMask(masked);
}
inline bool InHandler()
{
  return TheMachine().InHandler();
}
/* For the kernel port: the first task starts as if from an exception return (after SVCall on the
 * board), so its start runs inside a handler that the task's own context ends. */
inline void BeginHandler()
{
  TheMachine().BeginHandler();
}
inline void ReturnFromHandler()
{
  TheMachine().ReturnFromHandler();
}
/* One pass of a CPU wait: the firmware's idle wait and busy-wait loops call it. With interrupts
 * masked the CPU can never leave its loop: the board notes it as stopped, and time runs on. */
inline void Wait()
{
  TheMachine().Wait();
}
inline bool Stopped()
{
  return TheMachine().Stopped();
}
inline void SetObserver(Observer observer)
{
  TheMachine().SetObserver(observer);
}
inline void SetPacer(Pacer pacer)
{
  TheMachine().SetPacer(pacer);
}
inline void SetIdleObserver(void (*observer)())
{
  TheMachine().SetIdleObserver(observer);
}
inline void Advance(Cycles to)
{
  TheMachine().Advance(to);
}
inline int Run(void (*reset)())
{
  return TheMachine().Run(reset);
}
[[noreturn]] inline void Finish(int status)
{
  TheMachine().Finish(status);
}
inline const Statistics &Stats()
{
  return TheMachine().Stats();
}
/* A fault of the board itself (not of the firmware): message on stderr, then exit status 3. */
[[noreturn]] void Fault(const char *what);

} // namespace sim

#endif /* SIM_MACHINE_H_ */
