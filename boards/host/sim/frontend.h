/* What a front end of the simulated board uses: the machine's power, the serial line both ways,
 * the PWM outputs, and pacing to the wall clock. Everything runs on the one machine of the process
 * (sim::TheMachine()), in the one host thread that runs the board: a front end acts from the
 * machine's hooks (the observer, the idle observer, the pacer's poll), never from another thread.
 *
 *   sim::Machine &m = sim::TheMachine();
 *   m.AddListener(&myTaps);              // every UART byte both ways, every PWM change, power-ups
 *   sim::WallClock pace(Poll, &ui);      // real time; pace.SetSpeed(10.0), pace.Pause(), ...
 *   m.Run(PowerUp);                      // PowerUp calls the firmware's main
 *
 * From a hook: m.RequestPowerCycle() (the board powers up again at the CPU's next wait, time from
 * 0), sim::Inject(bytes) or pace.Inject(bytes) (bytes typed now), m.Finish(status). */
#ifndef SIM_FRONTEND_H_
#define SIM_FRONTEND_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "clock.h"

namespace sim {

/* Taps on the board's outputs and inputs, each with its virtual time. The default of each is to
 * ignore it. Listeners are kept over power cycles. */
class Listener {
public:
  virtual ~Listener() = default;
  /* A power-up, before the firmware's first instruction: the time is 0 again, the LEDs stopped. */
  virtual void PoweredUp() {}
  /* A byte the board sent, when its stop bit has left the line (TX). */
  virtual void Sent(uint8_t, Cycles) {}
  /* A byte that arrived at the board, when its stop bit came in (RX), whether or not the
   * firmware takes it. */
  virtual void Received(uint8_t, Cycles) {}
  /* A PWM channel's compare value set (channel 0 red, 1 green, 2 blue): from then on the pin is low
   * for `compare` counts of each period; see pwm.h for the periods' phase and PinLow() below. */
  virtual void PwmChanged(unsigned, uint16_t, Cycles) {}
};

/* Bytes typed on the line at the current virtual time: they arrive one per character time after
 * what is already on its way. */
void Inject(const uint8_t *bytes, size_t size);
void Inject(const std::string &bytes);

/* The level of a PWM pin at `at` (not before the current compare value was set): true while low,
 * the LED lit. An edge-aligned period starts low and rises when the counter reaches the compare
 * value; 0 keeps it high, 48000 and more low. */
bool PinLow(unsigned channel, Cycles at);

/* Virtual time paced to the wall clock, for interactive front ends: real time (1x), N times real
 * time, or as fast as possible; paused or running. It is the machine's pacer while it lives (one at
 * a time). Whenever the machine would let virtual time jump ahead of the wall clock, it calls the
 * front end's poll with the wall time left until then: the front end waits that long at most for
 * its own events (file descriptors, sockets) and handles them, calling Inject, SetSpeed, Pause,
 * Resume or the machine's RequestPowerCycle or Finish as they come. */
class WallClock : private Listener {
public:
  /* Waits at most timeoutNs (-1: until an event of the front end's) and handles what came. */
  using Poll = void (*)(void *context, long long timeoutNs);
  static constexpr double AS_FAST_AS_POSSIBLE = 0.0;

  WallClock(Poll poll, void *context);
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

  /* The machine's pacer (internal). */
  Cycles Pace(Cycles next);
  void Restart(); /* re-anchors the wall clock at the current virtual time */

private:
  Cycles VirtualNow(Cycles next) const;
  bool PollTimeout(Cycles next, long long wall, long long &timeoutNs) const;

  Poll poll_;
  void *context_;
  double factor_ = 1.0;
  bool paused_ = false;
  bool injected_ = false;
  Cycles next_ = 0U;
  Cycles anchorCycles_ = 0U;
  long long anchorNs_ = 0;
  long long lastPollNs_ = 0;
  void PoweredUp() override { Restart(); }
};

} // namespace sim

#endif /* SIM_FRONTEND_H_ */
