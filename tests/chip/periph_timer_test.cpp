/* The COP watchdog, the TPMs with the LED's pins and the ports' pin control, against the reference
 * manual's rules. */
#include <gtest/gtest.h>

#include "periph_fixture.h"

namespace chip_test {
namespace {

// Drives a simulated chip through its registers and steps simulated time, in picoseconds, to check
// when the watchdog resets it, how the timers count and shape the LED pins, and how the ports
// treat pin control writes. RunTo takes an absolute time and RunFor a span from now. Many checks
// sit one picosecond before an event and then exactly on it, so rounding in the model matters.
// Resets and interrupt levels are read from the bus, and compares coming into use from the
// fixture's log. Tests build their own chips, so nothing carries over from one to the next.
constexpr uint32_t COPC = 0x40048100U, SRVCOP = 0x40048104U;

TEST(ChipCop, ResetsTheChipAfter1024LpoCyclesUnlessDisabled)
{
  Chip chip;
  // No register has been written, so this is the timeout in force out of reset: 1024 cycles of 1
  // ms each.
  chip.RunTo(1024U * MS - 1U);
  EXPECT_TRUE(chip.bus.resets.empty());
  chip.RunTo(1024U * MS);
  ASSERT_EQ(chip.bus.resets.size(), 1U);
  EXPECT_EQ(chip.bus.resets[0], "COP watchdog timeout");
  chip.peripherals.Reset(); /* as the core does */
  EXPECT_EQ(chip.Get8(0x4007F000U), 0x20U) << "RCM SRS0: WDOG";
  // The recorded cause lasts for one reset. The first Reset call after the timeout reports the
  // watchdog, and this one, with no timeout before it, reports power-on.
  chip.peripherals.Reset();
  EXPECT_EQ(chip.Get8(0x4007F000U), 0x82U) << "a later reset is a power-on one again";
}

TEST(ChipCop, TheFirstWriteOfCopcIsTheOnlyOne)
{
  Chip chip;
  chip.Set(COPC, 0U);
  // Had this write been taken, it would have set the 1024 ms timeout, and the 10000 ms run below
  // would have logged a reset.
  chip.Set(COPC, 0x0CU); /* ignored */
  EXPECT_EQ(chip.Get(COPC), 0U);
  chip.RunFor(10000U * MS);
  EXPECT_TRUE(chip.bus.resets.empty());
}

struct Timeout {
  const char *name;
  uint32_t copc;
  // Measured from the write of COPC, not from the chip's start.
  Picoseconds timeout;
};

// The bus clock here is 32768 x 640 / 2 = 10485760 Hz, so 2^13 cycles last 781.25 us and 2^18 last
// 25 ms.
const Timeout TIMEOUTS[] = {
    {"LPO 2^5", 0x04U, 32U * MS},
    {"LPO 2^8", 0x08U, 256U * MS},
    {"LPO 2^10", 0x0CU, 1024U * MS},
    {"bus 2^13 at 10.49 MHz", 0x06U, chip::SpanOf(1U << 13U, 32768U * 640U / 2U)},
    {"bus 2^18 at 10.49 MHz", 0x0EU, chip::SpanOf(1U << 18U, 32768U * 640U / 2U)},
};

TEST(ChipCop, TimeoutsBySettingAndClock)
{
  for (const Timeout &t : TIMEOUTS) {
    Chip chip;
    // Time passes before the write so that the two possible starting points differ: the 32 ms case
    // must reset at 37 ms, not at 32 ms.
    chip.RunFor(5U * MS);
    const Picoseconds written = chip.bus.now;
    chip.Set(COPC, t.copc); /* the count starts again with the write */
    chip.RunTo(written + t.timeout - 1U);
    EXPECT_TRUE(chip.bus.resets.empty()) << t.name;
    chip.RunTo(written + t.timeout);
    EXPECT_EQ(chip.bus.resets.size(), 1U) << t.name;
  }
}

TEST(ChipCop, ServicedBy55ThenAA)
{
  struct Sequence {
    const char *name;
    std::vector<uint8_t> bytes;
    bool restarts;
  };
  const Sequence sequences[] = {
      {"0x55 0xAA", {0x55U, 0xAAU}, true},
      {"0xAA alone", {0xAAU}, false},
      {"0x55 0x00 0xAA", {0x55U, 0x00U, 0xAAU}, false},
      {"0xAA 0x55 0xAA", {0xAAU, 0x55U, 0xAAU}, true},
  };
  for (const Sequence &s : sequences) {
    Chip chip;
    // This is 24 ms before the default timeout, so a sequence that fails to service the watchdog
    // shows up as a reset at 1024 ms.
    chip.RunTo(1000U * MS);
    for (const uint8_t byte : s.bytes) {
      chip.Set(SRVCOP, byte);
    }
    EXPECT_EQ(chip.Get(SRVCOP), 0U) << "write-only";
    chip.RunTo(1024U * MS);
    EXPECT_EQ(chip.bus.resets.empty(), s.restarts) << s.name;
    // A service at 1000 ms moves the timeout to 2024 ms. A chip that was not serviced had its one
    // reset at 1024 ms, less than a full timeout ago, so both kinds show exactly one.
    chip.RunTo(2024U * MS);
    EXPECT_EQ(chip.bus.resets.size(), 1U) << s.name << ": the timeout from the service";
  }
}

TEST(ChipCop, WindowedServiceBeforeItsWindowResets)
{
  // One time on each side of the window's opening at 3/4 of 1024 ms, which is 768 ms.
  for (const Picoseconds at : {700U * MS, 800U * MS}) {
    Chip chip;
    chip.Set(COPC, 0x0DU); /* 2^10 LPO cycles, windowed: the last quarter from 768 ms */
    chip.RunTo(at);
    chip.Set(SRVCOP, 0x55U);
    chip.Set(SRVCOP, 0xAAU);
    // No time runs after the second service byte, so the early service has to log its reset during
    // the write itself.
    EXPECT_EQ(chip.bus.resets.size(), at < 768U * MS ? 1U : 0U) << at / MS << " ms";
  }
}

constexpr uint32_t TPM0 = 0x40038000U, TPM2 = 0x4003A000U;
// Each channel's value register lies 4 bytes after its control register, which ImagePwm relies on
// when it writes ch + 4.
constexpr uint32_t SC = 0x00U, CNT = 0x04U, MOD = 0x08U, C0SC = 0x0CU, C0V = 0x10U, C1SC = 0x14U, C1V = 0x18U,
                   STATUS = 0x50U, CONF = 0x84U;

/* The image's clock plan with the TPMs and the LED's ports clocked: 48 MHz TPM clock. */
struct Timers : Chip {
  Timers()
  {
    PeeAt48MHz();
    // The gate bits are ORed in so that clocks already enabled stay on.
    Set(0x4004803CU, Get(0x4004803CU) | (7U << 24U));               /* SCGC6 TPM0 .. TPM2 */
    Set(0x40048038U, Get(0x40048038U) | (1U << 10U) | (1U << 12U)); /* SCGC5 PORTB, PORTD */
  }
  /* The image's PWM: MOD 47999 at 24 MHz (2 ms), each LED channel low-true. */
  void ImagePwm(uint16_t compare)
  {
    for (const uint32_t tpm : {TPM0, TPM2}) {
      // The counter is stopped before MOD is written, because a MOD write while counting would
      // wait for the next overflow. MOD 47999 gives 48000 counts, and 48000 / 24 MHz is 2 ms.
      Set(tpm + SC, 0U);
      Set(tpm + CNT, 0U);
      Set(tpm + MOD, 47999U);
      Set(tpm + SC, 0x09U); /* CMOD 1, PS 1 */
    }
    // The counters already run at this point, so the compares wait for the first overflow, 2 ms
    // later. Tests that look at the pins have to look beyond that.
    for (const uint32_t ch : {TPM2 + C0SC, TPM2 + C1SC, TPM0 + C1SC}) {
      Set(ch, 0x24U); /* MSB, ELSA */
      Set(ch + 4U, compare);
    }
    Set(0x4004A000U + 4U * 18U, 0x300U); /* PTB18: TPM2_CH0 */
    Set(0x4004A000U + 4U * 19U, 0x300U); /* PTB19: TPM2_CH1 */
    Set(0x4004C000U + 4U * 1U, 0x400U);  /* PTD1: TPM0_CH1 */
  }
};

TEST(ChipTpm, ResetValues)
{
  Timers t;
  const std::pair<uint32_t, uint32_t> regs[] = {{SC, 0U},   {CNT, 0U},  {MOD, 0xFFFFU}, {C0SC, 0U},
                                                {C0V, 0U},  {C1SC, 0U}, {C1V, 0U},      {STATUS, 0U},
                                                {CONF, 0U}, {0x34U, 0U} /* C5SC of TPM0 */};
  for (const auto &r : regs) {
    EXPECT_EQ(t.Get(TPM0 + r.first), r.second) << "TPM0 +" << r.first;
  }
  uint32_t value = 0U;
  // Offset 0x1C would be the control register of a third channel, so the access itself fails
  // instead of reading 0.
  EXPECT_FALSE(t.Read(TPM2 + 0x1CU, value)) << "TPM2 has two channels";
}

TEST(ChipTpm, CounterCountsTheTpmClockThroughThePrescaler)
{
  for (unsigned ps = 0U; ps < 8U; ++ps) {
    Timers t;
    t.Set(TPM2 + SC, 0x08U | ps);
    t.RunFor(1000U * US);
    // 1 ms at 48 MHz is 48000 counts at PS 0 and 375 at PS 7. MOD still has its reset value
    // 0xFFFF, so the counter has not wrapped in any of the eight cases.
    EXPECT_EQ(t.Get(TPM2 + CNT), (48000U >> ps) % 0x10000U) << "PS " << ps;
    t.Set(TPM2 + CNT, 0x1234U); /* any write clears it */
    EXPECT_EQ(t.Get(TPM2 + CNT), 0U);
  }
}

TEST(ChipTpm, OverflowSetsTofClearedByWritingOne)
{
  Timers t;
  t.Set(TPM2 + MOD, 999U);
  t.Set(TPM2 + SC, 0x48U); /* TOIE, CMOD 1: 1000 counts at 48 MHz */
  const Picoseconds start = t.bus.now;
  // The period is MOD + 1 counts: 999 + 1 = 1000, about 20.83 us.
  const Picoseconds overflow = start + chip::SpanOf(1000U, 48000000U);
  t.RunTo(overflow - 1U);
  EXPECT_EQ(t.Get(TPM2 + SC) & 0x80U, 0U);
  EXPECT_FALSE(t.bus.irqs[19]);
  t.RunTo(overflow);
  EXPECT_EQ(t.Get(TPM2 + SC) & 0x80U, 0x80U);
  EXPECT_EQ(t.Get(TPM2 + STATUS), 0x100U);
  EXPECT_TRUE(t.bus.irqs[19]) << "TPM2's interrupt";
  EXPECT_EQ(t.Get(TPM2 + CNT), 0U);
  t.Set(TPM2 + SC, 0x48U); /* TOF written 0: kept */
  EXPECT_EQ(t.Get(TPM2 + SC) & 0x80U, 0x80U);
  // 0xC8 is the 0x48 setting with the TOF bit added, so the flag is cleared and the interrupt
  // drops while the counter keeps its mode.
  t.Set(TPM2 + SC, 0xC8U);
  EXPECT_EQ(t.Get(TPM2 + SC) & 0x80U, 0U);
  EXPECT_FALSE(t.bus.irqs[19]);
  // Another whole period brings the next overflow, giving the STATUS write a flag to clear.
  t.RunFor(chip::SpanOf(1000U, 48000000U));
  t.Set(TPM2 + STATUS, 0x100U);
  EXPECT_EQ(t.Get(TPM2 + SC) & 0x80U, 0U) << "cleared through STATUS";
}

struct Duty {
  uint16_t compare;
  // The pin is low for compare / 48000 of the period. A compare of 48000 is above MOD and is never
  // reached, so the pin stays low throughout.
  double lowFraction;
};

TEST(ChipTpm, EdgeAlignedLowTruePwmOnTheLedPins)
{
  const Duty duties[] = {
      {0U, 0.0}, {12000U, 0.25}, {24000U, 0.5}, {47999U, 47999.0 / 48000.0}, {48000U, 1.0}};
  for (const Duty &d : duties) {
    Timers t;
    t.ImagePwm(d.compare);
    for (unsigned led = 0U; led < chip::LED_COUNT; ++led) {
      /* the pin sampled over one period, at 1/480 of it */
      const Picoseconds start = t.bus.now + 10U * MS;
      unsigned low = 0U;
      for (unsigned i = 0U; i < 480U; ++i) {
        // PinLow answers for a time ahead of the simulation, so no time has to run here. Samples
        // are 100 counts apart, so compare 12000 gives about 120 low samples of 480.
        low += t.peripherals.PinLow(led, start + i * (2U * MS / 480U)) ? 1U : 0U;
      }
      // One sample of slack covers where the edge falls between two samples, and 1e-9 covers
      // floating point rounding.
      EXPECT_NEAR(low / 480.0, d.lowFraction, 1.0 / 480.0 + 1e-9)
          << "LED " << led << " compare " << d.compare;
    }
  }
}

TEST(ChipTpm, PinLevelAtTheCountAndThroughTheMux)
{
  Timers t;
  t.ImagePwm(24000U);
  t.RunFor(3U * MS); /* the compare written while the counter runs is in use from its first overflow */
  const Picoseconds start = t.bus.now;
  // At 3 ms the counter is 1 ms into its second period, at about 24000. It must not be past 24000,
  // or the unsigned difference below would wrap. Each count takes two 48 MHz clocks, hence the
  // factor 2.
  const uint32_t count = t.Get(TPM2 + CNT);
  /* the count at `start`: low until the counter reaches 24000, high from there to the overflow */
  const Picoseconds match = start + chip::SpanOf((24000U - count) * 2U, 48000000U);
  // 100000 ps is about 2.4 counts, enough to keep rounding of the match time from moving a sample
  // to the other side of the edge.
  EXPECT_TRUE(t.peripherals.PinLow(chip::LED_RED, match - 100000U));
  EXPECT_FALSE(t.peripherals.PinLow(chip::LED_RED, match + 100000U));
  t.Set(TPM2 + C0SC, 0x28U); /* ELSB: high-true pulses */
  EXPECT_FALSE(t.peripherals.PinLow(chip::LED_RED, match - 100000U));
  EXPECT_TRUE(t.peripherals.PinLow(chip::LED_RED, match + 100000U));
  t.Set(0x4004A000U + 4U * 18U, 0x100U); /* PTB18 as GPIO: the TPM no longer drives it */
  EXPECT_FALSE(t.peripherals.PinLow(chip::LED_RED, match + 100000U));
  EXPECT_FALSE(t.peripherals.PinLow(chip::LED_RED, match - 100000U));
}

TEST(ChipTpm, PeriodStartIsTheLastOverflow)
{
  Timers t;
  EXPECT_FALSE(t.peripherals.PwmRunning(chip::LED_RED));
  t.ImagePwm(24000U);
  EXPECT_TRUE(t.peripherals.PwmRunning(chip::LED_RED));
  const Picoseconds started = t.bus.now; /* CNT 0 here */
  // 5.5 ms is 1.5 ms into the third period. The three queries, at 5.5, 6.5 and 8.5 ms, should find
  // starts at 4, 6 and 8 ms.
  t.RunFor(5U * MS + MS / 2U);
  for (const Picoseconds later : {Picoseconds{0U}, MS, 3U * MS}) {
    const Picoseconds at = t.bus.now + later;
    const Picoseconds start = t.peripherals.PwmPeriodStart(chip::LED_BLUE, at);
    EXPECT_LE(start, at);
    EXPECT_GT(start + 2U * MS, at);
    EXPECT_NEAR(static_cast<double>((start - started) % (2U * MS)), 0.0, 1.0)
        << "a whole number of 2 ms periods";
  }
  t.Set(TPM0 + MOD, 23999U); /* 1 ms periods from the next overflow, at 6 ms */
  // The answer has to take the pending MOD into account: with 2 ms periods the start would be 6
  // ms, with 1 ms periods from 6 ms on it is 7 ms.
  EXPECT_NEAR(static_cast<double>(t.peripherals.PwmPeriodStart(chip::LED_BLUE, started + 7U * MS + MS / 2U)),
              static_cast<double>(started + 7U * MS), 1.0);
}

TEST(ChipTpm, CompareAndModuloWritesWaitForTheOverflowWhileCounting)
{
  Timers t;
  t.ImagePwm(24000U);
  EXPECT_TRUE(t.seen.pwm.empty()) << "the image's first compare waits for the first overflow";
  t.RunFor(2U * MS);
  EXPECT_EQ(t.seen.pwm.size(), 3U) << "then each LED channel's";
  t.seen.pwm.clear();
  // A third of a millisecond is about 8000 counts, between the new compare 6000 and the old 24000,
  // so the pin level below tells which one is in use.
  t.RunFor(MS / 3U);
  const uint32_t count = t.Get(TPM2 + CNT);
  // CNT drops the fraction of the count in progress, so this estimate can be up to one count, two
  // clocks, later than the real overflow.
  const Picoseconds overflow = t.bus.now + chip::SpanOf((48000U - count) * 2U, 48000000U);
  t.Set(TPM2 + C0V, 6000U);
  EXPECT_EQ(t.Get(TPM2 + C0V), 6000U) << "CnV reads the value written";
  EXPECT_TRUE(t.seen.pwm.empty()) << "the compare in use is still 24000";
  EXPECT_TRUE(t.peripherals.PinLow(chip::LED_RED, t.bus.now + 1U)) << "count below 24000: still low";
  // 2 ms / 8 is 0.25 ms, or 6000 counts, so the counter has just reached the new compare. With
  // 24000 still in use the pin would be low.
  t.RunTo(overflow + 2U * MS / 8U);
  ASSERT_EQ(t.seen.pwm.size(), 1U);
  EXPECT_EQ(t.seen.pwm[0].led, chip::LED_RED);
  EXPECT_EQ(t.seen.pwm[0].compare, 6000U);
  /* within the count in progress when CNT was read */
  EXPECT_LE(t.seen.pwm[0].at, overflow);
  EXPECT_GE(t.seen.pwm[0].at + chip::SpanOf(2U, 48000000U), overflow);
  EXPECT_FALSE(t.peripherals.PinLow(chip::LED_RED, t.bus.now)) << "a quarter period: past 6000";

  t.Set(TPM2 + MOD, 23999U); /* half the period from the next overflow */
  EXPECT_EQ(t.Get(TPM2 + MOD), 23999U);
  t.RunFor(2U * MS);
  t.RunFor(2U * MS);
  // Clearing CNT gives a known start once the new MOD is in use. 30000 counts then wrap once at
  // 24000 and leave 6000.
  t.Set(TPM2 + CNT, 0U);
  t.RunFor(chip::SpanOf(2U * 30000U, 48000000U));
  EXPECT_EQ(t.Get(TPM2 + CNT), 30000U - 24000U) << "the counter wraps at the new MOD";

  t.Set(TPM2 + SC, 0U); /* stopped: a write takes effect at once */
  t.seen.pwm.clear();
  t.Set(TPM2 + C1V, 100U);
  ASSERT_EQ(t.seen.pwm.size(), 1U);
  EXPECT_EQ(t.seen.pwm[0].led, chip::LED_GREEN);
  EXPECT_EQ(t.seen.pwm[0].at, t.bus.now);
}

TEST(ChipTpm, ModesTheModelLacksAreRefused)
{
  Timers t;
  const std::pair<uint32_t, uint32_t> refused[] = {
      {SC, 0x20U | 0x08U}, /* centre-aligned */
      {SC, 0x10U},         /* the external clock */
      {SC, 0x100U},        /* DMA */
      {C0SC, 0x04U},       /* input capture on a rising edge */
      {C0SC, 0x14U},       /* output compare, toggle */
      {C0SC, 0x21U},       /* DMA */
      {CONF, 0x00010000U}, /* counter start on trigger */
      {CONF, 0x00000200U}, /* global time base */
  };
  for (const auto &r : refused) {
    // Write returns whether the model accepted the access, so a refusal can be checked as a
    // result.
    EXPECT_FALSE(t.Write(TPM2 + r.first, r.second)) << std::hex << r.first << " = " << r.second;
  }
}

constexpr uint32_t PORTA = 0x40049000U;

TEST(ChipPort, PinControlRules)
{
  Chip chip;
  chip.Set(0x40048038U, chip.Get(0x40048038U) | (1U << 9U));
  EXPECT_EQ(chip.Get(PORTA + 4U * 0U), 0x702U) << "PTA0: SWD_CLK, pulled down";
  EXPECT_EQ(chip.Get(PORTA + 4U * 3U), 0x703U) << "PTA3: SWD_DIO, pulled up";
  EXPECT_EQ(chip.Get(PORTA + 4U * 4U), 0x703U) << "PTA4: NMI_b";
  EXPECT_EQ(chip.Get(PORTA + 4U * 20U), 0x703U) << "PTA20: RESET_b";
  EXPECT_EQ(chip.Get(PORTA + 4U * 1U), 0U);
  // The bits left out, 16 to 19, select the pin interrupt, which the model refuses, as the write
  // of 0x00090000 below shows.
  chip.Set(PORTA + 4U * 1U, 0xFFFFFFFFU & ~0x000F0000U);
  EXPECT_EQ(chip.Get(PORTA + 4U * 1U), 0x757U) << "MUX, DSE, PFE, SRE, PE, PS; ISF is write 1 to clear";
  // A one-byte write at offset 1 covers bits 8 to 15, so the low byte 0x57 must survive.
  chip.Set(PORTA + 4U * 1U + 1U, 0x02U, 1U); /* the MUX byte alone */
  EXPECT_EQ(chip.Get(PORTA + 4U * 1U), 0x257U);
  EXPECT_FALSE(chip.Write(PORTA + 4U * 1U, 0x00090000U)) << "a pin interrupt";
  // The upper half selects pins 0 to 15 and the lower half is the value: 0x0006 has bits 1 and 2
  // set. Pin 3 is not selected and keeps 0x703.
  chip.Set(PORTA + 0x80U, 0x00060300U); /* GPCLR: pins 1 and 2 get 0x0300 */
  EXPECT_EQ(chip.Get(PORTA + 4U * 1U), 0x300U);
  EXPECT_EQ(chip.Get(PORTA + 4U * 2U), 0x300U);
  EXPECT_EQ(chip.Get(PORTA + 4U * 3U), 0x703U);
  // Here the upper half stands for pins 16 to 31, so bit 4 of 0x0010 is pin 16 + 4 = 20.
  chip.Set(PORTA + 0x84U, 0x00100100U); /* GPCHR: pin 20 */
  EXPECT_EQ(chip.Get(PORTA + 4U * 20U), 0x100U);
  EXPECT_EQ(chip.Get(PORTA + 0x80U), 0U) << "write-only";
  chip.Set(PORTA + 0xA0U, 0xFFFFFFFFU);
  EXPECT_EQ(chip.Get(PORTA + 0xA0U), 0U) << "ISFR: no pin changed";
}

} // namespace
} // namespace chip_test
