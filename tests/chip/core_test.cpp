/* The core's exception model, SysTick, time and fault reports, on the small image core_image.S (its
 * scenarios end with BKPT 0x10) and on a stand-in for the peripheral side. */
#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include <string>

#include "core.h"

namespace {

// Runs the small scenarios of the core image and checks what they leave behind: words in RAM, the
// reason for the halt, the text report and the core's counters. A test picks a scenario through
// Start, which writes its number and argument to RAM between power-on and reset, then usually runs
// until the image halts. The image answers through RESULT and through a log whose end address
// stands in LOGP, so these addresses and the Scenario numbers must agree with the image. The
// parameterised suites derive from the same fixture.
constexpr uint32_t SCENARIO = 0x20000000U, ARG = 0x20000004U, LOGP = 0x20000008U, BOOTS = 0x20000010U,
                   RESULT = 0x20000040U, LOG = 0x20000100U;
enum Scenario : uint32_t {
  SVC,
  PENDSV,
  NESTING,
  SYSTICK,
  FLASH_WRITE,
  UNMAPPED,
  PERIPHERAL,
  SCS_BYTE,
  UDF,
  UNUSED_VECTOR,
  RESET,
  NMI_WAKE
};

/* One register block at UART0's address, its gate and its answers set by the test. */
class StandIn final : public chip::Models, public chip::Peripheral {
public:
  bool gate = true, answers = true;
  const char *Name() const override { return "UART0"; }
  uint32_t Base() const override { return 0x4006A000U; }
  uint32_t Size() const override { return 0x1000U; }
  void Reset() override {}
  bool Read(uint32_t, unsigned, uint32_t &value) override
  {
    value = 0U;
    return answers;
  }
  bool Write(uint32_t, unsigned, uint32_t) override { return answers; }
  // Unsigned subtraction checks both ends at once: an address below the base, such as 0x40069FFF,
  // wraps to 0xFFFFFFFF and fails the size test.
  chip::Peripheral *Find(uint32_t address) override { return address - Base() < Size() ? this : nullptr; }
  bool GateOn(uint32_t) const override { return gate; }
  const chip::Clocks &ClockTree() const override { return clocks; }
  chip::Picoseconds NextDeadline() const override { return chip::NEVER; }
  void Advance() override {}
  chip::Clocks clocks = [] {
    chip::Clocks c;
    c.core = 48000000U;
    return c;
  }();
};

class CoreTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(image.Load(CORE_IMAGE, error)) << error;
    core.Load(image);
  }
  /* Power-on, then scenario `s` with `arg` until it halts (or a simulated second passes). */
  void Start(Scenario s, uint32_t arg = 0U, bool run = true)
  {
    // Power-on comes first and the parameters go into RAM after it; the reset that follows starts
    // the image with them in place. This reset is not among those Resets() counts.
    core.PowerOn();
    Put(SCENARIO, s);
    Put(ARG, arg);
    core.Reset();
    if (run) {
      RunToHalt(chip::PS_PER_SECOND);
    }
  }
  /* Runs (through the CPU's sleeps) until the chip halts, `until` at most. */
  void RunToHalt(chip::Picoseconds until)
  {
    chip::Outcome outcome = chip::Outcome::WAITING;
    // Run returns WAITING at each sleep; calling it again with the same absolute limit lets sleep
    // time pass without extending the limit.
    while (outcome == chip::Outcome::WAITING) {
      outcome = core.Run(until);
    }
    EXPECT_EQ(outcome, chip::Outcome::HALTED) << "still running at " << until << " ps";
  }
  void Put(uint32_t address, uint32_t value) { ASSERT_TRUE(core.WriteMemory(address, &value, 4U)); }
  uint32_t Word(uint32_t address) const
  {
    uint32_t value = 0U;
    EXPECT_TRUE(core.ReadMemory(address, &value, 4U));
    return value;
  }
  std::vector<uint32_t> Log() const
  {
    std::vector<uint32_t> log;
    // LOGP holds the address after the last entry: 0x2000010C means three words, at 0x20000100,
    // 0x20000104 and 0x20000108, and a LOGP equal to LOG means an empty log.
    for (uint32_t at = LOG; at < Word(LOGP); at += 4U) {
      log.push_back(Word(at));
    }
    return log;
  }
  uint32_t Symbol(const char *name) const
  {
    uint32_t address = 0U;
    EXPECT_TRUE(image.Find(name, address)) << name;
    return address;
  }
  void ExpectDone() const
  {
    EXPECT_EQ(core.Halted(), chip::Halt::BREAKPOINT);
    // rfind from position 0 can match only at the start, so this is a prefix test. The number
    // tells a finished scenario from another breakpoint, such as the 0xFF of an unused vector.
    EXPECT_EQ(core.Report().rfind("BKPT 0x10 ", 0), 0U) << core.Report();
  }

  chip::Image image;
  chip::Core core;
  StandIn standIn;
};

// The expected frame lies 32 bytes below the stack pointer, rounded down to 8. From 0x20001FFC
// that is 0x20001FDC, then 0x20001FD8, with the padding recorded in the stacked xPSR.
struct SvcCase {
  uint32_t psp; /* 0: thread mode on the main stack */
  uint32_t excReturn, frame;
  bool realigned;
};

class SvcFrame : public CoreTest, public ::testing::WithParamInterface<SvcCase> {};

/* The 8-word frame on the stack thread mode uses, 8-byte aligned, EXC_RETURN naming that stack, the
 * registers back after the return although the handler cleared them. */
TEST_P(SvcFrame, StackedAndUnstacked)
{
  const SvcCase c = GetParam();
  Start(SVC, c.psp);
  ExpectDone();
  // The image leaves r0-r3, r12, IPSR and the stack pointer's change at offsets 0 to 24,
  // EXC_RETURN at 32, the frame's address at 36 and a copy of the frame from 40.
  EXPECT_EQ(Word(RESULT + 32U), c.excReturn);
  EXPECT_EQ(Word(RESULT + 36U), c.frame);
  const uint32_t frame = RESULT + 40U;
  for (uint32_t i = 0U; i < 4U; ++i) {
    EXPECT_EQ(Word(frame + 4U * i), 10U + i) << "stacked r" << i;
  }
  EXPECT_EQ(Word(frame + 16U), 14U) << "stacked r12";
  EXPECT_EQ(Word(frame + 24U), Symbol("after_svc")) << "stacked return address";
  const uint32_t xpsr = Word(frame + 28U);
  EXPECT_EQ(xpsr & (1U << 24U), 1U << 24U) << "Thumb bit";
  // Bit 9 tells the exception return to add the 4 padding bytes back; without it the stack pointer
  // would end 4 bytes low.
  EXPECT_EQ((xpsr & (1U << 9U)) != 0U, c.realigned);
  EXPECT_EQ(xpsr & 0x3FU, 0U) << "stacked from thread mode";
  for (uint32_t i = 0U; i < 4U; ++i) {
    EXPECT_EQ(Word(RESULT + 4U * i), 10U + i) << "r" << i << " after the return";
  }
  EXPECT_EQ(Word(RESULT + 16U), 14U) << "r12 after the return";
  EXPECT_EQ(Word(RESULT + 20U), 0U) << "IPSR after the return";
  EXPECT_EQ(Word(RESULT + 24U), 0U) << "the stack pointer moved across the SVC";
}

INSTANTIATE_TEST_SUITE_P(Stacks, SvcFrame,
                         ::testing::Values(SvcCase{0x20002000U, 0xFFFFFFFDU, 0x20001FE0U, false},
                                           SvcCase{0x20001FFCU, 0xFFFFFFFDU, 0x20001FD8U, true},
                                           SvcCase{0U, 0xFFFFFFF9U, 0x20002FE0U, false}));

TEST_F(CoreTest, PendSvWaitsForPrimask)
{
  Start(PENDSV, 0U);
  ExpectDone();
  EXPECT_EQ(Log(), (std::vector<uint32_t>{0x50U, 1U, 0x50U, 1U, 0x50U, 1U, 2U}))
      << "taken at once (after the ISB)";
  // With PRIMASK set the three requests leave a single pending bit, so the handler's 0x50 appears
  // once, after the three 1s.
  Start(PENDSV, 1U);
  ExpectDone();
  EXPECT_EQ(Log(), (std::vector<uint32_t>{1U, 1U, 1U, 0x50U, 2U})) << "held until CPSIE, pending once";
}

struct NestingCase {
  uint32_t irqPriority;
  std::vector<uint32_t> log;
};

class Nesting : public CoreTest, public ::testing::WithParamInterface<NestingCase> {};

/* SysTick at priority 0xC0 pends IRQ 5: a higher priority (a lower value) preempts it, with the
 * handler EXC_RETURN; an equal one waits for its return and then runs from thread mode. */
TEST_P(Nesting, PreemptsOnlyAtAHigherPriority)
{
  Start(NESTING, GetParam().irqPriority);
  ExpectDone();
  // The log shows the nesting: 0x53 and 0x73 bracket the SysTick handler, so the IRQ's EXC_RETURN
  // and 0x49 fall between them when it preempts and after them when it waits.
  EXPECT_EQ(Log(), GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Priorities, Nesting,
    ::testing::Values(NestingCase{0x40U, {0x53U, 0xFFFFFFF1U, 0x49U, 0x73U}},
                      NestingCase{0x80U, {0x53U, 0xFFFFFFF1U, 0x49U, 0x73U}},
                      NestingCase{0xC0U, {0x53U, 0x73U, 0xFFFFFFF9U, 0x49U}},
                      NestingCase{0xFFU, {0x53U, 0x73U, 0xFFFFFFF9U, 0x49U}})); /* 2 bits kept: 0xC0 */

struct TickCase {
  uint32_t csr;
  chip::Picoseconds period;
};

class SysTickRate : public CoreTest, public ::testing::WithParamInterface<TickCase> {};

/* Five 48000-tick periods asleep: the time is the clock's (the core clock, or the core clock / 16),
 * the CPU executed a few hundred instructions meanwhile, and COUNTFLAG clears on reading. */
TEST_P(SysTickRate, FivePeriodsAsleep)
{
  // No models are attached, and the core then counts at 48 MHz: 48000 ticks last 1 ms, or 16 ms
  // from the divided clock, so five periods are 5 ms or 80 ms.
  Start(SYSTICK, GetParam().csr);
  ExpectDone();
  const chip::Picoseconds five = 5U * GetParam().period;
  EXPECT_GE(core.Now(), five);
  EXPECT_LT(core.Now(), five + 20U * chip::PS_PER_SECOND / 1000000U) << "within 20 us of the fifth tick";
  EXPECT_LT(core.Instructions(), 400U);
  EXPECT_GT(core.SleepCycles(), core.Cycles() * 9U / 10U);
  EXPECT_EQ(Word(RESULT) & 0x10007U, 0x10000U | GetParam().csr) << "COUNTFLAG on the first read";
  EXPECT_EQ(Word(RESULT + 4U) & 0x10007U, GetParam().csr) << "and off on the second";
}

INSTANTIATE_TEST_SUITE_P(Clocks, SysTickRate,
                         ::testing::Values(TickCase{7U, chip::PS_PER_SECOND / 1000U},
                                           TickCase{3U, 16U * chip::PS_PER_SECOND / 1000U}));

struct FaultCase {
  Scenario scenario;
  const char *site;
  const char *report;
};

class FaultReport : public CoreTest, public ::testing::WithParamInterface<FaultCase> {};

/* A bad access halts the chip with a report of the access and the instruction that made it. */
TEST_P(FaultReport, NamesTheAccessAndItsInstruction)
{
  Start(GetParam().scenario);
  EXPECT_EQ(core.Halted(), chip::Halt::FAULT);
  char pc[64];
  std::snprintf(pc, sizeof pc, "PC 0x%08X (%s)", Symbol(GetParam().site), GetParam().site);
  EXPECT_EQ(core.Report(), std::string(GetParam().report) + ", at " + pc);
}

INSTANTIATE_TEST_SUITE_P(
    Accesses, FaultReport,
    ::testing::Values(
        FaultCase{
            FLASH_WRITE, "flash_store",
            "bus fault: write of 4 bytes to 0x00000100: the flash is written only through its controller"},
        FaultCase{UNMAPPED, "unmapped_load",
                  "bus fault: read of 4 bytes from 0x60000008: no memory or peripheral covers it"},
        FaultCase{PERIPHERAL, "peripheral_load",
                  "bus fault: read of 1 byte from 0x4006A003: no peripheral model covers it"},
        FaultCase{
            SCS_BYTE, "scs_load",
            "bus fault: read of 1 byte from 0xE000ED04: the system control space takes word accesses only"}));

TEST_F(CoreTest, PeripheralGateAndRefusal)
{
  core.Attach(&standIn);
  Start(PERIPHERAL);
  ExpectDone();
  // Only one flag is off at a time, so each report names a single cause; each Start powers the
  // chip on again and so clears the halt before it.
  standIn.gate = false;
  Start(PERIPHERAL);
  EXPECT_NE(core.Report().find("read of 1 byte from 0x4006A003: the clock gate of UART0 is off, at PC"),
            std::string::npos)
      << core.Report();
  standIn.gate = true;
  standIn.answers = false;
  Start(PERIPHERAL);
  EXPECT_NE(core.Report().find("UART0 refuses it (offset 0x3)"), std::string::npos) << core.Report();
}

TEST_F(CoreTest, FaultInHardFaultLocksUp)
{
  // Set before Start, so that the undefined instruction enters HardFault instead of halting the
  // chip. The handler logs two words and then stores to flash; a fault at HardFault's priority has
  // no handler left to take it, hence the lockup.
  core.SetFaultsHalt(false);
  Start(UDF);
  EXPECT_EQ(Log(), (std::vector<uint32_t>{0x48U, 3U})) << "HardFault ran, in exception 3";
  EXPECT_EQ(core.Halted(), chip::Halt::LOCKUP);
  EXPECT_EQ(core.Report().rfind("lockup: bus fault: write of 4 bytes to 0x00000104", 0), 0U) << core.Report();
  char site[64];
  std::snprintf(site, sizeof site, "PC 0x%08X (hardfault_store) in HardFault", Symbol("hardfault_store"));
  EXPECT_NE(core.Report().find(site), std::string::npos) << core.Report();
}

TEST_F(CoreTest, UndefinedInstructionHalts)
{
  Start(UDF);
  EXPECT_EQ(core.Halted(), chip::Halt::FAULT);
  char text[64];
  std::snprintf(text, sizeof text, "undefined instruction at PC 0x%08X (udf_site)", Symbol("udf_site"));
  EXPECT_EQ(core.Report(), text);
}

TEST_F(CoreTest, UnusedVectorsBreakpointIsReported)
{
  Start(UNUSED_VECTOR);
  EXPECT_EQ(core.Halted(), chip::Halt::BREAKPOINT);
  char text[128];
  std::snprintf(text, sizeof text, "BKPT 0xFF at PC 0x%08X (unused) in IRQ 7", Symbol("unused"));
  EXPECT_EQ(core.Report().rfind(text, 0), 0U) << core.Report();
}

TEST_F(CoreTest, SysResetReqWithItsKeyOnly)
{
  Start(RESET);
  ExpectDone();
  // BOOTS is in RAM, which a system reset leaves alone: one boot comes from Start's reset, the
  // second from the image's own request.
  EXPECT_EQ(Word(BOOTS), 2U);
  EXPECT_EQ(core.Resets(), 1U);
  EXPECT_EQ(core.LastReset(), "SYSRESETREQ");
  EXPECT_EQ(Log(), std::vector<uint32_t>{}) << "the second boot starts a new log";
}

TEST_F(CoreTest, NmiWakesAndIgnoresPrimask)
{
  // Started without running, because the image sleeps here until the NMI. The first Run ends at
  // the sleep, the second at the 1 ms limit; RunToHalt's limit is absolute too, so 2 ms leaves 1
  // ms more for the handler.
  Start(NMI_WAKE, 0U, false);
  EXPECT_EQ(core.Run(chip::PS_PER_SECOND / 1000U), chip::Outcome::WAITING);
  EXPECT_EQ(core.Run(chip::PS_PER_SECOND / 1000U), chip::Outcome::REACHED);
  EXPECT_TRUE(core.Sleeping());
  core.PendNmi();
  RunToHalt(chip::PS_PER_SECOND / 500U);
  ExpectDone();
  EXPECT_EQ(Log(), std::vector<uint32_t>{0x4EU});
}

/* The flash configuration field is checked as the board's image check does. */
TEST(ChipImage, LockingFsecRefused)
{
  chip::Image image;
  std::string error;
  ASSERT_TRUE(image.Load(CORE_IMAGE, error)) << error;
  // A copy, so the loaded image stays as it was. The field is the 16 bytes from 0x400, and 0x40C
  // is its byte 12, the only one that differs in the message.
  std::vector<uint8_t> bytes = image.Flash();
  bytes[0x40C] = 0x64U; /* SEC secured, mass erase disabled */
  EXPECT_FALSE(image.Set(bytes, error));
  EXPECT_EQ(error, "flash configuration field FF FF FF FF FF FF FF FF FF FF FF FF 64 FF FF FF, expected "
                   "FF FF FF FF FF FF FF FF FF FF FF FF FE FF FF FF");
}

} // namespace
