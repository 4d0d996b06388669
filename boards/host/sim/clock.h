/* Virtual time on the simulated board, and the hardware deadlines of its device models. */
#ifndef SIM_CLOCK_H_
#define SIM_CLOCK_H_

#include <stdint.h>

#include "Board.h"

namespace sim {

/* Virtual time in 48 MHz core cycles since power-up. */
using Cycles = uint64_t;

constexpr Cycles CORE_HZ = BOARD_CORE_CLOCK_HZ;
/* UART0: 4x oversampling on both edges with divisor 313, so a bit is 4 * 313 core cycles, and an
 * 8N1 character is 10 bits. */
constexpr Cycles CHAR_CYCLES =
    Cycles{BOARD_UART0_FRAME_BITS} * BOARD_UART0_OVERSAMPLING * BOARD_UART0_DIVISOR;
constexpr Cycles NEVER = UINT64_MAX;

static_assert(CHAR_CYCLES == 12520U, "one character of the console line");

constexpr Cycles Milliseconds(uint64_t ms)
{
  return ms * (CORE_HZ / 1000U);
}

class Machine;

/* A hardware deadline. Deadlines due at the same time fire in the order they were made; a
 * deadline lives as long as its machine (a model's, or one of the outside's of static storage
 * duration). A power-up disarms the models' deadlines; the outside's stay armed, for a time of
 * the new power-on. */
class Deadline {
public:
  using Fire = void (*)();
  using FireFor = void (*)(void *owner);
  /* The outside's, on the process's machine. */
  explicit Deadline(Fire fire);
  /* A model's, on its machine. */
  Deadline(Machine &machine, FireFor fire, void *owner);
  Deadline(const Deadline &) = delete;
  Deadline &operator=(const Deadline &) = delete;

  void Arm(Cycles when); /* when >= Now() */
  void Disarm();
  bool Armed() const { return when_ != NEVER; }
  Cycles When() const { return when_; }

  /* Disarms and fires the deadline when it is due at `at`; true when it fired. */
  bool FireIfDue(Cycles at);

private:
  Machine &machine_;
  Fire fire_ = nullptr;
  FireFor fireFor_ = nullptr;
  void *owner_ = nullptr;
  Cycles when_ = NEVER;
};

} // namespace sim

#endif /* SIM_CLOCK_H_ */
