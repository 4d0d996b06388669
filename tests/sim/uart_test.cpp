/* The serial driver AS1 of the simulated board on its UART0 model: line timing and
 * the events. The test plays the task: a wait is a call to sim::TheMachine().Wait(); the events record. */
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AS1.h"
#include "FakeKernel.h"
#include "FreeRTOS.h"
#include "sim/machine.h"

namespace {

using sim::CHAR_CYCLES;
using sim::Cycles;

struct Timed {
  uint8_t byte;
  Cycles at;
};

std::vector<Timed> line; /* what left the board */
std::vector<Cycles> sentEvents;
std::vector<Cycles> receivedEvents;

struct Output : sim::Listener {
  void Sent(uint8_t byte, Cycles at) override { line.push_back(Timed{byte, at}); }
} output;

/* Runs the board until `done` holds (each wait goes to the next deadline). */
template <typename Done> void WaitUntil(Done done)
{
  // The cap of 1000 waits turns a condition that never comes true into a failure instead of an
  // endless loop.
  for (unsigned i = 0U; (i < 1000U) && !done(); ++i) {
    sim::TheMachine().Wait();
  }
  // This fatal assertion returns from WaitUntil only; the calling test goes on with its next line.
  ASSERT_TRUE(done());
}

class Serial : public ::testing::Test {
protected:
  void SetUp() override
  {
    /* Let whatever a previous test left on the line go out first. */
    WaitUntil(
        [] { return !sim::TheMachine().Uart0().Transmitting() && !sim::TheMachine().Uart0().LineBusy(); });
    /* The kernel's interrupt mask masks the simulated CPU; the events come from its interrupt. */
    fakekernel::ResetInterruptMask();
    // Set after ResetInterruptMask, which drops the hook; without it, masking in the kernel would
    // not hold back the simulated interrupt.
    fakekernel::interruptMask.onChange = [](bool masked) { (void)sim::TheMachine().SetMask(masked); };
    fakekernel::ResetEvents();
    fakekernel::Events().onSent = [] {
      EXPECT_TRUE(sim::TheMachine().InHandler());
      sentEvents.push_back(sim::TheMachine().Now());
    };
    fakekernel::Events().onReceived = [] {
      EXPECT_TRUE(sim::TheMachine().InHandler());
      receivedEvents.push_back(sim::TheMachine().Now());
    };
    device = AS1_Init(nullptr);
    // output is a global that TearDown leaves registered, so it is taken off before being added; a
    // second registration could record each byte twice.
    sim::TheMachine().RemoveListener(&output);
    sim::TheMachine().AddListener(&output);
    line.clear();
    sentEvents.clear();
    receivedEvents.clear();
  }
  void TearDown() override
  {
    for (const auto *events : {&fakekernel::Events().sent, &fakekernel::Events().received}) {
      for (LDD_TUserData *userData : *events) {
        EXPECT_EQ(userData, nullptr) << "AS1_Init was given NULL";
      }
    }
  }
  LDD_TDeviceData *device = nullptr;
  uint8_t in[4] = {};
};

// Byte i must be complete exactly i + 1 character times after the start, byte 0 at 1 and byte 3 at
// 4; a gap would shift the later ones.
TEST_F(Serial, ABlockLeavesGapFreeAtTheLineRateAndItsEventComesWhenTheLastByteIsTaken)
{
  uint8_t out[4] = {0x00U, '\n', 0xFFU, 'A'};
  const Cycles start = sim::TheMachine().Now();
  ASSERT_EQ(AS1_SendBlock(device, out, 4U), ERR_OK);
  WaitUntil([] { return line.size() == 4U; });
  for (unsigned i = 0U; i < 4U; ++i) {
    EXPECT_EQ(line[i].byte, out[i]) << "byte " << i << " unchanged";
    EXPECT_EQ(line[i].at, start + (i + 1U) * CHAR_CYCLES) << "byte " << i;
  }
  ASSERT_EQ(sentEvents.size(), 1U);
  // The last byte moves on when the third is complete, at 3 character times, so the event precedes
  // the end of the block by one.
  EXPECT_EQ(sentEvents[0], start + 3U * CHAR_CYCLES) << "the last byte enters the shift register";
}

TEST_F(Serial, OneByteBlocksSentAsTheShellSendsThemKeepTheLineBusy)
{
  const std::string text = "CMD> ";
  const Cycles start = sim::TheMachine().Now();
  for (char c : text) {
    uint8_t byte = static_cast<uint8_t>(c);
    // Counted before the request, because the event may already have come when WaitUntil first
    // looks.
    const size_t events = sentEvents.size();
    ASSERT_EQ(AS1_SendBlock(device, &byte, 1U), ERR_OK);
    // byte lives for this pass of the loop only, so the pass must not end before the driver has
    // taken it.
    WaitUntil([events] { return sentEvents.size() > events; });
  }
  WaitUntil([&text] { return line.size() == text.size(); });
  EXPECT_EQ(sentEvents[0], start) << "the first byte is taken at once";
  for (unsigned i = 0U; i < text.size(); ++i) {
    EXPECT_EQ(line[i].at, start + (i + 1U) * CHAR_CYCLES) << "byte " << i;
  }
}

TEST_F(Serial, BytesArrivingWithoutAPendingReceptionAreDiscarded)
{
  const uint8_t bytes[3] = {'a', 'b', 'c'};
  const Cycles start = sim::TheMachine().Now();
  sim::TheMachine().Uart0().Send(bytes, 1U);
  // Lets 'a' arrive in full before a reception is requested, so that it cannot end up in the
  // buffer.
  WaitUntil([start] { return sim::TheMachine().Now() >= start + CHAR_CYCLES; });
  ASSERT_EQ(AS1_ReceiveBlock(device, in, 2U), ERR_OK);
  sim::TheMachine().Uart0().Send(bytes + 1U, 2U);
  WaitUntil([] { return !receivedEvents.empty(); });
  EXPECT_EQ(receivedEvents[0], start + 3U * CHAR_CYCLES) << "after the second byte of the request";
  EXPECT_EQ(in[0], 'b');
  EXPECT_EQ(in[1], 'c');
  EXPECT_FALSE(sim::TheMachine().Uart0().ReceiveFull());
}

TEST_F(Serial, AByteArrivingWhileTheLastOneIsUnreadIsLost)
{
  ASSERT_EQ(AS1_ReceiveBlock(device, in, 1U), ERR_OK);
  // The tests share one machine, so the overruns are compared with this starting count and not
  // with zero.
  const uint32_t overruns = sim::TheMachine().Uart0().Overruns();
  const uint8_t bytes[2] = {'1', '2'};
  const Cycles start = sim::TheMachine().Now();
  (void)sim::TheMachine().SetMask(true);
  sim::TheMachine().Uart0().Send(bytes, 2U);
  // '1' arrives after one character time and stays unread; '2' arrives after the second and finds
  // it still there.
  WaitUntil([start] { return sim::TheMachine().Now() >= start + 2U * CHAR_CYCLES; });
  EXPECT_TRUE(receivedEvents.empty()) << "masked: the interrupt waits";
  (void)sim::TheMachine().SetMask(false);
  // No wait precedes this check: the held-back interrupt must be taken as soon as the mask clears.
  ASSERT_EQ(receivedEvents.size(), 1U);
  EXPECT_EQ(in[0], '1');
  EXPECT_EQ(sim::TheMachine().Uart0().Overruns(), overruns + 1U);
}

} // namespace
