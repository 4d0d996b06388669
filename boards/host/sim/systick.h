/* SysTick of the simulated board: a down-counter on the core clock that raises the SysTick
 * exception each time it restarts its count. */
#ifndef SIM_SYSTICK_H_
#define SIM_SYSTICK_H_

#include "clock.h"

namespace sim {

class SysTick {
public:
  explicit SysTick(Machine &machine);
  /* Power-up: stopped. */
  void Reset();
  /* Counts `period` core cycles per restart, the first restart a period from now. Restarting a
   * running counter keeps its phase. */
  void Start(Cycles period);
  void Stop();
  bool Running() const { return restart_.Armed(); }
  Cycles Period() const { return period_; }
  /* For checkpoints: the period (the deadline is the machine's to save). */
  void LoadPeriod(Cycles period) { period_ = period; }

private:
  static void Restart(void *self);
  Machine &machine_;
  Cycles period_ = 0U;
  Deadline restart_;
};

} // namespace sim

#endif /* SIM_SYSTICK_H_ */
