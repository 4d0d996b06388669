#include "player.h"

#include <utility>

#include "quiet.h"

namespace outside {

namespace {

/* The player: a step runs when the observer finds its condition met at the start of a wait. */
std::vector<Step> script;
size_t next = 0U;
bool waiting = false;
sim::Cycles waitEnd = 0U;
sim::Cycles stepEnd = 0U; /* when the last step was done: a wait counts from there */
void (*eachObservation)() = nullptr;
StepSource source = nullptr; /* the steps after those held */
bool live = false;
Played played = nullptr;
sim::Board *theBoard = nullptr;

/* True when quiet; else makes sure time stops when quiet can come by time alone. */
bool QuietOrWake()
{
  if (Quiet(*theBoard)) {
    return true;
  }
  const sim::Cycles from = QuietFrom(*theBoard);
  if (from > theBoard->Now()) {
    theBoard->WakeAt(from);
  }
  return false;
}

/* When every step held is played: the source's next step in place of them (they are not needed
 * again). */
void TakeFromSource()
{
  if ((next != script.size()) || (source == nullptr)) {
    return;
  }
  Step taken;
  if (!source(taken)) {
    source = nullptr;
    return;
  }
  script.clear();
  next = 0U;
  script.push_back(std::move(taken));
}

/* Runs the steps whose conditions are met; true when every step is done. */
bool Advance()
{
  for (;;) {
    if (waiting) {
      if (theBoard->Now() < waitEnd) {
        return false;
      }
      waiting = false;
      stepEnd = waitEnd;
      if (played != nullptr) {
        played(script[next - 1U]);
      }
    }
    TakeFromSource();
    if (next == script.size()) {
      return true;
    }
    const Step &step = script[next];
    if (step.send) {
      if (!QuietOrWake()) {
        return false;
      }
      theBoard->Inject(step.bytes);
      stepEnd = theBoard->Now();
      ++next;
      if (played != nullptr) {
        played(step);
      }
    } else {
      waitEnd = stepEnd + sim::Milliseconds(step.ms);
      waiting = true;
      ++next;
      if (waitEnd > theBoard->Now()) {
        theBoard->WakeAt(waitEnd);
      }
    }
  }
}

/* The script player's ear on the board: it acts at every wait. */
struct ScriptPlayer final : sim::Listener {
  void Waiting(sim::Cycles) override
  {
    if (eachObservation != nullptr) {
      eachObservation();
    }
    if (Advance() && QuietOrWake()) {
      theBoard->Finish(0);
    }
  }
} scriptPlayer;

/* From power-up: nothing played yet. */
void StartPlayer(sim::Board &board, std::vector<Step> steps, Played report)
{
  theBoard = &board;
  script = std::move(steps);
  next = 0U;
  waiting = false;
  waitEnd = 0U;
  stepEnd = 0U;
  played = report;
  source = nullptr;
}

} // namespace

void PlayScript(sim::Board &board, std::vector<Step> steps, void (*each)())
{
  StartPlayer(board, std::move(steps), nullptr);
  live = false;
  eachObservation = each;
  board.RemoveListener(&scriptPlayer); /* one player per board */
  board.AddListener(&scriptPlayer);
}

void PlayScript(sim::Board &board, StepSource from, void (*each)())
{
  PlayScript(board, std::vector<Step>{}, each);
  source = from;
}

void StartLivePlayer(sim::Board &board, Played report)
{
  board.RemoveListener(&scriptPlayer); /* one player per board */
  StartPlayer(board, {}, report);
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
