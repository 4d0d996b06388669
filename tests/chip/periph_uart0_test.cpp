/* UART0 against the reference manual's rules: reset values, the baud rate from the clock, SBR and
 * OSR, the flags' clear rules (RDRF by reading D, IDLE, OR, NF, FE, PF by writing 1), the overrun,
 * the interrupt level, and bytes on the line at both ends' rates. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "periph_fixture.h"

namespace chip_test {
namespace {

// Runs the simulated UART0 against an outside end of the line that has its own bit rate and 8N1
// framing. Bytes written to D travel out and are logged in seen.sent as the outside end decodes
// them; bytes given to Type or Inject travel in and are logged in seen.received with their error
// flags. The two rates are set separately, so a test that changes the divisor or the clock must
// also call SetLineRate unless it wants garbled bytes. Expected times come from FrameTime, with a
// few picoseconds allowed for rounding.
constexpr uint32_t UART0 = 0x4006A000U;
constexpr uint32_t BDH = UART0 + 0U, BDL = UART0 + 1U, C1 = UART0 + 2U, C2 = UART0 + 3U, S1 = UART0 + 4U,
                   S2 = UART0 + 5U, C3 = UART0 + 6U, D = UART0 + 7U, C4 = UART0 + 10U, C5 = UART0 + 11U;
// The C2 enables sit at the same bit positions as the S1 flags they let through: TIE and TDRE are
// both 0x80, ILIE and IDLE both 0x10. Take care which register a mask is meant for.
constexpr uint8_t TE = 0x08U, RE = 0x04U, TIE = 0x80U, TCIE = 0x40U, RIE = 0x20U, ILIE = 0x10U;
constexpr uint8_t TDRE = 0x80U, TC = 0x40U, RDRF = 0x20U, IDLE = 0x10U, OR = 0x08U, FE = 0x02U, PF = 0x01U;
constexpr unsigned IRQ = 12U;

/* A chip on the image's clock plan with UART0 clocked and set to `sbr` and `osr`, 8N1. */
struct Uart : Chip {
  explicit Uart(uint16_t sbr = 313U, uint8_t osr = 3U, uint8_t c2 = TE | RE)
  {
    PeeAt48MHz();
    Set(0x40048034U, Get(0x40048034U) | (1U << 10U)); /* SCGC4 UART0 */
    // BDH goes first because the divisor takes effect with the write of BDL. SBR 313 is 0x139, so
    // BDH gets 0x01 and BDL 0x39.
    Set8(BDH, static_cast<uint8_t>(sbr >> 8U));
    Set8(BDL, static_cast<uint8_t>(sbr));
    Set8(C4, osr);
    Set8(C5, 0x02U); /* BOTHEDGE, for the low oversampling ratios */
    // Transmitter and receiver are enabled last, so the idle frame that TE sends already runs at
    // the chosen rate.
    Set8(C2, c2);
    // An idle frame takes 10 bits: 0.26 ms at the default divisors and about 1.04 ms at the
    // slowest ones in BAUDS, so 3 ms covers them all.
    RunFor(3U * MS); /* the preamble of TE leaves */
    seen.sent.clear();
  }
  // strlen ends the text at the first 0 byte, so a 0 byte has to go through Inject directly.
  void Type(const char *text) { peripherals.Inject(reinterpret_cast<const uint8_t *>(text), strlen(text)); }
};

/* The frame time at 48 MHz: bits x (OSR + 1) x SBR cycles. */
constexpr Picoseconds FrameTime(unsigned bits, unsigned ticksPerBit)
{
  // Widening the first factor keeps the product in 64 bits: 10 x 1252 x 10^12 is about 1.25 x
  // 10^16. The division rounds down, which is why comparisons allow 2 ps.
  return static_cast<Picoseconds>(uint64_t{bits} * ticksPerBit * chip::PS_PER_SECOND / 48000000U);
}

TEST(ChipUart0, ResetValues)
{
  Chip chip;
  chip.Set(0x40048034U, chip.Get(0x40048034U) | (1U << 10U));
  // Indexed by register offset. S1 starts with TDRE and TC set, since there is nothing to send,
  // and C4 holds 0x0F, which is 16 ticks per bit.
  const uint8_t expected[12] = {0x00U, 0x04U, 0x00U, 0x00U, 0xC0U, 0x00U,
                                0x00U, 0x00U, 0x00U, 0x00U, 0x0FU, 0x00U};
  for (uint32_t offset = 0U; offset < 12U; ++offset) {
    EXPECT_EQ(chip.Get8(UART0 + offset), expected[offset]) << "offset " << offset;
  }
}

struct BaudCase {
  const char *name;
  uint16_t sbr;
  uint8_t osr;
  bool twoStopBits;
  unsigned ticksPerBit; /* (OSR + 1) x SBR as the chip counts it */
  // The chip's frame length, which sets the distance between two bytes sent back to back.
  unsigned bits;
};

const BaudCase BAUDS[] = {
    {"the image: 48 MHz / (4 x 313) = 38338.66 baud", 313U, 3U, false, 4U * 313U, 10U},
    {"16x, 115384 baud", 26U, 15U, false, 16U * 26U, 10U},
    {"32x, 9600 baud", 156U, 31U, false, 32U * 156U, 10U},
    {"OSR 1 is invalid: 16x", 313U, 1U, false, 16U * 313U, 10U},
    {"two stop bits", 313U, 3U, true, 4U * 313U, 11U},
};

TEST(ChipUart0, BytesTakeTheTimeOfTheDivisors)
{
  for (const BaudCase &b : BAUDS) {
    Uart uart(b.sbr, b.osr);
    // The outside end is given the rate the chip should really produce, so a wrong divisor in the
    // model shows as wrong data as well as wrong times.
    uart.peripherals.SetLineRate(chip::BitRate{b.ticksPerBit, 48000000U});
    if (b.twoStopBits) {
      uart.Set8(BDH, static_cast<uint8_t>(0x20U | (b.sbr >> 8U)));
      // BDL is rewritten with the same value because a new BDH waits for it.
      uart.Set8(BDL, static_cast<uint8_t>(b.sbr));
    }
    const Picoseconds start = uart.bus.now;
    EXPECT_FALSE(uart.peripherals.Uart0Model().Transmitting()) << b.name;
    uart.Set8(D, 'O');
    EXPECT_TRUE(uart.peripherals.Uart0Model().Transmitting()) << b.name;
    EXPECT_EQ(uart.Get8(S1) & (TDRE | TC), TDRE) << b.name << ": the byte went to the shifter at once";
    // The shifter is busy with the first byte, so this one stays in the buffer and TDRE drops
    // until that frame is out.
    uart.Set8(D, 'K');
    EXPECT_EQ(uart.Get8(S1) & TDRE, 0U) << b.name;
    uart.RunFor(3U * FrameTime(b.bits, b.ticksPerBit));
    ASSERT_EQ(uart.seen.sent.size(), 2U) << b.name;
    EXPECT_EQ(uart.seen.sent[0].data, 'O') << b.name;
    EXPECT_EQ(uart.seen.sent[1].data, 'K') << b.name;
    EXPECT_EQ(uart.seen.sent[0].errors, 0U) << b.name;
    /* The first stop bit's end at 10 bits: with two stop bits the outside end (8N1) is done then. */
    const Picoseconds frame = FrameTime(b.bits, b.ticksPerBit);
    EXPECT_NEAR(static_cast<double>(uart.seen.sent[0].at - start),
                static_cast<double>(FrameTime(10U, b.ticksPerBit)), 2.0)
        << b.name;
    EXPECT_NEAR(static_cast<double>(uart.seen.sent[1].at - uart.seen.sent[0].at), static_cast<double>(frame),
                2.0)
        << b.name;
    EXPECT_EQ(uart.Get8(S1) & (TDRE | TC), TDRE | TC) << b.name << ": all sent";
    EXPECT_FALSE(uart.peripherals.Uart0Model().Transmitting()) << b.name;
  }
}

TEST(ChipUart0, ItsClockIsTheOneSopt2Selects)
{
  Uart uart;
  /* UART0SRC 2: OSCERCLK, 8 MHz: the same divisors give a sixth of the rate */
  uart.Set(0x40048004U, (uart.Get(0x40048004U) & ~0x0C000000U) | 0x08000000U);
  // 8 MHz / 1252 is about 6390 baud. The outside end has to slow down too, or it would misread the
  // byte. The frame then takes 1.565 ms, well within the 5 ms run.
  uart.peripherals.SetLineRate(chip::BitRate{1252U, 8000000U});
  const Picoseconds start = uart.bus.now;
  uart.Set8(D, 'z');
  uart.RunFor(5U * MS);
  ASSERT_EQ(uart.seen.sent.size(), 1U);
  EXPECT_EQ(uart.seen.sent[0].data, 'z');
  EXPECT_NEAR(static_cast<double>(uart.seen.sent[0].at - start), 10.0 * 1252.0 / 8e6 * 1e12, 2.0);
  /* UART0SRC 0: no clock, nothing moves */
  uart.Set(0x40048004U, uart.Get(0x40048004U) & ~0x0C000000U);
  uart.Set8(D, 'y');
  uart.RunFor(5U * MS);
  EXPECT_EQ(uart.seen.sent.size(), 1U);
  // Without a clock the byte stays in the buffer and never reaches the shifter, so TDRE stays
  // clear.
  EXPECT_EQ(uart.Get8(S1) & TDRE, 0U);
}

TEST(ChipUart0, SettingTransmitEnableSendsAnIdleFrameFirst)
{
  // Built with the transmitter off, so that TE rises inside the test and its idle frame is not
  // lost in the constructor's 3 ms.
  Uart uart(313U, 3U, RE);
  uart.Set8(C2, TE | RE);
  EXPECT_EQ(uart.Get8(S1) & TC, 0U) << "the preamble is on its way";
  uart.Set8(D, 'x');
  uart.RunFor(MS);
  ASSERT_EQ(uart.seen.sent.size(), 1U);
  EXPECT_EQ(uart.seen.sent[0].data, 'x');
  // bus.now - MS is the moment D was written. The byte ends two frames later, 10 idle bits plus
  // its own 10, about 522 us.
  EXPECT_NEAR(static_cast<double>(uart.seen.sent[0].at - (uart.bus.now - MS)), 2.0 * FrameTime(10U, 1252U),
              2.0);
}

TEST(ChipUart0, ReceivedByteIsTakenByReadingD)
{
  Uart uart;
  uart.Type("a");
  // Bits count from 0 at the start bit, so the stop bit is bit 9 and its middle lies at 9.5 bits.
  // Halving 19 bits keeps this in integers: 11894 clocks, about 247.8 us.
  const Picoseconds stopSample = uart.bus.now + FrameTime(19U, 1252U) / 2U; /* the middle of bit 9 */
  uart.RunTo(stopSample - 1U);
  EXPECT_EQ(uart.Get8(S1) & RDRF, 0U);
  EXPECT_FALSE(uart.peripherals.Uart0Model().ReceiveFull());
  uart.RunTo(stopSample + 1U);
  EXPECT_EQ(uart.Get8(S1) & RDRF, RDRF);
  EXPECT_TRUE(uart.peripherals.Uart0Model().ReceiveFull());
  ASSERT_EQ(uart.seen.received.size(), 1U);
  EXPECT_EQ(uart.seen.received[0].data, 'a');
  EXPECT_EQ(uart.Get8(S1) & RDRF, RDRF) << "reading S1 alone does not take it";
  EXPECT_EQ(uart.Get8(D), 'a');
  EXPECT_EQ(uart.Get8(S1) & RDRF, 0U);
}

TEST(ChipUart0, AByteCompletingOverAnUnreadOneIsAnOverrun)
{
  Uart uart;
  uart.Type("abc");
  uart.RunFor(3U * FrameTime(10U, 1252U));
  EXPECT_EQ(uart.Get8(S1) & (RDRF | OR), RDRF | OR);
  // The log holds all three bytes, including the two that never reach D, with the overrun marked
  // on those.
  ASSERT_EQ(uart.seen.received.size(), 3U);
  EXPECT_EQ(uart.seen.received[0].errors, 0U);
  EXPECT_EQ(uart.seen.received[1].errors, chip::LINE_OR);
  EXPECT_EQ(uart.seen.received[2].errors, chip::LINE_OR);
  EXPECT_EQ(uart.Get8(D), 'a') << "the first byte stays, the later ones are lost";
  uart.Set8(S1, 0x00U);
  EXPECT_EQ(uart.Get8(S1) & OR, OR) << "writing 0 leaves OR";
  uart.Set8(S1, OR);
  EXPECT_EQ(uart.Get8(S1) & OR, 0U) << "writing 1 clears it";
  // Reading D and clearing OR are both done by now, and the receiver takes bytes again.
  uart.Type("d");
  uart.RunFor(FrameTime(10U, 1252U));
  EXPECT_EQ(uart.Get8(D), 'd');
}

TEST(ChipUart0, IdleAfterAFrameTimeOfIdleLineClearedByWritingOne)
{
  for (const bool countFromStop : {false, true}) {
    Uart uart;
    if (countFromStop) {
      uart.Set8(C1, 0x04U); /* ILT */
    }
    uart.Type("\xFE"); /* its last low bit is data bit 0, the frame's second bit: ILT 0 counts from there */
    const Picoseconds start = uart.bus.now;
    // 0xFE goes out lowest bit first, so the line is low for two bits and high from then on. Ten
    // high bits end at bit 12, about 313 us. With ILT the ten bits start after the stop bit and
    // end at bit 20, about 522 us.
    const Picoseconds idle = start + (countFromStop ? FrameTime(20U, 1252U) : FrameTime(2U + 10U, 1252U));
    uart.RunTo(idle - 2U);
    EXPECT_EQ(uart.Get8(S1) & IDLE, 0U) << countFromStop;
    uart.RunTo(idle + 2U);
    EXPECT_EQ(uart.Get8(S1) & IDLE, IDLE) << countFromStop;
    uart.Set8(S1, IDLE);
    EXPECT_EQ(uart.Get8(S1) & IDLE, 0U);
    // Many frame times of silence pass, which shows that one idle period raises the flag once.
    uart.RunFor(10U * MS);
    EXPECT_EQ(uart.Get8(S1) & IDLE, 0U) << "not again before another byte";
  }
}

TEST(ChipUart0, BytesBackToBackLeaveNoIdle)
{
  Uart uart;
  uart.Type("xy");
  // Halfway through the second frame. Its start bit follows the first stop bit at once, so ten
  // high bits in a row never occur.
  uart.RunFor(FrameTime(10U, 1252U) + FrameTime(5U, 1252U));
  EXPECT_EQ(uart.Get8(S1) & IDLE, 0U);
}

TEST(ChipUart0, InterruptLevelFollowsFlagsAndEnables)
{
  Uart uart;
  EXPECT_FALSE(uart.bus.irqs[IRQ]);
  uart.Set8(C2, TE | RE | TIE);
  EXPECT_TRUE(uart.bus.irqs[IRQ]) << "TDRE with TIE";
  uart.Set8(D, 'a');
  // The first byte moves on to the shifter and this one fills the buffer, so TDRE falls and takes
  // the interrupt with it.
  uart.Set8(D, 'b');
  EXPECT_FALSE(uart.bus.irqs[IRQ]) << "the buffer is full";
  uart.Set8(C2, TE | RE | TCIE);
  uart.RunFor(MS);
  EXPECT_TRUE(uart.bus.irqs[IRQ]) << "TC with TCIE";
  uart.Set8(C2, TE | RE | RIE);
  EXPECT_FALSE(uart.bus.irqs[IRQ]);
  uart.Type("c");
  uart.RunFor(MS);
  EXPECT_TRUE(uart.bus.irqs[IRQ]) << "RDRF with RIE";
  (void)uart.Get8(D);
  EXPECT_FALSE(uart.bus.irqs[IRQ]);
  // IDLE was set during the 1 ms run after 'c', so enabling it raises the interrupt at once,
  // without a new event.
  uart.Set8(C2, TE | RE | ILIE);
  EXPECT_TRUE(uart.bus.irqs[IRQ]) << "IDLE with ILIE";
  uart.Set8(S1, IDLE);
  EXPECT_FALSE(uart.bus.irqs[IRQ]);
  uart.Set8(C2, TE | RE);
  uart.Set8(C3, 0x08U); /* ORIE */
  uart.Type("de");
  uart.RunFor(MS);
  EXPECT_TRUE(uart.bus.irqs[IRQ]) << "OR with ORIE";
  // RDRF is still set here because D was not read, but RIE is off, so clearing OR alone drops the
  // interrupt.
  uart.Set8(S1, OR);
  EXPECT_FALSE(uart.bus.irqs[IRQ]);
}

TEST(ChipUart0, ReceiverOffLosesWhatPasses)
{
  Uart uart(313U, 3U, TE);
  uart.Type("a");
  uart.RunFor(MS);
  EXPECT_TRUE(uart.seen.received.empty());
  uart.Set8(C2, TE | RE);
  uart.Type("b");
  uart.RunFor(MS);
  ASSERT_EQ(uart.seen.received.size(), 1U);
  // The first D value is 'b': the byte that passed while RE was off was not kept for later.
  EXPECT_EQ(uart.Get8(D), 'b');
}

TEST(ChipUart0, AWrongDivisorGarblesTheLineBothWays)
{
  Uart uart(156U, 3U); /* twice the outside end's 38338.66 baud */
  const char *text = "status\r";
  for (const char *c = text; *c != '\0'; ++c) {
    uart.Set8(D, static_cast<uint8_t>(*c));
    uart.RunFor(MS);
  }
  std::string sent;
  for (const chip::LineByte &b : uart.seen.sent) {
    sent += static_cast<char>(b.data);
  }
  // The exact garbage depends on where the outside end samples, so the test asks for a difference
  // and no particular text.
  EXPECT_NE(sent, text);
  const uint8_t zero = 0U;
  // The start bit and eight 0 bits last 9 x 1252 clocks, about 18 of the chip's 624-clock bits.
  // The chip samples its stop bit at 9.5 of its own bits and finds the line still low.
  uart.peripherals.Inject(&zero, 1U);
  uart.RunFor(MS);
  ASSERT_FALSE(uart.seen.received.empty());
  EXPECT_NE(uart.seen.received[0].errors & chip::LINE_FE, 0U)
      << "a 0 byte at half the rate: the stop bit is low";
  EXPECT_NE(uart.Get8(S1) & FE, 0U);
  uart.Set8(S1, FE);
  EXPECT_EQ(uart.Get8(S1) & FE, 0U);
}

TEST(ChipUart0, ParityErrorFlagged)
{
  Uart uart;
  uart.Set8(C1, 0x02U); /* PE, even */
  uart.Type("\x01\x03");
  // 15 bits is past the first stop sample at 9.5 and before the second at 19.5, so D can be read
  // in between and the second byte causes no overrun.
  uart.RunFor(FrameTime(10U, 1252U) + FrameTime(5U, 1252U));
  EXPECT_EQ(uart.Get8(S1) & PF, PF) << "0x01: one 1 in 8 bits, odd";
  EXPECT_EQ(uart.Get8(D), 0x01U);
  uart.Set8(S1, PF);
  uart.RunFor(MS);
  EXPECT_EQ(uart.Get8(S1) & (PF | RDRF), RDRF) << "0x03: even";
}

struct Refused {
  const char *name;
  uint32_t address;
  uint8_t value;
};

const Refused REFUSED[] = {
    {"BDH LBKDIE", BDH, 0x80U},   {"BDH RXEDGIE", BDH, 0x40U}, {"C1 LOOPS", C1, 0x80U},
    {"C1 M (9 bits)", C1, 0x10U}, {"C2 RWU", C2, 0x02U},       {"C2 SBK", C2, 0x01U},
    {"S2 MSBF", S2, 0x20U},       {"S2 RXINV", S2, 0x10U},     {"S2 LBKDE", S2, 0x02U},
    {"C3 TXINV", C3, 0x10U},      {"C4 MAEN1", C4, 0x80U},     {"C4 M10", C4, 0x20U},
    {"C5 TDMAE", C5, 0x80U},      {"C5 RDMAE", C5, 0x20U},
};

TEST(ChipUart0, SettingsTheModelLacksAreRefused)
{
  Uart uart;
  for (const Refused &r : REFUSED) {
    EXPECT_FALSE(uart.Write(r.address, r.value, 1U)) << r.name;
  }
  // An accepted bit in C1, which also appears in the refused list, shows that the refusal depends
  // on the bits and not on the register.
  EXPECT_TRUE(uart.Write(C1, 0x04U, 1U)) << "ILT";
}

TEST(ChipUart0, TheDivisorTakesEffectWithBdl)
{
  Uart uart;
  uart.peripherals.SetLineRate(chip::BitRate{4U * 0x101U, 48000000U});
  // BDH already held 0x01 from SBR 0x139, so the low byte makes the whole difference: 4 x 0x101 =
  // 1028 clocks per bit against 1252.
  uart.Set8(BDH, 0x01U); /* SBR 0x101 once BDL is written */
  uart.Set8(D, 'a');
  uart.RunFor(MS);
  uart.Set8(BDL, 0x01U);
  uart.Set8(D, 'b');
  uart.RunFor(2U * MS);
  ASSERT_EQ(uart.seen.sent.size(), 2U);
  // At the outside end's stop sample, 9.5 of its bits, the chip is only about 7.8 bits into its
  // frame, so the data bits are read shifted.
  EXPECT_NE(uart.seen.sent[0].data, 'a') << "sent at SBR 313, read at 0x101";
  EXPECT_EQ(uart.seen.sent[1].data, 'b');
}

} // namespace
} // namespace chip_test
