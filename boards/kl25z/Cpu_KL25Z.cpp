/* The CPU component of the KL25Z board: the clock set-up run by the start-up before RAM is
 * initialised, and the chip settings made before the components start. */
#include "Cpu.h"
#include "CoreRegs.h"
#include "KL25Z_Clock.h"
#include "KL25Z_Regs.h"
#include "Startup.h"

namespace {

using namespace kl25z;

/* The MCG reports a mode change in S some time after the control write. */
void WaitForStatus(uint8_t mask, uint8_t expected)
{
  while ((MCG->S.read() & mask) != expected) {
  }
}

} // namespace

/* Runs before .data and .bss are set up: it touches no variable, only constants in flash. */
void __init_hardware(void)
{
  /* The watchdog is on after reset and its register is write-once: first thing, off for good. */
  SIM->COPC.write(0U);

  /* Dividers first, so that the core never runs above 48 MHz once the PLL drives it. */
  SIM->CLKDIV1.write(sim::CLKDIV1_OUTDIV1::val(clock::OUTDIV1) | sim::CLKDIV1_OUTDIV4::val(clock::OUTDIV4));
  SIM->SOPT2.modify(sim::SOPT2_UART0SRC::MASK | sim::SOPT2_TPMSRC::MASK | sim::SOPT2_PLLFLLSEL,
                    sim::SOPT2_UART0SRC::val(1U) | sim::SOPT2_TPMSRC::val(1U) | sim::SOPT2_PLLFLLSEL);

  /* FEI -> FBE: the 8 MHz crystal becomes the system clock. */
  OSC0->CR.write(osc::CR_ERCLKEN);
  MCG->C2.write(mcg::C2_RANGE0::val(1U) | mcg::C2_EREFS0);
  MCG->C1.write(mcg::C1_CLKS::val(2U) | mcg::C1_FRDIV::val(clock::FRDIV));
  WaitForStatus(mcg::S_OSCINIT0, mcg::S_OSCINIT0);
  WaitForStatus(mcg::S_IREFST, 0U);
  WaitForStatus(mcg::S_CLKST::MASK, mcg::S_CLKST::val(2U));

  /* FBE -> PBE: the PLL locks on 8 MHz / 2 x 24 while the crystal still clocks the core. */
  MCG->C5.write(mcg::C5_PRDIV0::val(clock::PRDIV0));
  MCG->C6.write(mcg::C6_PLLS | mcg::C6_VDIV0::val(clock::VDIV0));
  WaitForStatus(mcg::S_PLLST, mcg::S_PLLST);
  WaitForStatus(mcg::S_LOCK0, mcg::S_LOCK0);

  /* PBE -> PEE: the PLL drives the core. */
  MCG->C1.modify(mcg::C1_CLKS::MASK, mcg::C1_CLKS::val(0U));
  WaitForStatus(mcg::S_CLKST::MASK, mcg::S_CLKST::val(3U));
}

void Cpu_ChipSettings(void)
{
  /* The pin settings below need the clocks of ports A and C. */
  SIM->SCGC5.modify(sim::SCGC5_PORTA | sim::SCGC5_PORTC, sim::SCGC5_PORTA | sim::SCGC5_PORTC);

  /* Each a read-modify-write of the named fields only, in this order. */
  SIM->SOPT2.modify(sim::SOPT2_CLKOUTSEL::MASK, sim::SOPT2_CLKOUTSEL::val(6U));      /* CLKOUT: OSCERCLK */
  PORTA->PCR[4].modify(port::PCR_ISF | port::PCR_MUX::MASK, port::PCR_MUX::val(7U)); /* PTA4: NMI */
  RCM->RPFW.modify(rcm::RPFW_RSTFLTSEL::MASK, 0U);
  RCM->RPFC.modify(rcm::RPFC_RSTFLTSS | rcm::RPFC_RSTFLTSRW::MASK, 0U); /* reset pin filter off */
  /* Low-voltage detect resets the chip; no interrupts; pending flags acknowledged. */
  PMC->LVDSC1.modify(pmc::LVDSC1_LVDACK | pmc::LVDSC1_LVDIE | pmc::LVDSC1_LVDRE | pmc::LVDSC1_LVDV::MASK,
                     pmc::LVDSC1_LVDACK | pmc::LVDSC1_LVDRE);
  PMC->LVDSC2.modify(pmc::LVDSC2_LVWACK | pmc::LVDSC2_LVWIE | pmc::LVDSC2_LVWV::MASK, pmc::LVDSC2_LVWACK);
  PMC->REGSC.modify(pmc::REGSC_BGEN | pmc::REGSC_ACKISO | pmc::REGSC_BGBE, 0U);
  SMC->PMPROT.write(0U); /* no very-low-power, low-leakage or very-low-leakage modes */
  PORTC->PCR[3].modify(port::PCR_ISF | port::PCR_MUX::MASK, port::PCR_MUX::val(5U));  /* PTC3: CLKOUT */
  PORTA->PCR[20].modify(port::PCR_ISF | port::PCR_MUX::MASK, port::PCR_MUX::val(7U)); /* PTA20: RESET */
  /* The low-voltage interrupt (IRQ 6) at the highest priority; it stays disabled. */
  constexpr unsigned LVD_IRQ = 6U;
  armv6m::NVIC->IPR[armv6m::IprIndex(LVD_IRQ)].modify(0xFFUL << armv6m::IprShift(LVD_IRQ), 0U);
}
