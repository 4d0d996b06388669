/* The players of scripts on the simulated board: a parsed script from power-up on, and the live
 * player that delivers what is typed interactively as a script would. */
#ifndef OUTSIDE_PLAYER_H_
#define OUTSIDE_PLAYER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "script.h"
#include "sim/board.h"

namespace outside {

/* Plays the steps on `board` from power-up on; the run ends with status 0 when they are done and the
 * firmware is quiet. `each`, when given, is called at every observation first (it may end the run).
 * Call before the board's Run. */
void PlayScript(sim::Board &board, std::vector<Step> steps, void (*each)() = nullptr);
/* The same with the steps taken one at a time from `from` when the one before is done (false: no
 * more), so that only the step at hand is held. */
using StepSource = bool (*)(Step &step);
void PlayScript(sim::Board &board, StepSource from, void (*each)() = nullptr);

/* The live player: what is typed interactively, delivered as a script would deliver it, so that the
 * steps it reports as played replay the session exactly as a script. LiveSend queues bytes typed at
 * `at` (not before Now()): they are sent at the first whole millisecond after the previous step that
 * is not before `at` and finds the firmware quiet; bytes typed while a send waits join it. The
 * console's observer calls LiveObserve at every observation. */
using Played = void (*)(const Step &step);
void StartLivePlayer(sim::Board &board, Played report);
void LiveSend(const uint8_t *data, size_t size, sim::Cycles at);
void LiveObserve();
/* Nothing waits to be sent. */
bool LiveIdle();
/* The bytes typed and not yet sent. */
size_t LivePending();
/* Reports a last wait from the last step to `end` (in whole milliseconds), when there is one. */
void LiveEnd(sim::Cycles end);

} // namespace outside

#endif /* OUTSIDE_PLAYER_H_ */
