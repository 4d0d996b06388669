/* A fake chip for the host tests of both ARM boards' drivers: every peripheral block the KL25Z and the
 * nRF51 drivers use, in ordinary memory, with a log of the accesses in order, a check of the KL25Z's
 * clock gates, and room for a device model that answers reads (status flags that follow control
 * bits). The drivers reach the blocks through the same typed registers as on the chip. */
#ifndef TEST_SUPPORT_FAKE_CHIP_H_
#define TEST_SUPPORT_FAKE_CHIP_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "CoreRegs.h"
#include "KL25Z_Regs.h"
#include "nRF51_Regs.h"

namespace fake_chip {

struct Chip {
  kl25z::Sim sim;
  kl25z::Mcg mcg;
  kl25z::Osc osc0;
  kl25z::Port porta;
  kl25z::Port portb;
  kl25z::Port portc;
  kl25z::Port portd;
  kl25z::Uart0 uart0;
  kl25z::Tpm tpm0;
  kl25z::Tpm tpm2;
  kl25z::Rcm rcm;
  kl25z::Pmc pmc;
  kl25z::Smc smc;
  armv6m::Scb scb;
  armv6m::SysTick syst;
  armv6m::Nvic nvic;
  nrf51::Uart nrfUart0;
};

/* What kl25z::SIM, nrf51::UART0, armv6m::NVIC and the other register pointers point at in these
 * tests. */
extern Chip chip;

struct Access {
  const void *cell; /* nullptr: an instruction */
  bool write;
  uint32_t value;
  std::string name; /* "UART0+0x03", or the instruction */
  bool inCritical;  /* as the critical-section probe said at the time */
};

/* Every block cleared (SIM_SCGC5 at its reset value 0x180), log and gate violations emptied, no
 * read model, no critical-section probe. */
void Reset();

const std::vector<Access> &Log();

/* Accesses to a peripheral made while its clock gate in SIM was off, one text each. */
const std::vector<std::string> &GateViolations();

/* A read model sees each read of a cell with the stored value and returns what the read gives. */
using ReadModel = std::function<uint32_t(const void *cell, uint32_t stored)>;
void SetReadModel(ReadModel model);

/* Tells whether the code runs inside a critical section; recorded with each access. */
void SetCriticalProbe(std::function<bool()> probe);

/* The values written to one cell, in order. */
std::vector<uint32_t> WritesTo(const void *cell);

/* Index of the first logged access at or after from that satisfies pred; Log().size() if none. */
size_t Find(const std::function<bool(const Access &)> &pred, size_t from = 0U);

} // namespace fake_chip

#endif /* TEST_SUPPORT_FAKE_CHIP_H_ */
