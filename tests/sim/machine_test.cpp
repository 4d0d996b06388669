/* The simulated CPU: deadlines and waits, the interrupt mask, and the order in which pending
 * exceptions are taken. The test plays the firmware on its own thread: a wait is a call to
 * sim::Wait(), handlers are the test's. */
#include <string>

#include <gtest/gtest.h>

#include "sim/machine.h"

namespace {

using sim::Exception;

std::string taken; /* one letter per handler run, in order */
bool raiseSysTickInPendSV = false;

void PendSV()
{
  taken += 'P';
  if (raiseSysTickInPendSV) {
    raiseSysTickInPendSV = false;
    sim::Raise(Exception::SysTick);
    taken += 'p'; /* the end of the PendSV handler */
  }
}
void SysTick()
{
  taken += 'S';
}
void Uart()
{
  taken += 'U';
}

std::string fired;
void FireA()
{
  fired += 'a';
  sim::Raise(Exception::UART0);
}
void FireB();
sim::Deadline a{FireA};
sim::Deadline b{FireB};
void FireB()
{
  fired += 'b';
  sim::Raise(Exception::PendSV);
}

class Machine : public ::testing::Test {
protected:
  void SetUp() override
  {
    sim::Install(Exception::PendSV, PendSV);
    sim::Install(Exception::SysTick, SysTick);
    sim::Install(Exception::UART0, Uart);
    (void)sim::SetMask(false);
    taken.clear();
    fired.clear();
    a.Disarm();
    b.Disarm();
  }
};

TEST_F(Machine, AnExceptionRaisedWhileMaskedRunsOnceAtTheUnmask)
{
  (void)sim::SetMask(true);
  sim::Raise(Exception::UART0);
  sim::Raise(Exception::UART0);
  EXPECT_EQ(taken, "");
  EXPECT_TRUE(sim::IsPending(Exception::UART0));
  EXPECT_TRUE(sim::SetMask(false)) << "SetMask returns the previous mask";
  EXPECT_EQ(taken, "U");
  EXPECT_FALSE(sim::AnyPending());
}

TEST_F(Machine, AnExceptionRaisedUnmaskedIsTakenAtOnce)
{
  sim::Raise(Exception::SysTick);
  EXPECT_EQ(taken, "S");
}

TEST_F(Machine, PendingExceptionsAreTakenLowestNumberFirst)
{
  (void)sim::SetMask(true);
  sim::Raise(Exception::UART0);
  sim::Raise(Exception::SysTick);
  sim::Raise(Exception::PendSV);
  (void)sim::SetMask(false);
  EXPECT_EQ(taken, "PSU");
}

TEST_F(Machine, HandlersDoNotNest)
{
  raiseSysTickInPendSV = true;
  sim::Raise(Exception::PendSV);
  EXPECT_EQ(taken, "PpS") << "SysTick raised in PendSV runs after it returns";
}

TEST_F(Machine, AWaitJumpsToTheEarliestDeadlineAndTakesWhatItRaised)
{
  const sim::Cycles start = sim::Now();
  b.Arm(start + 300U);
  a.Arm(start + 100U);
  sim::Wait();
  EXPECT_EQ(sim::Now(), start + 100U);
  EXPECT_EQ(fired, "a");
  EXPECT_EQ(taken, "U");
  sim::Wait();
  EXPECT_EQ(sim::Now(), start + 300U);
  EXPECT_EQ(fired, "ab");
  EXPECT_EQ(taken, "UP");
}

TEST_F(Machine, DeadlinesDueTogetherAllFireBeforeTheirInterruptsAreTaken)
{
  const sim::Cycles at = sim::Now() + 50U;
  b.Arm(at);
  a.Arm(at);
  sim::Wait();
  EXPECT_EQ(sim::Now(), at);
  EXPECT_EQ(fired, "ab") << "in the order the deadlines were made";
  EXPECT_EQ(taken, "PU") << "then the raised exceptions by number";
}

TEST_F(Machine, AMaskedWaitStopsTheCpuWhileTimeRunsOn)
{
  a.Arm(sim::Now() + 5U);
  sim::Wait();
  EXPECT_FALSE(sim::Stopped()) << "an unmasked wait is no stop";
  taken.clear();
  fired.clear();
  const sim::Cycles start = sim::Now();
  a.Arm(start + 10U);
  b.Arm(start + 20U);
  (void)sim::SetMask(true);
  sim::Wait();
  sim::Wait();
  EXPECT_EQ(sim::Now(), start + 20U);
  EXPECT_EQ(fired, "ab");
  EXPECT_EQ(taken, "") << "nothing is taken while masked";
  EXPECT_TRUE(sim::Stopped());
  (void)sim::SetMask(false);
  EXPECT_EQ(taken, "PU");
}

} // namespace
