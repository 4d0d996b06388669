/* The serial driver AS1 on the fake chip's UART0: its set-up, its request codes and critical
 * sections, and its interrupt handler receiving and sending. Register fields are decoded with the
 * reference manual's bit positions written out here. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AS1.h"
#include "ArmCore.h"
#include "FakeChip.h"
#include "FakeKernel.h"
#include "Handlers.h"
#include "PE_LDD.h"

namespace {

using fake_chip::Access;
using fake_chip::chip;

// Flags of S1: transmitter empty, receiver full, then the four receive errors. The C2 enables TIE
// and RIE sit at the same bit positions as the flags TDRE and RDRF they let through.
constexpr uint8_t TDRE = 0x80U, RDRF = 0x20U, OR = 0x08U, NF = 0x04U, FE = 0x02U, PF = 0x01U;
constexpr uint8_t C2_TIE = 0x80U, C2_RIE = 0x20U, C2_TE = 0x08U, C2_RE = 0x04U;

// Gives each test a reset chip, a reset kernel and a driver already initialised. The log is split
// at logAfterInit_: the set-up test reads the part before it, the others the part after it.
class AS1Test : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Both fakes are reset before AS1_Init, because fakekernel::Reset clears PE_LDD_DeviceDataList
    // and would wipe the entry the driver registers there.
    fake_chip::Reset();
    fakekernel::Reset();
    /* Priorities of IRQs 13-15, beside UART0's in the same word, must survive its set-up. */
    chip.nvic.IPR[3].poke(0x40804000U);
    dev_ = AS1_Init(user_);
    // This driver masks interrupts through PRIMASK, so the probe must look at that and not at the
    // kernel's nesting count. It is set after fakekernel::Reset, which installs a probe of its
    // own.
    fake_chip::SetCriticalProbe([] { return armv6m::fake::primask != 0U; });
    logAfterInit_ = fake_chip::Log().size();
  }

  /* One UART0 interrupt with S1 and D as given. */
  static void Interrupt(uint8_t s1, uint8_t d = 0U)
  {
    // The pokes stand for the hardware changing the registers. They do not count as writes by the
    // driver, so WritesSinceInit on D gives only the bytes the handler sent.
    chip.uart0.S1.poke(s1);
    chip.uart0.D.poke(d);
    AS1_Interrupt();
  }

  // Collects, in order, the values the driver wrote to one register after AS1_Init. Reads, and
  // whatever the set-up wrote to the same register, are left out.
  std::vector<uint32_t> WritesSinceInit(const void *cell) const
  {
    std::vector<uint32_t> values;
    const auto &log = fake_chip::Log();
    for (size_t i = logAfterInit_; i < log.size(); ++i) {
      if (log[i].write && log[i].cell == cell) {
        values.push_back(log[i].value);
      }
    }
    return values;
  }

  int userData_ = 0;
  LDD_TUserData *const user_ = &userData_; /* handed back by the events */
  LDD_TDeviceData *dev_ = nullptr;
  // Index of the first log entry after AS1_Init: the end of the set-up's accesses and the start of
  // the test's own.
  size_t logAfterInit_ = 0U;
};

TEST_F(AS1Test, InitSetsUp38400Baud8N1OnPta1AndPta2WithReceiveInterruptAtTheLowestPriority)
{
  // The divisor has 13 bits, the upper five in BDH: 313 is 0x139, so BDH holds 1 and BDL 0x39.
  const unsigned sbr = ((chip.uart0.BDH.peek() & 0x1FU) << 8) | chip.uart0.BDL.peek();
  const unsigned osr = chip.uart0.C4.peek() & 0x1FU;
  EXPECT_EQ(sbr, 313U);
  EXPECT_EQ(osr, 3U) << "4x oversampling";
  // The register holds the oversampling ratio less one, so 48 MHz / (4 * 313) = 38338.66 baud,
  // about 0.16 % below 38400.
  EXPECT_NEAR(48e6 / ((osr + 1U) * sbr), 38338.66, 0.01);
  EXPECT_TRUE(chip.uart0.C5.peek() & 0x02U) << "BOTHEDGE, needed below 8x oversampling";
  EXPECT_EQ(chip.uart0.BDH.peek() & 0x20U, 0U) << "SBNS: one stop bit";
  EXPECT_EQ(chip.uart0.C1.peek() & 0x13U, 0U) << "M: 8 bits, PE: no parity";
  EXPECT_EQ(chip.uart0.C3.peek() & 0x0FU, 0U) << "error interrupts off";
  // Compared whole, not masked: TIE must be clear here, since nothing is waiting to be sent and an
  // empty transmitter would interrupt at once.
  EXPECT_EQ(chip.uart0.C2.peek(), C2_TE | C2_RE | C2_RIE);
  EXPECT_EQ((chip.porta.PCR[1].peek() >> 8) & 7U, 2U) << "PTA1 ALT2: UART0_RX";
  EXPECT_EQ((chip.porta.PCR[2].peek() >> 8) & 7U, 2U) << "PTA2 ALT2: UART0_TX";

  // Each IPR word holds four priorities, so IRQ 12 is the lowest byte of IPR[3]. The core has two
  // priority bits at the top of that byte, which makes 0xC0 the lowest priority.
  EXPECT_EQ(chip.nvic.IPR[3].peek(), 0x408040C0U) << "IRQ 12 at 0xC0, its neighbours kept";
  const auto enables = fake_chip::WritesTo(&chip.nvic.ISER);
  ASSERT_FALSE(enables.empty());
  EXPECT_EQ(enables.back(), 1UL << 12);
  EXPECT_EQ(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_AS1_ID], dev_);
  EXPECT_EQ(fake_chip::GateViolations(), std::vector<std::string>{});
}

// Replays the set-up's part of the log, keeping the last value written to C2. Starting from 0xFF
// makes a framing write fail if it comes before C2 was written at all.
TEST_F(AS1Test, InitChangesTheFrameFormatOnlyWithTransmitterAndReceiverOff)
{
  const void *const framing[] = {&chip.uart0.BDH, &chip.uart0.BDL, &chip.uart0.C1, &chip.uart0.C4,
                                 &chip.uart0.C5};
  uint32_t c2 = 0xFFU; /* unknown until written */
  size_t bdh = 0U, bdl = 0U;
  const auto &log = fake_chip::Log();
  for (size_t i = 0; i < logAfterInit_; ++i) {
    const Access &a = log[i];
    if (!a.write) {
      continue;
    }
    if (a.cell == &chip.uart0.C2) {
      c2 = a.value;
    }
    for (const void *cell : framing) {
      if (a.cell == cell) {
        EXPECT_EQ(c2 & (C2_TE | C2_RE), 0U) << a.name << " written while enabled";
      }
    }
    // Each index ends at the last write to its register. If neither was written both stay 0 and
    // the comparison below fails too.
    bdh = (a.cell == &chip.uart0.BDH) ? i : bdh;
    bdl = (a.cell == &chip.uart0.BDL) ? i : bdl;
  }
  EXPECT_LT(bdh, bdl) << "the divisor takes effect when BDL is written";
}

/* The request codes, step by step on one driver. */
struct RequestStep {
  bool send;
  word size;
  LDD_TError expected;
};

// The steps build on each other, so their order matters. Size zero is refused even while a request
// is pending, which shows the size is checked first. A pending reception does not block a send:
// each direction has its own request.
TEST_F(AS1Test, RequestsAreRefusedForSizeZeroAndWhilePendingAndRegisteredInsideTheCriticalSection)
{
  const RequestStep steps[] = {
      {false, 0U, ERR_PARAM_SIZE}, {false, 2U, ERR_OK}, {false, 1U, ERR_BUSY}, {false, 0U, ERR_PARAM_SIZE},
      {true, 0U, ERR_PARAM_SIZE},  {true, 3U, ERR_OK},  {true, 1U, ERR_BUSY},  {false, 1U, ERR_BUSY},
  };
  // One buffer can serve both directions because no interrupt runs in this test, so no byte is
  // moved.
  uint8_t buffer[4] = {};
  for (const RequestStep &s : steps) {
    SCOPED_TRACE((s.send ? "send " : "receive ") + std::to_string(s.size));
    const LDD_TError result =
        s.send ? AS1_SendBlock(dev_, buffer, s.size) : AS1_ReceiveBlock(dev_, buffer, s.size);
    EXPECT_EQ(result, s.expected);
    EXPECT_EQ(armv6m::fake::primask, 0U) << "every request unmasks again";
  }
  const auto &log = fake_chip::Log();
  size_t c2Writes = 0U;
  for (size_t i = logAfterInit_; i < log.size(); ++i) {
    // Reads count as well as writes. The handler also changes TIE, so if it ran between the read
    // and the write of a request's update, its change would be lost.
    if (log[i].cell == &chip.uart0.C2) {
      EXPECT_TRUE(log[i].inCritical) << "C2 is shared with the interrupt";
      c2Writes += log[i].write ? 1U : 0U;
    }
  }
  // An accepted reception needs no write to C2, as RIE has been on since AS1_Init.
  EXPECT_EQ(c2Writes, 1U) << "only the accepted send turns the transmit interrupt on";
  EXPECT_TRUE(chip.uart0.C2.peek() & C2_TIE);
}

/* Receiving: interrupts with their S1 and D, and what reaches the buffer. */
struct RxCase {
  const char *what;
  word size;                                           /* 0: no reception armed */
  std::vector<std::pair<uint8_t, uint8_t>> interrupts; /* S1, D */
  std::string delivered;
  std::string events;   /* in order: 'r' the block received, 'e' a byte lost (AS1_OnError) */
  uint8_t clearedFlags; /* written to S1 */
};

// Events are compared as one string, so their order counts. With an overrun in a block of two, 'x'
// is stored, the loss told, and 'y' completes the block: "er". In a block of one, 'x' completes it
// first: "re". With a framing error as well, 'x' is lost along with the byte after it, so two
// errors come before the block: "eer".
TEST_F(AS1Test, ReceivingFillsTheBlockThenRaisesTheEventAndTellsOfEveryByteLost)
{
  const RxCase cases[] = {
      {"two bytes, one event after the second", 2U, {{RDRF, 'a'}, {RDRF, 'b'}}, "ab", "r", 0U},
      /* On an overrun the byte in D is good (the one after it was lost): kept, and the loss told
       * after it. */
      {"overrun", 2U, {{RDRF | OR, 'x'}, {RDRF, 'y'}}, "xy", "er", OR},
      {"overrun after the block's last byte", 1U, {{RDRF | OR, 'x'}}, "x", "re", OR},
      {"overrun of a byte with a framing error",
       1U,
       {{RDRF | OR | FE, 'x'}, {RDRF, 'y'}},
       "y",
       "eer",
       OR | FE},
      {"noise", 1U, {{RDRF | NF, 'x'}, {RDRF, 'y'}}, "y", "er", NF},
      {"framing error", 1U, {{RDRF | FE, 'x'}, {RDRF, 'y'}}, "y", "er", FE},
      {"parity error", 1U, {{RDRF | PF, 'x'}, {RDRF, 'y'}}, "y", "er", PF},
      {"no reception armed", 0U, {{RDRF, 'z'}}, "", "", 0U},
  };
  for (const RxCase &c : cases) {
    SCOPED_TRACE(c.what);
    // gtest runs SetUp once per test, so it is called again here to give each case a fresh driver,
    // log and event list.
    SetUp();
    // Zero-filled, and longer than the largest block, so it can be compared as a C string. A byte
    // stored by mistake would show up in it.
    char buffer[8] = {};
    if (c.size != 0U) {
      ASSERT_EQ(AS1_ReceiveBlock(dev_, reinterpret_cast<LDD_TData *>(buffer), c.size), ERR_OK);
    }
    size_t dataReads = 0U;
    for (const auto &[s1, d] : c.interrupts) {
      const size_t from = fake_chip::Log().size();
      Interrupt(s1, d);
      for (size_t i = from; i < fake_chip::Log().size(); ++i) {
        const Access &a = fake_chip::Log()[i];
        // Reading D is what clears RDRF on the chip. A byte left there, even an unwanted one,
        // would keep the interrupt pending and the handler would be entered again and again.
        dataReads += (!a.write && a.cell == &chip.uart0.D) ? 1U : 0U;
      }
    }
    EXPECT_EQ(std::string(buffer), c.delivered);
    EXPECT_EQ(dataReads, c.interrupts.size()) << "every byte is read out of D, kept or not";
    EXPECT_EQ(fakekernel::Events().order, c.events);
    for (LDD_TUserData *data : fakekernel::Events().received) {
      EXPECT_EQ(data, user_);
    }
    for (LDD_TUserData *data : fakekernel::Events().errors) {
      EXPECT_EQ(data, user_);
    }
    const auto s1Writes = WritesSinceInit(&chip.uart0.S1);
    // One write must carry all the flags seen, such as OR | FE together, and a case without errors
    // must not write S1 at all.
    EXPECT_EQ(s1Writes, (c.clearedFlags ? std::vector<uint32_t>{c.clearedFlags} : std::vector<uint32_t>{}))
        << "error flags are cleared by writing 1";
  }
}

// Three bytes but four interrupts: the fourth shows that nothing more is written and no second
// event raised. The event comes when the last byte is put into D, so that byte may still be on its
// way out of the transmitter.
TEST_F(AS1Test, SendingHandsOneByteAPerTransmitterEmptyAndRaisesTheEventWithTheLast)
{
  uint8_t text[] = {'a', 'b', 'c'};
  ASSERT_EQ(AS1_SendBlock(dev_, text, 3U), ERR_OK);
  std::vector<size_t> eventsAfter;
  std::vector<bool> transmitInterruptAfter;
  for (int i = 0; i < 4; ++i) {
    Interrupt(TDRE);
    eventsAfter.push_back(fakekernel::Events().sent.size());
    transmitInterruptAfter.push_back((chip.uart0.C2.peek() & C2_TIE) != 0U);
  }
  EXPECT_EQ(WritesSinceInit(&chip.uart0.D), (std::vector<uint32_t>{'a', 'b', 'c'}))
      << "nothing after the block";
  EXPECT_EQ(eventsAfter, (std::vector<size_t>{0U, 0U, 1U, 1U}));
  EXPECT_EQ(transmitInterruptAfter, (std::vector<bool>{true, true, false, false}))
      << "off with the last byte";
  EXPECT_EQ(fakekernel::Events().sent[0], user_);
  // Turning TIE off must leave the other enables alone, or reception would stop after the first
  // block sent.
  EXPECT_EQ(chip.uart0.C2.peek() & (C2_TE | C2_RE | C2_RIE), C2_TE | C2_RE | C2_RIE);
  // Were the finished request still registered, this would return ERR_BUSY.
  EXPECT_EQ(AS1_SendBlock(dev_, text, 1U), ERR_OK) << "the request was cleared";
}

// D is one address for both directions: a read takes the received byte, a write gives the next one
// to send. The handler must serve both flags in one call and not return after the first.
TEST_F(AS1Test, OneInterruptServesAReceivedByteAndAnEmptyTransmitter)
{
  uint8_t in = 0U;
  uint8_t out = 'o';
  ASSERT_EQ(AS1_ReceiveBlock(dev_, &in, 1U), ERR_OK);
  ASSERT_EQ(AS1_SendBlock(dev_, &out, 1U), ERR_OK);
  Interrupt(RDRF | TDRE, 'i');
  EXPECT_EQ(in, 'i');
  EXPECT_EQ(WritesSinceInit(&chip.uart0.D), std::vector<uint32_t>{'o'});
  EXPECT_EQ(fakekernel::Events().received.size(), 1U);
  EXPECT_EQ(fakekernel::Events().sent.size(), 1U);
}

// TDRE stays set while the transmitter is idle, so the handler also meets it on interrupts raised
// by a received byte. It has to check TIE before it treats the flag as a request for data.
TEST_F(AS1Test, AnEmptyTransmitterIsIgnoredWhileTheTransmitInterruptIsOff)
{
  Interrupt(TDRE);
  EXPECT_EQ(WritesSinceInit(&chip.uart0.D), std::vector<uint32_t>{});
  EXPECT_TRUE(fakekernel::Events().sent.empty());
}

} // namespace
