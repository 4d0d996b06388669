/* Virtual time on the simulated board. */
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

} // namespace sim

#endif /* SIM_CLOCK_H_ */
