/* Boots the simulated board in this process: every Boot is a power-up of the one machine, the
 * firmware's (or the scenario's kernel's) data back at its load-time values, so each scenario gets a
 * fresh board. What a scenario reports lives in the test's memory, outside the board's image: a
 * value-initialised Report per BoardRun. */
#ifndef TESTS_SIM_BOARD_RUN_H_
#define TESTS_SIM_BOARD_RUN_H_

#include <type_traits>

#include "sim/machine.h"

template <typename Report> class BoardRun {
  static_assert(std::is_trivially_copyable<Report>::value, "the report is plain data");

public:
  Report *Shared() { return &report_; }

  /* At power-up, prepare() (the outside of the board: deadlines, observers), then reset() as the
   * CPU's code until the run finishes. Returns Finish's status. A board fault ends the test
   * program with status 3. */
  int Boot(void (*prepare)(), void (*reset)())
  {
    prepare_ = prepare;
    reset_ = reset;
    return sim::TheMachine().Run(PowerUp);
  }

private:
  static void PowerUp()
  {
    prepare_();
    reset_();
  }
  static inline void (*prepare_)() = nullptr;
  static inline void (*reset_)() = nullptr;
  Report report_{};
};

#endif /* TESTS_SIM_BOARD_RUN_H_ */
