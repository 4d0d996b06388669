/* SysTick of the native board: a down-counter on the core clock that raises the SysTick exception
 * each time it restarts its count. */
#ifndef SIM_SYSTICK_H_
#define SIM_SYSTICK_H_

#include "deadline.h"

namespace sim {

class SysTick {
public:
  /* Power-up: stopped. */
  struct State {
    Cycles period = 0U;
  };
  /* `state` is the machine's (power-up resets it, checkpoints copy it). */
  SysTick(Machine &machine, State &state);
  /* Counts `period` core cycles per restart, the first restart a period from now. Restarting a
   * running counter keeps its phase. */
  void Start(Cycles period);
  void Stop();
  bool Running() const { return restart_.Armed(); }
  Cycles Period() const { return state_.period; }

private:
  static void Restart(void *self);
  Machine &machine_;
  State &state_;
  Deadline restart_;
};

} // namespace sim

#endif /* SIM_SYSTICK_H_ */
