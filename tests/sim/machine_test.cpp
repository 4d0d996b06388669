/* The simulated CPU: deadlines and waits, the interrupt mask, and the order in which pending
 * exceptions are taken. The test plays the firmware on its own thread: a wait is a call to
 * sim::TheMachine().Wait(), handlers are the test's. */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/machine.h"

namespace {

using sim::Exception;

std::string taken; /* one letter per handler run, in order */
// Works once: PendSV clears it before raising SysTick, so a later PendSV run adds only its 'P'.
bool raiseSysTickInPendSV = false;

void PendSV()
{
  taken += 'P';
  if (raiseSysTickInPendSV) {
    raiseSysTickInPendSV = false;
    sim::TheMachine().Raise(Exception::SysTick);
    // Written after the raise, so the record tells the two orders apart: "PpS" if SysTick waited
    // for this handler to return, "PSp" if it cut in.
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
// The callbacks raise exceptions in the opposite order to their numbers: a raises UART0, b raises
// PendSV. Firing "ab" thus leads to "PU" when both are pending together, and to "UP" when each is
// taken by itself.
void FireA(void *)
{
  fired += 'a';
  sim::TheMachine().Raise(Exception::UART0);
}
void FireB(void *);
// Keep a defined before b: deadlines due at the same time fire in the order they were made, and a
// test expects "ab".
sim::Deadline a{sim::TheMachine(), FireA, nullptr};
sim::Deadline b{sim::TheMachine(), FireB, nullptr};
void FireB(void *)
{
  fired += 'b';
  sim::TheMachine().Raise(Exception::PendSV);
}

class Machine : public ::testing::Test {
protected:
  // The machine and its clock carry over from test to test, so tests count time from Now(). The
  // handlers go in before the unmask, because clearing the mask runs whatever is still pending.
  void SetUp() override
  {
    sim::TheMachine().Install(Exception::PendSV, PendSV);
    sim::TheMachine().Install(Exception::SysTick, SysTick);
    sim::TheMachine().Install(Exception::UART0, Uart);
    (void)sim::TheMachine().SetMask(false);
    // Cleared only after the unmask, so that a leftover exception taken there leaves no letter
    // behind.
    taken.clear();
    fired.clear();
    a.Disarm();
    b.Disarm();
  }
};

TEST_F(Machine, AnExceptionRaisedWhileMaskedRunsOnceAtTheUnmask)
{
  (void)sim::TheMachine().SetMask(true);
  sim::TheMachine().Raise(Exception::UART0);
  // Pending is a state, not a count: two raises give one "U".
  sim::TheMachine().Raise(Exception::UART0);
  EXPECT_EQ(taken, "");
  EXPECT_TRUE(sim::TheMachine().IsPending(Exception::UART0));
  EXPECT_TRUE(sim::TheMachine().SetMask(false)) << "SetMask returns the previous mask";
  EXPECT_EQ(taken, "U");
  EXPECT_FALSE(sim::TheMachine().AnyPending());
}

TEST_F(Machine, AnExceptionRaisedUnmaskedIsTakenAtOnce)
{
  sim::TheMachine().Raise(Exception::SysTick);
  EXPECT_EQ(taken, "S");
}

TEST_F(Machine, PendingExceptionsAreTakenLowestNumberFirst)
{
  (void)sim::TheMachine().SetMask(true);
  // Raised in the reverse of the expected order, so "PSU" cannot come from the order of raising.
  sim::TheMachine().Raise(Exception::UART0);
  sim::TheMachine().Raise(Exception::SysTick);
  sim::TheMachine().Raise(Exception::PendSV);
  (void)sim::TheMachine().SetMask(false);
  EXPECT_EQ(taken, "PSU");
}

TEST_F(Machine, HandlersDoNotNest)
{
  raiseSysTickInPendSV = true;
  sim::TheMachine().Raise(Exception::PendSV);
  EXPECT_EQ(taken, "PpS") << "SysTick raised in PendSV runs after it returns";
}

TEST_F(Machine, AWaitJumpsToTheEarliestDeadlineAndTakesWhatItRaised)
{
  const sim::Cycles start = sim::TheMachine().Now();
  b.Arm(start + 300U);
  a.Arm(start + 100U);
  sim::TheMachine().Wait();
  EXPECT_EQ(sim::TheMachine().Now(), start + 100U);
  EXPECT_EQ(fired, "a");
  EXPECT_EQ(taken, "U");
  sim::TheMachine().Wait();
  EXPECT_EQ(sim::TheMachine().Now(), start + 300U);
  EXPECT_EQ(fired, "ab");
  EXPECT_EQ(taken, "UP");
}

TEST_F(Machine, DeadlinesDueTogetherAllFireBeforeTheirInterruptsAreTaken)
{
  const sim::Cycles at = sim::TheMachine().Now() + 50U;
  // b is armed first, yet a still fires first.
  b.Arm(at);
  a.Arm(at);
  sim::TheMachine().Wait();
  EXPECT_EQ(sim::TheMachine().Now(), at);
  EXPECT_EQ(fired, "ab") << "in the order the deadlines were made";
  EXPECT_EQ(taken, "PU") << "then the raised exceptions by number";
}

TEST_F(Machine, AMaskedWaitStopsTheCpuWhileTimeRunsOn)
{
  a.Arm(sim::TheMachine().Now() + 5U);
  sim::TheMachine().Wait();
  EXPECT_FALSE(sim::TheMachine().Stopped()) << "an unmasked wait is no stop";
  // The unmasked wait above fired a and took its UART0; drop both letters before the masked part.
  taken.clear();
  fired.clear();
  const sim::Cycles start = sim::TheMachine().Now();
  a.Arm(start + 10U);
  b.Arm(start + 20U);
  (void)sim::TheMachine().SetMask(true);
  // Each masked wait still moves on to the next deadline, +10 and then +20, and runs its callback;
  // only the handlers are held back.
  sim::TheMachine().Wait();
  sim::TheMachine().Wait();
  EXPECT_EQ(sim::TheMachine().Now(), start + 20U);
  EXPECT_EQ(fired, "ab");
  EXPECT_EQ(taken, "") << "nothing is taken while masked";
  EXPECT_TRUE(sim::TheMachine().Stopped());
  (void)sim::TheMachine().SetMask(false);
  EXPECT_EQ(taken, "PU");
}

TEST_F(Machine, EveryWakeUpAskedForStopsTimeAtItsTimeOnceAmongTheDeadlines)
{
  sim::Machine &machine = sim::TheMachine();
  const sim::Cycles start = machine.Now();
  a.Arm(start + 25U);
  for (const sim::Cycles after : {30U, 10U, 20U, 10U}) {
    machine.WakeAt(start + after);
  }
  std::vector<sim::Cycles> stops;
  // A repeated stop at +10 would show up as a second 10 in the list.
  while (machine.Now() < start + 30U) {
    machine.Wait();
    stops.push_back(machine.Now() - start);
  }
  EXPECT_EQ(stops, (std::vector<sim::Cycles>{10U, 20U, 25U, 30U})) << "the same time asked twice stops once";
  EXPECT_EQ(machine.Earliest(), sim::NEVER) << "nothing left to wake for";
  EXPECT_EQ(fired, "a");
}

} // namespace
