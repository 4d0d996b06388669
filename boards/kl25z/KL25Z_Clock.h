/* The clock plan of the KL25Z board, set by __init_hardware: 8 MHz crystal, PLL 96 MHz, core
 * 48 MHz, bus 24 MHz; UART0 and the TPMs run on PLL / 2. */
#ifndef KL25Z_CLOCK_H_
#define KL25Z_CLOCK_H_

#include "Board.h"

namespace kl25z::clock {

constexpr unsigned long CRYSTAL_HZ = 8000000UL;
constexpr unsigned FRDIV = 3U; /* with a high-range crystal the FLL reference is crystal / (32 << FRDIV) */
constexpr unsigned long FLL_REF_DIVIDER = 32UL << FRDIV;
constexpr unsigned PRDIV0 = 1U;  /* PLL reference = crystal / 2 */
constexpr unsigned VDIV0 = 0U;   /* PLL output = reference * 24 */
constexpr unsigned OUTDIV1 = 1U; /* core = PLL / 2 */
constexpr unsigned OUTDIV4 = 1U; /* bus = core / 2 */

constexpr unsigned long PLL_REF_HZ = CRYSTAL_HZ / (PRDIV0 + 1U);
constexpr unsigned long PLL_HZ = PLL_REF_HZ * (VDIV0 + 24U);
constexpr unsigned long CORE_HZ = PLL_HZ / (OUTDIV1 + 1U);
constexpr unsigned long BUS_HZ = CORE_HZ / (OUTDIV4 + 1U);
/* MCGPLLCLK/2, chosen by SOPT2 PLLFLLSEL, UART0SRC and TPMSRC. */
constexpr unsigned long PERIPHERAL_HZ = PLL_HZ / 2U;

static_assert(CRYSTAL_HZ / FLL_REF_DIVIDER >= 31250UL && CRYSTAL_HZ / FLL_REF_DIVIDER <= 39063UL,
              "the FLL reference stays in its range while the FLL is not in use");
static_assert(PLL_REF_HZ >= 2000000UL && PLL_REF_HZ <= 4000000UL, "the PLL reference is 2-4 MHz");
static_assert(PLL_HZ == 96000000UL, "PLL 96 MHz");
static_assert(CORE_HZ == BOARD_CORE_CLOCK_HZ, "SysTick counts the core clock set up here");
static_assert(CORE_HZ <= 48000000UL && BUS_HZ <= 24000000UL, "core and bus within their limits");
static_assert(PERIPHERAL_HZ == 48000000UL, "UART0 and the TPMs on 48 MHz");

} // namespace kl25z::clock

#endif /* KL25Z_CLOCK_H_ */
