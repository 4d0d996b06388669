/* The fake chip of the ARM boards' driver tests. */
#include "FakeChip.h"

#include <stdio.h>
#include <string.h>

#include <stdexcept>

#include "ArmCore.h"

namespace fake_chip {

Chip chip;

namespace {

/* The clock gate a block needs, from the reference manual: SIM register offset and bit. */
struct Gate {
  size_t simOffset;
  unsigned bit;
};
constexpr size_t SCGC4 = 0x1034U;
constexpr size_t SCGC5 = 0x1038U;
constexpr size_t SCGC6 = 0x103CU;

// When gated is false the gate member is left empty and Record does not look at it.
struct Block {
  const char *name;
  const void *base;
  size_t size;
  bool gated;
  Gate gate;
};

// Every register block of chip needs a row here: an access to memory that no row covers makes
// BlockOf throw.
const Block BLOCKS[] = {
    {"SIM", &chip.sim, sizeof(chip.sim), false, {}},
    {"MCG", &chip.mcg, sizeof(chip.mcg), false, {}},
    {"OSC0", &chip.osc0, sizeof(chip.osc0), false, {}},
    {"PORTA", &chip.porta, sizeof(chip.porta), true, {SCGC5, 9U}},
    {"PORTB", &chip.portb, sizeof(chip.portb), true, {SCGC5, 10U}},
    {"PORTC", &chip.portc, sizeof(chip.portc), true, {SCGC5, 11U}},
    {"PORTD", &chip.portd, sizeof(chip.portd), true, {SCGC5, 12U}},
    {"UART0", &chip.uart0, sizeof(chip.uart0), true, {SCGC4, 10U}},
    {"TPM0", &chip.tpm0, sizeof(chip.tpm0), true, {SCGC6, 24U}},
    {"TPM2", &chip.tpm2, sizeof(chip.tpm2), true, {SCGC6, 26U}},
    {"RCM", &chip.rcm, sizeof(chip.rcm), false, {}},
    {"PMC", &chip.pmc, sizeof(chip.pmc), false, {}},
    {"SMC", &chip.smc, sizeof(chip.smc), false, {}},
    {"SCB", &chip.scb, sizeof(chip.scb), false, {}},
    {"SysTick", &chip.syst, sizeof(chip.syst), false, {}},
    {"NVIC", &chip.nvic, sizeof(chip.nvic), false, {}},
    {"NRF_UART0", &chip.nrfUart0, sizeof(chip.nrfUart0), false, {}},
};

std::vector<Access> log;
std::vector<std::string> violations;
ReadModel readModel;
std::function<bool()> criticalProbe;

/* A status poll that never sees its bits would hang the test: it fails instead. */
constexpr unsigned MAX_SAME_READS = 10000U;
// Read keeps the latest cell and value here and counts how often the same pair comes again without
// a break.
const void *lastReadCell = nullptr;
uint32_t lastReadValue = 0U;
unsigned sameReads = 0U;

// Finds the row whose range, base included and base + size excluded, holds the cell.
const Block &BlockOf(const void *cell)
{
  const auto *const p = static_cast<const uint8_t *>(cell);
  for (const Block &b : BLOCKS) {
    const auto *const base = static_cast<const uint8_t *>(b.base);
    if (p >= base && p < base + b.size) {
      return b;
    }
  }
  throw std::logic_error("an access outside the fake chip");
}

// Gives the block's name and the byte offset in at least three hex digits: a cell 3 bytes into
// UART0 becomes "UART0+0x003".
std::string NameOf(const void *cell)
{
  const Block &b = BlockOf(cell);
  char text[48];
  snprintf(text, sizeof text, "%s+0x%03zX", b.name,
           static_cast<size_t>(static_cast<const uint8_t *>(cell) - static_cast<const uint8_t *>(b.base)));
  return text;
}

// Logs one access and, for a gated block, checks the clock gate first. PORTB needs bit 10 of
// SCGC5, mask 0x400; the 0x180 that Reset stores has only bits 7 and 8 set, so touching PORTB
// before the gate is opened is a violation.
void Record(const void *cell, bool write, uint32_t value)
{
  const Block &b = BlockOf(cell);
  std::string name = NameOf(cell);
  if (b.gated) {
    uint32_t gates;
    // Copies the gate bits straight from memory, so the check adds no access of its own to the
    // log.
    memcpy(&gates, reinterpret_cast<const uint8_t *>(&chip.sim) + b.gate.simOffset, sizeof gates);
    if ((gates & (1UL << b.gate.bit)) == 0U) {
      // A violation is only noted; the access is still logged below, and the test decides by
      // reading GateViolations.
      violations.push_back(name + (write ? " written" : " read") + " with its clock gate off");
    }
  }
  // The name is moved away here, so it must not be used after this line.
  log.push_back(Access{cell, write, value, std::move(name), criticalProbe ? criticalProbe() : false});
}

} // namespace

void Reset()
{
  memset(static_cast<void *>(&chip), 0, sizeof chip);
  // Must follow the memset, which would wipe the value again.
  chip.sim.SCGC5.poke(0x180U);
  log.clear();
  violations.clear();
  readModel = nullptr;
  criticalProbe = nullptr;
  // With no last cell the next read starts a new count, whatever lastReadValue still holds.
  lastReadCell = nullptr;
  sameReads = 0U;
  armv6m::fake::primask = 0U;
}

const std::vector<Access> &Log()
{
  return log;
}

const std::vector<std::string> &GateViolations()
{
  return violations;
}

void SetReadModel(ReadModel model)
{
  readModel = std::move(model);
}

void SetCriticalProbe(std::function<bool()> probe)
{
  criticalProbe = std::move(probe);
}

std::vector<uint32_t> WritesTo(const void *cell)
{
  std::vector<uint32_t> values;
  for (const Access &a : log) {
    if (a.write && a.cell == cell) {
      values.push_back(a.value);
    }
  }
  return values;
}

// A result equal to the log's size means no match, also when from is already past the end, so
// check it before using it as an index.
size_t Find(const std::function<bool(const Access &)> &pred, size_t from)
{
  for (size_t i = from; i < log.size(); ++i) {
    if (pred(log[i])) {
      return i;
    }
  }
  return log.size();
}

} // namespace fake_chip

namespace armv6m {
namespace fake {
uint32_t primask = 0U;
}
// These pointers lead to members of the one static chip, which Reset clears in place, so they stay
// valid from test to test.
Scb *const SCB = &fake_chip::chip.scb;
SysTick *const SYST = &fake_chip::chip.syst;
Nvic *const NVIC = &fake_chip::chip.nvic;
} // namespace armv6m

namespace kl25z {
Sim *const SIM = &fake_chip::chip.sim;
Mcg *const MCG = &fake_chip::chip.mcg;
Osc *const OSC0 = &fake_chip::chip.osc0;
Port *const PORTA = &fake_chip::chip.porta;
Port *const PORTB = &fake_chip::chip.portb;
Port *const PORTC = &fake_chip::chip.portc;
Port *const PORTD = &fake_chip::chip.portd;
Uart0 *const UART0 = &fake_chip::chip.uart0;
Tpm *const TPM0 = &fake_chip::chip.tpm0;
Tpm *const TPM2 = &fake_chip::chip.tpm2;
Rcm *const RCM = &fake_chip::chip.rcm;
Pmc *const PMC = &fake_chip::chip.pmc;
Smc *const SMC = &fake_chip::chip.smc;
} // namespace kl25z

namespace nrf51 {
Uart *const UART0 = &fake_chip::chip.nrfUart0;
} // namespace nrf51

namespace fakebus {

// The read model, if set, turns the stored value into the one the driver gets; that same value is
// logged and used to detect an endless poll.
uint32_t Read(const void *cell, unsigned bytes, uint32_t stored)
{
  (void)bytes;
  const uint32_t value = fake_chip::readModel ? fake_chip::readModel(cell, stored) : stored;
  using namespace fake_chip;
  if (cell == lastReadCell && value == lastReadValue) {
    // The first read leaves the count at 0, so 10000 repeats pass and the 10002nd equal read in a
    // row throws, before it is logged.
    if (++sameReads > MAX_SAME_READS) {
      throw std::runtime_error(NameOf(cell) + " is polled forever: it stays " + std::to_string(value));
    }
  } else {
    lastReadCell = cell;
    lastReadValue = value;
    sameReads = 0U;
  }
  Record(cell, false, value);
  return value;
}

void Write(const void *cell, unsigned bytes, uint32_t value)
{
  (void)bytes;
  // A write ends the run of equal reads, so a loop that writes between its polls is not taken for
  // a stuck one.
  fake_chip::lastReadCell = nullptr;
  fake_chip::Record(cell, true, value);
}

void Instruction(const char *name)
{
  // An instruction has no cell, so it skips Record and its block lookup; inCritical is false here
  // without asking the probe.
  fake_chip::log.push_back(fake_chip::Access{nullptr, false, 0U, name, false});
}

} // namespace fakebus
