/* The face of the simulated board: everything a front end (outside/, web/), the program's main,
 * the fuzzer, the soak and the tests of the outside use of a board, whichever board stands behind
 * it. A board runs firmware in virtual time counted in 48 MHz core cycles (Cycles, clock.h) from
 * its power-up, and tells its listeners (listener.h) what happens.
 *
 *   sim::Board &board = sim::NativeBoard(PowerUp); // the firmware's sources on the host's models
 *   board.AddListener(&myTaps);                    // the line both ways, the pins, waits, idle
 *   sim::WallClock pace(board, Poll, &ui);         // real time; pace.SetSpeed(10.0), Pause()...
 *   return board.Run();                            // until a listener calls board.Finish(status)
 *
 * The contract a board keeps (what another implementation must do the same way):
 *  - One thread. Everything is called from the thread that called Run, and while the run lasts only
 *    from the board's calls out of it: listener events and the pacer's Pace. A front end with events
 *    of its own (descriptors, another thread's queue) handles them in its WallClock's poll.
 *  - Time. Now() is the virtual time since the latest power-up; it never goes back within a power-on.
 *    It moves only between calls out: a listener always sees the time of its event.
 *  - Power. Run() powers the board up (time 0, every model and the firmware's RAM as at power-on,
 *    PoweredUp told) and runs until Finish; it returns Finish's status. Each Run is a power-up from the
 *    same state, as often as a process likes. RequestPowerCycle() powers the board off and up again
 *    before the CPU's next instruction after the current call out (within the same Run). Finish()
 *    does not return: it ends the run from inside a call out.
 *  - Waits. The CPU's waits (the idle task's, a busy-wait loop's) are the points where the outside
 *    acts: Waiting at every wait, and before it Idle at each wait of the idle task. A board runs no
 *    firmware code between a wait's events and the time jump after them. A board whose CPU runs for
 *    a long time without waiting tells Waiting at least every millisecond of virtual time.
 *  - Wake-ups. WakeAt(t) makes sure a wait happens at t (Waiting told at t) even if the firmware
 *    sleeps longer; every request holds until its time (several may be pending); a power-up drops them.
 *  - The line. Inject queues bytes to arrive after those on their way, one every CHAR_CYCLES (10 bits
 *    of 8N1 at the board's baud rate), each told as Received at its stop bit. Sent is told at the stop
 *    bit of each byte the board sends. Line() tells what is on its way.
 *  - Pins. Pwm(channel) is the channel's compare value and its counter's start; PinLow follows from
 *    them (edge-aligned, low-true, PWM_PERIOD_CYCLES per period). PwmChanged at each compare write.
 *  - Pacing. With a pacer set, the board calls Pace(next) before it lets time jump to `next` (the
 *    next event it knows of; NEVER when none), and goes on at the time Pace returns. The pacer may
 *    move time on to a time `to` <= next with Advance(to) and inject there; a board then takes up
 *    the run at that time (a wait ends early as if something had arrived).
 *  - Capabilities. Probe() reads the firmware's own state as a debugger reads memory (null when the
 *    board cannot); only a board with a probe tells HandedOver and Offered. Checkpointing() saves a
 *    whole board and runs from it again (null when the board cannot).
 *
 * Every board gives the same figures of a run (Stats) where it can count them; a count it cannot
 * keep stays 0. */
#ifndef SIM_BOARD_H_
#define SIM_BOARD_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "clock.h"
#include "listener.h"
#include "pins.h"

namespace sim {

/* What is on its way on the serial line. */
struct LineState {
  bool arriving;        /* bytes injected and not yet arrived */
  bool receiveFull;     /* a byte arrived and waits in the UART for the firmware */
  bool transmitting;    /* the board is sending a byte, or one waits to be shifted out */
  Cycles lastSentAt;    /* the stop bit of the last byte sent (0 before the first) */
  Cycles lastArrivedAt; /* the stop bit of the last byte arrived (0 before the first) */
};

/* The figures of a run, from its power-up. */
struct Statistics {
  uint64_t waits;        /* the CPU's waits */
  uint64_t interrupts;   /* exceptions taken */
  uint64_t taskSwitches; /* switches of the running task */
  uint64_t overruns;     /* bytes the UART lost because its data register was still full */
};

/* The firmware's software clock, as the probe reads it. */
struct FirmwareClock {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
};

/* The firmware's own state, read as a debugger reads a halted board's memory. */
class Probe {
public:
  virtual ~Probe() = default;
  /* The software clock; false (and `clock` untouched) where it may be half written: call it from
   * Idle, and even there it may refuse (a critical section, an interrupt due). */
  virtual bool ReadClock(FirmwareClock &clock) = 0;
  /* The bytes waiting in the firmware's receive ring buffer for the shell to read. */
  virtual unsigned ReceiveBufferFill() = 0;
};

/* The whole board saved and resumed: a boot's work done once, its end resumed many times. */
class Checkpoints {
public:
  virtual ~Checkpoints() = default;
  /* From Idle only: saves the whole board as it is and returns; each later RunFromCheckpoint is a
   * run that starts right here, as if this call had just returned, on the board as it was. */
  virtual void SaveCheckpoint() = 0;
  virtual bool HasCheckpoint() const = 0;
  /* Runs from the checkpoint until Finish; returns Finish's status. */
  virtual int RunFromCheckpoint() = 0;
};

/* Paces virtual time (WallClock below). */
class Pacer {
public:
  virtual ~Pacer() = default;
  /* Time is about to jump to `next` (NEVER: nothing is due); returns the time to go on from, which
   * is `next` or, after Advance and an injection, an earlier one. */
  virtual Cycles Pace(Cycles next) = 0;
};

class Board {
public:
  virtual ~Board() = default;

  /* ---- Power ---- */
  virtual int Run() = 0;
  /* Ends the run from inside a call out; Run then returns `status`. */
  [[noreturn]] void Finish(int status);
  virtual void RequestPowerCycle() = 0;
  virtual bool PowerCycleRequested() const = 0;

  /* ---- Time ---- */
  virtual Cycles Now() const = 0;
  virtual void WakeAt(Cycles when) = 0; /* when >= Now() */
  /* For the pacer only: moves time on to `to`, not beyond the next event it was given. */
  virtual void Advance(Cycles to) = 0;
  virtual void SetPacer(Pacer *pacer) = 0; /* null: as fast as possible, unpaced */

  /* ---- Listeners ---- */
  virtual void AddListener(Listener *listener) = 0;
  virtual void RemoveListener(Listener *listener) = 0;

  /* ---- The serial line ---- */
  virtual void Inject(const uint8_t *bytes, size_t size) = 0;
  void Inject(const std::string &bytes)
  {
    Inject(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  }
  virtual LineState Line() const = 0;

  /* ---- The CPU ---- */
  /* It waited with interrupts masked (the firmware's stop: heap exhausted, stack overflow, a failed
   * assertion): time runs on, bytes still arrive, nothing answers. */
  virtual bool Stopped() const = 0;
  /* Its latest wait is the idle task's: no task had anything left to do. */
  virtual bool Asleep() const = 0;

  /* ---- The pins ---- */
  virtual PwmChannel Pwm(unsigned channel) const = 0; /* channel < PWM_CHANNELS */
  /* The level of a PWM pin at `at` (not before its compare value was set): true while low, the LED
   * lit. A period starts low and rises when the counter reaches the compare value; 0 keeps it high,
   * PWM_PERIOD_COUNTS and more low. */
  bool PinLow(unsigned channel, Cycles at) const;

  virtual Statistics Stats() const = 0;

  /* ---- Optional capabilities: null when the board has none ---- */
  virtual Probe *FirmwareProbe() { return nullptr; }
  virtual Checkpoints *Checkpointing() { return nullptr; }

protected:
  /* Finish's work: it must not return. */
  virtual void EndRun(int status) = 0;
};

/* The native board: the firmware's sources compiled for the host on the simulator's own models
 * (sim/machine.h), with the probe of the board layer. `reset` is the CPU's code after power-up
 * (it calls the firmware's main). One per process: the firmware's variables are the process's. */
Board &NativeBoard(void (*reset)());

/* Virtual time paced to the wall clock, for interactive front ends: real time (1x), N times real
 * time, or as fast as possible; paused or running. It is its board's pacer while it lives. Whenever
 * the board would let virtual time jump ahead of the wall clock, it calls the front end's poll with
 * the wall time left until then: the front end waits that long at most for its own events (file
 * descriptors, sockets) and handles them, calling Inject, SetSpeed, Pause, Resume or the board's
 * RequestPowerCycle or Finish as they come. */
class WallClock : private Listener, private Pacer {
public:
  /* Waits at most timeoutNs (-1: until an event of the front end's) and handles what came. */
  using Poll = void (*)(void *context, long long timeoutNs);
  static constexpr double AS_FAST_AS_POSSIBLE = 0.0;

  WallClock(Board &board, Poll poll, void *context);
  ~WallClock() override;
  WallClock(const WallClock &) = delete;
  WallClock &operator=(const WallClock &) = delete;

  /* Virtual seconds per wall second; AS_FAST_AS_POSSIBLE does not wait (the poll still runs about
   * every 10 ms of wall time, with timeout 0). */
  void SetSpeed(double factor);
  double Speed() const { return factor_; }
  /* Paused, virtual time stands still: the poll waits for the front end's events only. */
  void Pause();
  void Resume();
  bool Paused() const { return paused_; }
  /* Bytes typed now: they start arriving at the virtual time that the wall clock has reached. */
  void Inject(const uint8_t *bytes, size_t size);

  /* The board's pacer (public for the tests of its rule). */
  Cycles Pace(Cycles next) override;

private:
  void Restart(); /* re-anchors the wall clock at the current virtual time */
  Cycles VirtualNow(Cycles next) const;
  bool PollTimeout(Cycles next, long long wall, long long &timeoutNs) const;
  void PoweredUp() override { Restart(); }

  Board &board_;
  Poll poll_;
  void *context_;
  double factor_ = 1.0;
  bool paused_ = false;
  bool injected_ = false;
  Cycles next_ = 0U;
  Cycles anchorCycles_ = 0U;
  long long anchorNs_ = 0;
  long long lastPollNs_ = 0;
};

} // namespace sim

#endif /* SIM_BOARD_H_ */
