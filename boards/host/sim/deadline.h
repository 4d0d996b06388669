/* A hardware deadline of a device model of the native board: a time at which the model acts (a
 * byte's stop bit, a counter's restart). Its time is part of the machine's state (machine.h), so a
 * power-up disarms it and a checkpoint keeps it. Deadlines due at the same time fire in the order
 * they were made; a deadline lives as long as its machine. */
#ifndef SIM_DEADLINE_H_
#define SIM_DEADLINE_H_

#include <stddef.h>

#include "clock.h"

namespace sim {

class Machine;

class Deadline {
public:
  using Fire = void (*)(void *owner);
  Deadline(Machine &machine, Fire fire, void *owner);
  Deadline(const Deadline &) = delete;
  Deadline &operator=(const Deadline &) = delete;

  void Arm(Cycles when); /* when >= Now() */
  void Disarm();
  bool Armed() const { return When() != NEVER; }
  Cycles When() const;

private:
  friend class Machine;
  Machine &machine_;
  Fire fire_;
  void *owner_;
  size_t index_; /* its time in the machine's state */
};

} // namespace sim

#endif /* SIM_DEADLINE_H_ */
