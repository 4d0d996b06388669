/* What happens on the simulated board, as its outside hears of it: every event a front end, a
 * test, the fuzzer or the soak may act on, each with the virtual time it happened at. Every board
 * behind the face (board.h) tells its listeners the same events in the same order rules; the
 * default of each is to ignore it. Listeners are kept over power cycles. */
#ifndef SIM_LISTENER_H_
#define SIM_LISTENER_H_

#include <stdint.h>

#include "clock.h"

namespace sim {

class Listener {
public:
  virtual ~Listener() = default;

  /* ---- Power ---- */
  /* A power-up, before the firmware's first instruction: the time is 0 again, the LEDs stopped. */
  virtual void PoweredUp() {}

  /* ---- The serial line ---- */
  /* A byte the board sent, when its stop bit has left the line (TX). */
  virtual void Sent(uint8_t, Cycles) {}
  /* A byte that arrived at the board, when its stop bit came in (RX), whether or not the firmware
   * takes it. */
  virtual void Received(uint8_t, Cycles) {}

  /* ---- The pins ---- */
  /* A PWM channel's compare value set (channel 0 red, 1 green, 2 blue): from then on the pin is low
   * for `compare` counts of each period (Board::PinLow). Setting the same value again is told too. */
  virtual void PwmChanged(unsigned, uint16_t, Cycles) {}

  /* ---- Where the outside may act ---- */
  /* At the start of every wait of the CPU, before time moves on: the firmware waits (in the idle
   * task or in a busy-wait loop, maybe with a task mid-way). The listener may inject bytes, ask for
   * a wake-up, a power cycle or the end of the run. */
  virtual void Waiting(Cycles) {}
  /* At each wait of the idle task, before Waiting: no task is mid-way, so the firmware's state may
   * be read (Board::Probe) or saved (Board::Checkpointing). */
  virtual void Idle(Cycles) {}

  /* ---- The firmware, as its probe sees it (only a board with a probe tells these) ---- */
  /* A byte handed to the firmware's receive event, and whether its receive ring buffer kept it (the
   * buffer drops the newest byte when full). In order, every byte of a block. */
  virtual void HandedOver(uint8_t, bool, Cycles) {}
  /* A command line offered to the application's command groups (without its line end). */
  virtual void Offered(const char *, Cycles) {}
};

} // namespace sim

#endif /* SIM_LISTENER_H_ */
