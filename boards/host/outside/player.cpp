#include "player.h"

#include <utility>

#include "quiet.h"
#include "sim/uart.h"

namespace outside {

namespace {

/* The player: a step runs when the observer finds its condition met at the start of a wait. */
std::vector<Step> script;
size_t next = 0U;
bool waiting = false;
sim::Cycles waitEnd = 0U;
sim::Cycles stepEnd = 0U; /* when the last step was done: a wait counts from there */
void (*eachObservation)() = nullptr;
bool live = false;
Played played = nullptr;

void Wake() {} /* the deadline only stops time; the observer acts */
sim::Deadline wake{Wake};

/* True when quiet; else makes sure time stops when quiet can come by time alone. */
bool QuietOrWake()
{
  if (Quiet()) {
    return true;
  }
  if (QuietFrom() > sim::Now()) {
    wake.Arm(QuietFrom());
  }
  return false;
}

/* Runs the steps whose conditions are met; true when every step is done. */
bool Advance()
{
  for (;;) {
    if (waiting) {
      if (sim::Now() < waitEnd) {
        return false;
      }
      waiting = false;
      stepEnd = waitEnd;
      if (played != nullptr) {
        played(script[next - 1U]);
      }
    }
    if (next == script.size()) {
      return true;
    }
    const Step &step = script[next];
    if (step.send) {
      if (!QuietOrWake()) {
        return false;
      }
      sim::uart::Send(reinterpret_cast<const uint8_t *>(step.bytes.data()), step.bytes.size());
      stepEnd = sim::Now();
      ++next;
      if (played != nullptr) {
        played(step);
      }
    } else {
      waitEnd = stepEnd + sim::Milliseconds(step.ms);
      waiting = true;
      ++next;
      if (waitEnd > sim::Now()) {
        wake.Arm(waitEnd);
      }
    }
  }
}

void Observe()
{
  if (eachObservation != nullptr) {
    eachObservation();
  }
  if (Advance() && QuietOrWake()) {
    sim::Finish(0);
  }
}

/* From power-up: nothing played yet, and no wake of an earlier run left armed. */
void StartPlayer(std::vector<Step> steps, Played report)
{
  script = std::move(steps);
  next = 0U;
  waiting = false;
  waitEnd = 0U;
  stepEnd = 0U;
  played = report;
  wake.Disarm();
}

} // namespace

void PlayScript(std::vector<Step> steps, void (*each)())
{
  StartPlayer(std::move(steps), nullptr);
  live = false;
  eachObservation = each;
  sim::SetObserver(Observe);
}

void StartLivePlayer(Played report)
{
  StartPlayer({}, report);
  live = true;
}

void LiveSend(const uint8_t *data, size_t size, sim::Cycles at)
{
  if (!live || (size == 0U)) {
    return;
  }
  if ((next < script.size()) && script.back().send) {
    script.back().bytes.append(reinterpret_cast<const char *>(data), size); /* joins the waiting send */
    return;
  }
  const sim::Cycles after = (at > stepEnd) ? at - stepEnd : 0U;
  const uint64_t ms = (after + sim::Milliseconds(1U) - 1U) / sim::Milliseconds(1U);
  if (ms != 0U) {
    Step wait;
    wait.ms = ms;
    script.push_back(wait);
  }
  Step send;
  send.send = true;
  send.bytes.assign(reinterpret_cast<const char *>(data), size);
  script.push_back(std::move(send)); /* the next observation plays it */
}

void LiveObserve()
{
  (void)Advance();
}

bool LiveIdle()
{
  return !waiting && (next == script.size());
}

size_t LivePending()
{
  size_t bytes = 0U;
  for (size_t i = next; i < script.size(); ++i) {
    bytes += script[i].bytes.size();
  }
  return bytes;
}

void LiveEnd(sim::Cycles end)
{
  if (LiveIdle() && (end > stepEnd) && (played != nullptr)) {
    Step wait;
    wait.ms = (end - stepEnd) / sim::Milliseconds(1U);
    if (wait.ms != 0U) {
      played(wait);
    }
  }
}

} // namespace outside
