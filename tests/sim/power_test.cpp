/* The machine's power and what front ends see: every run and every power cycle starts from the
 * same board (the firmware's data included), listeners see every byte and PWM change with its
 * time, and the wall clock's pause and injection. */
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "power_firmware.h"
#include "sim/board.h"
#include "sim/image.h"
#include "sim/machine.h"

namespace {

using sim::CHAR_CYCLES;
using sim::Cycles;

// All tests here share this one machine, so its clock, pins and checkpoint outlast a run and can
// be read after Run returns. As a namespace-scope reference it can also be used in the captureless
// lambdas below.
sim::Machine &machine = sim::TheMachine();

/* --- The firmware's data at every power-up. */

std::vector<FirmwareState> seen;
// These lists and seen grow in step, one entry per entry into BusyFirmware, so index i means the
// same power-up in each. They belong to the test and not to the firmware's image, which is why
// they keep growing across power cycles and the test has to clear them.
std::vector<Cycles> enteredAt;
std::vector<bool> lineIdleAtEntry;
std::vector<bool> tickStoppedAtEntry;

bool Same(const FirmwareState &a, const FirmwareState &b)
{
  return a.initialised == b.initialised && a.zeroed == b.zeroed && a.tableHead == b.tableHead &&
         a.pointerIntact == b.pointerIntact && a.boots == b.boots;
}

// The read comes before the scribble, so a run that did not get fresh data would record what the
// run before it had overwritten. The status is the number of runs so far: 1, then 2, then 3.
void ReadScribbleAndFinish()
{
  seen.push_back(ReadFirmware());
  ScribbleOverFirmware();
  sim::TheMachine().Finish(static_cast<int>(seen.size()));
}

TEST(Power, EveryRunStartsFromTheFirmwaresLoadTimeData)
{
  ASSERT_GT(sim::image::Bytes(), 40U) << "the test's firmware is the image";
  seen.clear();
  for (int run = 1; run <= 3; ++run) {
    EXPECT_EQ(sim::TheMachine().Run(ReadScribbleAndFinish), run) << "Run returns Finish's status";
  }
  // boots is 1 and not 0 because ReadFirmware counts its own call, and each run calls it once.
  const FirmwareState loadTime{42, 0U, 'l', true, 1U};
  ASSERT_EQ(seen.size(), 3U);
  for (const FirmwareState &state : seen) {
    EXPECT_TRUE(Same(state, loadTime)) << state.initialised << " " << state.zeroed << " " << state.tableHead
                                       << " " << state.pointerIntact << " " << state.boots;
  }
}

/* --- A power cycle requested from outside, in the middle of a run. */

void Tick() {}
// Counts the calls that came at or after 50 ms. It is the test's own variable, so a power cycle
// must not reset it; the test sets it to zero before the run.
unsigned cycles = 0U;

// Runs each time the listener hears the board waiting. Time restarts at zero with each power-up,
// so every power-up gets its own 50 ms before something happens here.
void CycleTwiceThenFinish()
{
  if (machine.Now() < sim::Milliseconds(50U)) {
    return;
  }
  // The old value is compared: 0 and 1 request a power cycle, 2 finishes the run. Two cycles after
  // the first power-up make the three power-ups the test expects.
  if (cycles++ < 2U) {
    machine.RequestPowerCycle();
  } else {
    sim::TheMachine().Finish(0);
  }
}

// Records the state on entry before it touches anything, then dirties the data, the timer and the
// line so that the next entry would show whatever was left over. It never returns; the listener
// ends the run from outside.
void BusyFirmware()
{
  enteredAt.push_back(machine.Now());
  lineIdleAtEntry.push_back(!machine.Uart0().LineBusy());
  tickStoppedAtEntry.push_back(!machine.SysTickTimer().Running());
  seen.push_back(ReadFirmware());
  ScribbleOverFirmware();
  sim::TheMachine().Install(sim::Exception::SysTick, Tick);
  // Tick does nothing. The timer is started so that the next power-up has a running SysTick to
  // stop.
  machine.SysTickTimer().Start(480000U);
  const uint8_t bytes[64] = {};
  sim::TheMachine().Inject(bytes, sizeof bytes); /* still on the line at the power cycle */
  for (;;) {
    sim::TheMachine().Wait();
  }
}

// Drives the test as well as observing it: Waiting is the hook through which the outside asks for
// the power cycles and the finish while BusyFirmware sits in its loop.
struct PowerUps : sim::Listener {
  unsigned count = 0U;
  void PoweredUp() override { ++count; }
  void Waiting(Cycles) override { CycleTwiceThenFinish(); }
};

TEST(Power, APowerCycleRunsTheFirmwareFromResetAtTimeZeroOnAFreshBoard)
{
  seen.clear();
  enteredAt.clear();
  lineIdleAtEntry.clear();
  tickStoppedAtEntry.clear();
  cycles = 0U;
  PowerUps listener;
  machine.AddListener(&listener);
  // The machine's count goes on from earlier tests, so the difference is compared. The listener's
  // own count starts at zero.
  const uint64_t before = machine.PowerUps();
  EXPECT_EQ(machine.Run(BusyFirmware), 0);
  machine.RemoveListener(&listener);
  EXPECT_EQ(machine.PowerUps() - before, 3U);
  EXPECT_EQ(listener.count, 3U);
  ASSERT_EQ(enteredAt.size(), 3U);
  for (size_t i = 0U; i < 3U; ++i) {
    EXPECT_EQ(enteredAt[i], 0U) << "power-up " << i;
    EXPECT_TRUE(lineIdleAtEntry[i]) << "power-up " << i << ": the bytes on their way were lost";
    EXPECT_TRUE(tickStoppedAtEntry[i]) << "power-up " << i << ": SysTick starts stopped";
    EXPECT_EQ(seen[i].initialised, 42) << "power-up " << i;
    EXPECT_EQ(seen[i].boots, 1U) << "power-up " << i;
  }
  EXPECT_GE(machine.Now(), sim::Milliseconds(50U)) << "time since the last power-up";
}

/* --- Wake-ups the outside asked for belong to their power-on. */

Cycles earliestAtEntry = 0U;

// The first run ends with a wake-up still pending at 1000 ms. The second looks at the earliest
// wake-up as its first act, so anything but NEVER there would be left over from the first.
TEST(Power, APowerUpDropsTheWakeUpsAskedForBefore)
{
  EXPECT_EQ(machine.Run([] {
    machine.WakeAt(sim::Milliseconds(1000U));
    // Status 0 shows that the wake-up really was registered; without that, finding none in the
    // second run would prove nothing.
    machine.Finish(machine.Earliest() == sim::Milliseconds(1000U) ? 0 : 1);
  }),
            0);
  EXPECT_EQ(machine.Run([] {
    earliestAtEntry = machine.Earliest();
    machine.Finish(0);
  }),
            0);
  EXPECT_EQ(earliestAtEntry, sim::NEVER);
}

/* --- Checkpoints: a run from one continues where it was saved, on the board as it was then. */

struct AfterCheckpoint {
  // Expected to be 2: one ReadFirmware call before the checkpoint and one after it. A count that
  // carried on from run to run would reach 3 in the first resumed run.
  unsigned boots;
  int initialised;
  int local;
  Cycles at;
  bool lineBusy;
};
std::vector<AfterCheckpoint> resumed;

// The part up to SaveCheckpoint runs once, the part after it three times: in the first run and in
// each run from the checkpoint. resumed is the test's own list and is not rolled back, so its size
// gives the statuses 1, 2 and 3.
void CheckpointedFirmware()
{
  (void)ReadFirmware();
  const uint8_t bytes[3] = {'a', 'b', 'c'};
  sim::TheMachine().Inject(bytes, sizeof bytes);
  sim::TheMachine().Wait(); /* the first byte has arrived */
  // Volatile forces a real load from the stack after the checkpoint. Otherwise the compiler could
  // put the constant 5 into the record, and the check would pass without a restored stack.
  volatile int local = 5;
  machine.SaveCheckpoint();
  const FirmwareState state = ReadFirmware();
  resumed.push_back(
      AfterCheckpoint{state.boots, state.initialised, local, machine.Now(), machine.Uart0().LineBusy()});
  // Changed after the record is taken, as is the firmware's data, so a resume that failed to
  // restore them would record 9 and the scribbled values.
  local = 9;
  ScribbleOverFirmware();
  // Lets the other two bytes arrive, which brings the clock to three character times before the
  // finish.
  while (machine.Uart0().LineBusy()) {
    sim::TheMachine().Wait();
  }
  sim::TheMachine().Finish(static_cast<int>(resumed.size()));
}

TEST(Checkpoint, ARunFromItResumesTheBoardWhereItWasSaved)
{
  resumed.clear();
  EXPECT_EQ(sim::TheMachine().Run(CheckpointedFirmware), 1);
  ASSERT_TRUE(machine.HasCheckpoint());
  EXPECT_EQ(machine.RunFromCheckpoint(), 2);
  EXPECT_EQ(machine.RunFromCheckpoint(), 3);
  ASSERT_EQ(resumed.size(), 3U);
  for (const AfterCheckpoint &r : resumed) {
    EXPECT_EQ(r.boots, 2U) << "the firmware's data as at the checkpoint";
    EXPECT_EQ(r.initialised, 42);
    EXPECT_EQ(r.local, 5) << "the saving context's stack as at the checkpoint";
    EXPECT_EQ(r.at, CHAR_CYCLES) << "the time as at the checkpoint";
    EXPECT_TRUE(r.lineBusy) << "the bytes still on their way";
  }
  EXPECT_EQ(machine.Now(), 3U * CHAR_CYCLES) << "and the rest arrived in each run";
}

/* --- Listeners. */

struct Taps : sim::Listener {
  std::string events;
  void Sent(uint8_t byte, Cycles at) override { Add("tx", byte, at); }
  void Received(uint8_t byte, Cycles at) override { Add("rx", byte, at); }
  void PwmChanged(unsigned channel, uint16_t compare, Cycles at) override
  {
    events +=
        "pwm" + std::to_string(channel) + "=" + std::to_string(compare) + "@" + std::to_string(at) + " ";
  }
  // Each event ends in a space and shows its byte as a character, as in "rxa@" and the time, so
  // the whole history compares as one string, order included.
  void Add(const char *direction, uint8_t byte, Cycles at)
  {
    events += std::string(direction) + static_cast<char>(byte) + "@" + std::to_string(at) + " ";
  }
};

void TalkAndDim()
{
  machine.Uart0().SetReceiver(true, false); /* bytes arrive whether the firmware takes them or not */
  sim::TheMachine().Inject(std::string("ab"));
  machine.PwmChannels().Start(sim::Led::Blue, 100U);
  machine.Uart0().WriteData('x');
  // Both directions have to be at rest: x is out after one character time, but "ab" needs two. The
  // compare value therefore changes at twice CHAR_CYCLES.
  while (machine.Uart0().LineBusy() || machine.Uart0().Transmitting()) {
    sim::TheMachine().Wait();
  }
  machine.PwmChannels().SetCompare(sim::Led::Blue, 5U);
  sim::TheMachine().Finish(0);
}

TEST(Listeners, SeeEveryByteBothWaysAndEveryPwmChangeWithItsTime)
{
  Taps taps;
  machine.AddListener(&taps);
  EXPECT_EQ(sim::TheMachine().Run(TalkAndDim), 0);
  machine.RemoveListener(&taps);
  const std::string c = std::to_string(CHAR_CYCLES);
  const std::string c2 = std::to_string(2U * CHAR_CYCLES);
  // At one character time both a byte received and a byte sent complete, and the string fixes
  // their order: received first.
  EXPECT_EQ(taps.events, "pwm2=100@0 rxa@" + c + " txx@" + c + " rxb@" + c2 + " pwm2=5@" + c2 + " ");
}

TEST(Listeners, ThePinLevelFollowsTheCompareValueWithinEachPeriod)
{
  sim::TheMachine().Run([] {
    machine.PwmChannels().Start(sim::Led::Red, 24000U);
    machine.PwmChannels().Start(sim::Led::Green, 0U);
    sim::TheMachine().Finish(0);
  });
  const Cycles period = sim::PWM_PERIOD_CYCLES;
  // Red's compare value of 24000 keeps the pin low for the first 48000 cycles of each period, two
  // cycles per count: low at 47999, high at 48000. Green has compare 0 and is never low; channel 2
  // is not started in this run.
  const struct {
    unsigned channel;
    Cycles at;
    bool low;
  } cases[] = {
      {0U, 0U, true},           {0U, 47999U, true},       {0U, 48000U, false},
      {0U, period - 1U, false}, {0U, period, true},       {0U, 5U * period + 2U, true},
      {1U, 0U, false},          {1U, period / 2U, false}, {2U, 0U, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sim::TheMachine().PinLow(c.channel, c.at), c.low) << "channel " << c.channel << " at " << c.at;
  }
}

/* --- The wall clock: paused, time stands still and typed bytes arrive at the current time. */

struct Front {
  sim::WallClock *clock = nullptr;
  std::vector<long long> timeouts;
};

// Plays the front end for one poll: notes the timeout it was given, types one byte and resumes the
// clock.
void PollOnce(void *context, long long timeoutNs)
{
  Front &front = *static_cast<Front *>(context);
  front.timeouts.push_back(timeoutNs);
  const uint8_t byte = 'k';
  front.clock->Inject(&byte, 1U);
  front.clock->Resume();
}

TEST(WallClock, PausedItWaitsForTheFrontEndAndTypedBytesArriveNow)
{
  Front front;
  sim::WallClock clock(machine, PollOnce, &front);
  // Set after construction because each needs the other: the clock takes the address of front as
  // its poll context, and PollOnce reaches the clock through front.
  front.clock = &clock;
  clock.Pause();
  const Cycles now = machine.Now();
  // Pace may return before the deadline it was given. Here it returns the unchanged time, so the
  // machine can deal with the typed byte first.
  EXPECT_EQ(clock.Pace(now + sim::Milliseconds(10U)), now) << "the injection comes before the deadline";
  ASSERT_EQ(front.timeouts.size(), 1U);
  EXPECT_EQ(front.timeouts[0], -1) << "paused: wait for the front end only";
  EXPECT_TRUE(machine.Uart0().LineBusy());
  EXPECT_FALSE(clock.Paused());
  clock.SetSpeed(sim::WallClock::AS_FAST_AS_POSSIBLE);
  EXPECT_EQ(clock.Pace(now + 5U), now + 5U) << "as fast as possible: no wait";
}

} // namespace
