/* Registers of the MKL25Z128 peripherals this firmware uses, from the KL25 Sub-Family Reference
 * Manual: one struct per peripheral at its base address, fields as Field<> or bit constants.
 * Registers not used here are reserved bytes, so every offset below is checked. */
#ifndef KL25Z_REGS_H_
#define KL25Z_REGS_H_

#include <stddef.h>
#include <stdint.h>

#include "Field.h"
#include "Reg.h"

namespace kl25z {

/* System integration module, at 0x40047000: clock gates, clock selection and dividers, watchdog. */
struct Sim {
  Reg<uint32_t> SOPT1;
  uint8_t reserved0[0x1004 - 0x0004];
  Reg<uint32_t> SOPT2;
  uint8_t reserved1[0x1034 - 0x1008];
  Reg<uint32_t> SCGC4;
  Reg<uint32_t> SCGC5;
  Reg<uint32_t> SCGC6;
  Reg<uint32_t> SCGC7;
  Reg<uint32_t> CLKDIV1;
  uint8_t reserved2[0x1100 - 0x1048];
  Reg<uint32_t> COPC;
  Reg<uint32_t> SRVCOP;
};
static_assert(offsetof(Sim, SOPT2) == 0x1004, "SIM layout");
static_assert(offsetof(Sim, SCGC4) == 0x1034, "SIM layout");
static_assert(offsetof(Sim, CLKDIV1) == 0x1044, "SIM layout");
static_assert(offsetof(Sim, COPC) == 0x1100, "SIM layout");

namespace sim {
using SOPT2_UART0SRC = Field<uint32_t, 26, 2>;  /* 1: MCGFLLCLK or MCGPLLCLK/2 */
using SOPT2_TPMSRC = Field<uint32_t, 24, 2>;    /* 1: MCGFLLCLK or MCGPLLCLK/2 */
constexpr uint32_t SOPT2_PLLFLLSEL = 1UL << 16; /* 1: MCGPLLCLK/2 instead of MCGFLLCLK */
using SOPT2_CLKOUTSEL = Field<uint32_t, 5, 3>;  /* 6: OSCERCLK */
constexpr uint32_t SCGC4_UART0 = 1UL << 10;
constexpr uint32_t SCGC5_PORTA = 1UL << 9;
constexpr uint32_t SCGC5_PORTB = 1UL << 10;
constexpr uint32_t SCGC5_PORTC = 1UL << 11;
constexpr uint32_t SCGC5_PORTD = 1UL << 12;
constexpr uint32_t SCGC5_PORTE = 1UL << 13;
constexpr uint32_t SCGC6_TPM0 = 1UL << 24;
constexpr uint32_t SCGC6_TPM1 = 1UL << 25;
constexpr uint32_t SCGC6_TPM2 = 1UL << 26;
using CLKDIV1_OUTDIV1 = Field<uint32_t, 28, 4>; /* core clock = MCGOUTCLK / (OUTDIV1 + 1) */
using CLKDIV1_OUTDIV4 = Field<uint32_t, 16, 3>; /* bus clock = core clock / (OUTDIV4 + 1) */
} // namespace sim

/* Multipurpose clock generator, at 0x40064000. */
struct Mcg {
  Reg<uint8_t> C1;
  Reg<uint8_t> C2;
  Reg<uint8_t> C3;
  Reg<uint8_t> C4;
  Reg<uint8_t> C5;
  Reg<uint8_t> C6;
  Reg<uint8_t> S;
  uint8_t reserved0;
  Reg<uint8_t> SC;
};
static_assert(offsetof(Mcg, S) == 0x06, "MCG layout");
static_assert(offsetof(Mcg, SC) == 0x08, "MCG layout");

namespace mcg {
using C1_CLKS = Field<uint8_t, 6, 2>;   /* 0: FLL or PLL output, 1: internal, 2: external reference */
using C1_FRDIV = Field<uint8_t, 3, 3>;  /* external reference divider for the FLL */
constexpr uint8_t C1_IREFS = 1U << 2;   /* 1: the FLL runs on the slow internal reference */
using C2_RANGE0 = Field<uint8_t, 4, 2>; /* 1: high frequency range crystal (3-8 MHz) */
constexpr uint8_t C2_HGO0 = 1U << 3;
constexpr uint8_t C2_EREFS0 = 1U << 2;  /* 1: the external reference is the crystal oscillator */
using C5_PRDIV0 = Field<uint8_t, 0, 5>; /* PLL reference = external / (PRDIV0 + 1), 2-4 MHz */
constexpr uint8_t C5_PLLCLKEN0 = 1U << 6;
constexpr uint8_t C6_PLLS = 1U << 6;   /* 1: PLL selected instead of the FLL */
using C6_VDIV0 = Field<uint8_t, 0, 5>; /* PLL output = reference * (VDIV0 + 24) */
constexpr uint8_t S_LOCK0 = 1U << 6;
constexpr uint8_t S_PLLST = 1U << 5;
constexpr uint8_t S_IREFST = 1U << 4;
using S_CLKST = Field<uint8_t, 2, 2>; /* 0: FLL, 1: internal, 2: external, 3: PLL */
constexpr uint8_t S_OSCINIT0 = 1U << 1;
} // namespace mcg

/* System oscillator, at 0x40065000. */
struct Osc {
  Reg<uint8_t> CR;
};

namespace osc {
constexpr uint8_t CR_ERCLKEN = 1U << 7; /* OSCERCLK on: the clock output's source */
} // namespace osc

/* Pin control of one port, at 0x40049000 + 0x1000 * port (A to E). */
struct Port {
  Reg<uint32_t> PCR[32];
  Reg<uint32_t> GPCLR;
  Reg<uint32_t> GPCHR;
  uint8_t reserved0[0xA0 - 0x88];
  Reg<uint32_t> ISFR;
};
static_assert(offsetof(Port, ISFR) == 0xA0, "PORT layout");

namespace port {
constexpr uint32_t PCR_ISF = 1UL << 24; /* write 1 to clear */
using PCR_MUX = Field<uint32_t, 8, 3>;
} // namespace port

/* UART0 (the low-power UART), at 0x4006A000. */
struct Uart0 {
  Reg<uint8_t> BDH;
  Reg<uint8_t> BDL;
  Reg<uint8_t> C1;
  Reg<uint8_t> C2;
  Reg<uint8_t> S1;
  Reg<uint8_t> S2;
  Reg<uint8_t> C3;
  Reg<uint8_t> D;
  Reg<uint8_t> MA1;
  Reg<uint8_t> MA2;
  Reg<uint8_t> C4;
  Reg<uint8_t> C5;
};
static_assert(offsetof(Uart0, D) == 0x07, "UART0 layout");
static_assert(offsetof(Uart0, C5) == 0x0B, "UART0 layout");

namespace uart0 {
using BDH_SBR = Field<uint8_t, 0, 5>; /* bits 12-8 of the divisor; BDL holds bits 7-0 */
constexpr uint8_t BDH_SBNS = 1U << 5; /* 1: two stop bits */
constexpr uint8_t C1_M = 1U << 4;     /* 1: 9 data bits */
constexpr uint8_t C1_PE = 1U << 1;    /* parity on */
constexpr uint8_t C2_TIE = 1U << 7;
constexpr uint8_t C2_TCIE = 1U << 6;
constexpr uint8_t C2_RIE = 1U << 5;
constexpr uint8_t C2_TE = 1U << 3;
constexpr uint8_t C2_RE = 1U << 2;
constexpr uint8_t S1_TDRE = 1U << 7;
constexpr uint8_t S1_RDRF = 1U << 5;
constexpr uint8_t S1_IDLE = 1U << 4; /* IDLE, OR, NF, FE and PF: write 1 to clear */
constexpr uint8_t S1_OR = 1U << 3;
constexpr uint8_t S1_NF = 1U << 2;
constexpr uint8_t S1_FE = 1U << 1;
constexpr uint8_t S1_PF = 1U << 0;
constexpr uint8_t S1_ERRORS = S1_OR | S1_NF | S1_FE | S1_PF;
constexpr uint8_t C3_ERROR_INTERRUPTS = 0x0FU; /* ORIE, NEIE, FEIE, PEIE */
using C4_OSR = Field<uint8_t, 0, 5>;           /* oversampling ratio = OSR + 1 */
constexpr uint8_t C5_BOTHEDGE = 1U << 1;
} // namespace uart0

/* Timer/PWM module, at 0x40038000 + 0x1000 * n (TPM0 to TPM2). */
struct Tpm {
  Reg<uint32_t> SC;
  Reg<uint32_t> CNT;
  Reg<uint32_t> MOD;
  struct Channel {
    Reg<uint32_t> CnSC;
    Reg<uint32_t> CnV;
  } C[6];
  uint8_t reserved0[0x50 - 0x3C];
  Reg<uint32_t> STATUS;
  uint8_t reserved1[0x84 - 0x54];
  Reg<uint32_t> CONF;
};
static_assert(offsetof(Tpm, C) == 0x0C, "TPM layout");
static_assert(sizeof(Tpm::Channel) == 8U, "TPM layout");
static_assert(offsetof(Tpm, STATUS) == 0x50, "TPM layout");
static_assert(offsetof(Tpm, CONF) == 0x84, "TPM layout");

namespace tpm {
constexpr uint32_t SC_CPWMS = 1UL << 5; /* 1: centre-aligned */
using SC_CMOD = Field<uint32_t, 3, 2>;  /* 1: counts every counter clock */
using SC_PS = Field<uint32_t, 0, 3>;    /* prescaler 2^PS */
constexpr uint32_t CnSC_MSB = 1UL << 5; /* MSB:MSA = 10 with ELSB:ELSA != 0: edge-aligned PWM */
constexpr uint32_t CnSC_MSA = 1UL << 4;
constexpr uint32_t CnSC_ELSB = 1UL << 3; /* ELSB:ELSA = 01: low-true pulses */
constexpr uint32_t CnSC_ELSA = 1UL << 2;
} // namespace tpm

/* Reset control module, at 0x4007F000. */
struct Rcm {
  Reg<uint8_t> SRS0;
  Reg<uint8_t> SRS1;
  uint8_t reserved0[2];
  Reg<uint8_t> RPFC;
  Reg<uint8_t> RPFW;
};
static_assert(offsetof(Rcm, RPFC) == 0x04, "RCM layout");

namespace rcm {
constexpr uint8_t RPFC_RSTFLTSS = 1U << 2;
using RPFC_RSTFLTSRW = Field<uint8_t, 0, 2>;
using RPFW_RSTFLTSEL = Field<uint8_t, 0, 5>;
} // namespace rcm

/* Power management controller, at 0x4007D000. */
struct Pmc {
  Reg<uint8_t> LVDSC1;
  Reg<uint8_t> LVDSC2;
  Reg<uint8_t> REGSC;
};

namespace pmc {
constexpr uint8_t LVDSC1_LVDACK = 1U << 6; /* write 1: clear the detect flag */
constexpr uint8_t LVDSC1_LVDIE = 1U << 5;
constexpr uint8_t LVDSC1_LVDRE = 1U << 4;
using LVDSC1_LVDV = Field<uint8_t, 0, 2>;
constexpr uint8_t LVDSC2_LVWACK = 1U << 6; /* write 1: clear the warning flag */
constexpr uint8_t LVDSC2_LVWIE = 1U << 5;
using LVDSC2_LVWV = Field<uint8_t, 0, 2>;
constexpr uint8_t REGSC_BGEN = 1U << 4;
constexpr uint8_t REGSC_ACKISO = 1U << 3; /* write 1: release the pins from isolation */
constexpr uint8_t REGSC_BGBE = 1U << 0;
} // namespace pmc

/* System mode controller, at 0x4007E000. */
struct Smc {
  Reg<uint8_t> PMPROT; /* write once after reset */
  Reg<uint8_t> PMCTRL;
  Reg<uint8_t> STOPCTRL;
  Reg<uint8_t> PMSTAT;
};

/* Where the peripherals are: their base addresses on the chip (KL25Z_Regs.cpp), fake blocks in the
 * host tests. Constant pointers, placed in flash and valid before RAM is set up. */
extern Sim *const SIM;
extern Mcg *const MCG;
extern Osc *const OSC0;
extern Port *const PORTA;
extern Port *const PORTB;
extern Port *const PORTC;
extern Port *const PORTD;
extern Uart0 *const UART0;
extern Tpm *const TPM0;
extern Tpm *const TPM2;
extern Rcm *const RCM;
extern Pmc *const PMC;
extern Smc *const SMC;

} // namespace kl25z

#endif /* KL25Z_REGS_H_ */
