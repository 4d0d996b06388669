/* The native board as one machine object: the CPU (virtual time in 48 MHz core cycles, one
 * interrupt mask over three exceptions of equal priority, the CPU's waits), the hardware deadlines
 * of the device models, the device models themselves (UART0, SysTick, the PWM channels), the host
 * memory that stands for the board's RAM, and the power: a run powers the board up, and every
 * power-up starts from the same state, the firmware's own data included (image.h).
 *
 * Zero-time CPU: firmware code takes no virtual time. Time passes only in a wait, which jumps to
 * the earliest armed deadline, fires it (the device models raise interrupts) and then takes the
 * pending interrupts. Only one context runs at a time: there are no threads and no locks.
 *
 * The outside sees the machine as a sim::Board (board.h); the board layer (the drivers, the
 * kernel's port, the probe) and the models' tests reach it here, as TheMachine() and its models.
 * The models know hardware only: no firmware header is included here. */
#ifndef SIM_MACHINE_H_
#define SIM_MACHINE_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <memory>
#include <vector>

#include "board.h"
#include "deadline.h"
#include "fiber.h"
#include "pwm.h"
#include "systick.h"
#include "uart.h"

namespace sim {

/* Exception numbers of the Cortex-M0+: lower numbers are taken first among pending ones. */
enum class Exception : uint8_t { PendSV = 14, SysTick = 15, UART0 = 16 + 12 };
using Handler = void (*)();

class Machine final : public Board, public Checkpoints {
public:
  Machine();
  ~Machine() override;
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  /* ---- Power ---- */
  /* Powers the board up and runs `reset` as the CPU's code after power-up, on a context of its own,
   * until Finish; returns Finish's status. Each call is a power-up from the same state: models,
   * RAM, the firmware's data. A power cycle requested meanwhile powers up again within the call. */
  int Run(void (*reset)());
  /* The board's Run: the reset code and the probe given to NativeBoard. */
  int Run() override { return Run(firmwareReset_); }
  void SetFirmware(void (*reset)(), Probe *probe);
  /* Finish (board.h) from any context of the CPU. What the suspended and abandoned contexts held is
   * given up, as a power-off gives it up. */
  using Board::Finish;
  /* The board is powered off and up again at the CPU's next wait: virtual time restarts at 0 and the
   * firmware runs from its reset. */
  void RequestPowerCycle() override { powerCycleRequested_ = true; }
  bool PowerCycleRequested() const override { return powerCycleRequested_; }
  /* Power-ups since the process started. */
  uint64_t PowerUps() const { return powerUps_; }

  /* ---- Checkpoints (board.h): the firmware's data, the task stacks, the state below ---- */
  void SaveCheckpoint() override;
  bool HasCheckpoint() const override { return checkpoint_ != nullptr; }
  int RunFromCheckpoint() override;
  Checkpoints *Checkpointing() override { return this; }
  Probe *FirmwareProbe() override { return probe_; }

  /* ---- Time and deadlines ---- */
  Cycles Now() const override { return state_.now; }
  void Advance(Cycles to) override;
  void WakeAt(Cycles when) override;
  void SetPacer(Pacer *pacer) override { pacer_ = pacer; }
  Cycles Earliest() const;

  /* ---- Exceptions and the mask ---- */
  void Install(Exception exception, Handler handler);
  /* Makes the exception pending and takes it at once when the CPU can (mask clear, no handler
   * running, not inside a wait's firing). It stays pending otherwise and runs at the next chance.
   * A pending exception is taken once, however often it was raised. */
  void Raise(Exception exception);
  bool IsPending(Exception exception) const;
  bool AnyPending() const { return state_.pending != 0U; }
  /* PRIMASK. SetMask returns the previous mask; clearing it takes what is pending. */
  bool Masked() const { return state_.primask; }
  bool SetMask(bool masked);
  bool InHandler() const { return state_.inHandler; }
  /* For the kernel's port: the first task starts as if from an exception return (after SVCall on
   * the board), so its start runs inside a handler that the task's own context ends. */
  void BeginHandler() { state_.inHandler = true; }
  void ReturnFromHandler();
  /* For the kernel's port: the running task changed. */
  void NoteTaskSwitch() { ++state_.statistics.taskSwitches; }

  /* ---- Waits ---- */
  /* One pass of a CPU wait (a busy-wait loop's). With interrupts masked the CPU can never leave its
   * loop: the board notes it as stopped, and time runs on. */
  void Wait();
  /* One pass of the idle task's wait: the listeners' Idle first. */
  void IdleWait();
  bool Stopped() const override { return state_.stopped; }
  bool Asleep() const override { return state_.waitingInIdle; }

  /* ---- The outside (board.h) ---- */
  void AddListener(Listener *listener) override;
  void RemoveListener(Listener *listener) override;
  /* Tells every listener an event at the current time: tell(listener, Now()). */
  template <typename Event> void Tell(Event tell)
  {
    /* By index: a listener may add or remove listeners while it is told. */
    for (size_t i = 0U; i < listeners_.size(); ++i) { // NOLINT(modernize-loop-convert)
      tell(*listeners_[i], state_.now);
    }
  }
  using Board::Inject;
  void Inject(const uint8_t *bytes, size_t size) override { uart_.Send(bytes, size); }
  LineState Line() const override;
  PwmChannel Pwm(unsigned channel) const override;
  Statistics Stats() const override;

  /* ---- The models ---- */
  Uart &Uart0() { return uart_; }
  const Uart &Uart0() const { return uart_; }
  SysTick &SysTickTimer() { return systick_; }
  PwmTimers &PwmChannels() { return pwm_; }
  const PwmTimers &PwmChannels() const { return pwm_; }

  /* ---- RAM ---- */
  /* Host memory for a context's stack, `bytes` long and 16-byte aligned, owned by the machine until
   * the next power-up (when it is handed out again). */
  unsigned char *StackMemory(size_t bytes);

private:
  void EndRun(int status) override;
  friend class Deadline;
  static constexpr size_t MAX_DEADLINES = 8U;
  static constexpr unsigned EXCEPTIONS = 64U; /* numbers up to 16 + 47, the NVIC's reach on the M0+ */

  /* Everything a power-up resets (to these values) and a checkpoint copies, in one place. */
  static constexpr std::array<Cycles, MAX_DEADLINES> AllDisarmed()
  {
    std::array<Cycles, MAX_DEADLINES> times{};
    for (Cycles &at : times) {
      at = NEVER;
    }
    return times;
  }
  struct State {
    Cycles now = 0U;
    std::array<Cycles, MAX_DEADLINES> deadlines =
        AllDisarmed();         /* each deadline's time, NEVER while disarmed */
    std::vector<Cycles> wakes; /* the outside's wake-up times, sorted */
    Handler handlers[EXCEPTIONS] = {};
    uint64_t pending = 0U; /* bit n: exception n pending */
    bool primask = false;
    bool inHandler = false;
    bool stopped = false;
    bool waitingInIdle = false;
    Statistics statistics{};
    size_t ramUsed = 0U; /* the blocks of ram_ handed out */
    Uart::State uart;
    SysTick::State systick;
    PwmTimers::State pwm;
  };
  State state_;

  /* First after the state: the models' deadlines register here as the models are made. */
  Deadline *deadlines_[MAX_DEADLINES] = {};
  size_t deadlineCount_ = 0U;

  /* The device models, and the outside's wake-up. */
  Uart uart_;
  SysTick systick_;
  PwmTimers pwm_;
  Deadline wake_;

  void PowerUp();
  int RunFrom(Fiber &first);
  void Capture();
  void Restore();
  void TakePending();
  void FireDue();
  void OneWait();
  bool Paced(Cycles next);
  size_t Register(Deadline *deadline);
  void Armed(Cycles when);
  void Disarmed(Cycles when)
  {
    if (when == earliest_) {
      earliestStale_ = true;
    }
  }
  static void WakeFired(void *self);
  static void ResetEntry();

  mutable Cycles earliest_ = NEVER;    /* the earliest armed deadline, while !earliestStale_ */
  mutable bool earliestStale_ = false; /* a deadline at earliest_ was disarmed or fired */
  bool armedWhileFiring_ = false;
  bool firing_ = false; /* a wait is firing deadlines: raised interrupts wait for its end */

  Pacer *pacer_ = nullptr;
  std::vector<Listener *> listeners_;
  void (*firmwareReset_)() = nullptr;
  Probe *probe_ = nullptr;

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

  struct Checkpoint;
  std::unique_ptr<Checkpoint> checkpoint_;
  bool checkpointRequested_ = false;
  Fiber *checkpointFiber_ = nullptr; /* the context that saved it, resumed by a run from it */
};

inline Cycles Deadline::When() const
{
  return machine_.state_.deadlines[index_];
}

/* The one machine of the process: the board the firmware's drivers reach, as a chip's drivers reach
 * its peripherals at fixed addresses. Made at the first call, never destroyed (an exit from inside
 * the run must not free the stack it runs on). */
Machine &MakeTheMachine();
extern Machine *theMachine;
inline Machine &TheMachine()
{
  return (theMachine != nullptr) ? *theMachine : MakeTheMachine();
}

/* A fault of the board itself (not of the firmware): message on stderr, then exit status 3. */
[[noreturn]] void Fault(const char *what);

} // namespace sim

#endif /* SIM_MACHINE_H_ */
