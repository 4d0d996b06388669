/* A value-change dump (IEEE 1364 VCD, as GTKWave reads it) of the board's outputs and its serial
 * line: the pins of the three LED channels (low while lit, edge-aligned, the period counted from
 * its counter's start), each channel's compare value, and UART0's transmit and receive lines with
 * their start, data and stop bits. Times in nanoseconds, rounded down from core cycles. A channel at a duty
 * between 0 and 100 % changes its pin twice a period, 1000 times a simulated second. */
#ifndef OUTSIDE_VCD_H_
#define OUTSIDE_VCD_H_

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "sim/clock.h"

namespace outside {
namespace vcd {

/* The dump's vocabulary, which the board's page writes too: one variable per pin, compare value
 * and serial line, its identifier code, its width in bits, and what it follows. */
constexpr const char *TIMESCALE = "1ns";
constexpr const char *SCOPE = "board";

enum class Source : uint8_t { Pin, Compare, Tx, Rx };

struct Variable {
  const char *name;
  char id;
  unsigned width;
  Source source;
  unsigned channel; /* of a pin or a compare value: 0 red, 1 green, 2 blue */
};

constexpr Variable VARIABLES[] = {
    {"led_red", '!', 1U, Source::Pin, 0U},
    {"led_green", '"', 1U, Source::Pin, 1U},
    {"led_blue", '#', 1U, Source::Pin, 2U},
    {"red_compare", '$', 16U, Source::Compare, 0U},
    {"green_compare", '%', 16U, Source::Compare, 1U},
    {"blue_compare", '&', 16U, Source::Compare, 2U},
    {"uart0_tx", '\'', 1U, Source::Tx, 0U},
    {"uart0_rx", '(', 1U, Source::Rx, 0U},
};

/* A variable's declaration line in the dump's header, "$var wire ... $end" and its line end. */
std::string Declaration(const Variable &variable);

/* Starts the dump on `file` (its header and the values at power-up); false on a write error. */
[[nodiscard]] bool Open(FILE *file, const char *version);
/* The board powered up again: its time counts from 0 again, the dump's runs on from the latest time
 * seen, where every line takes its power-up value (pins high, compare values 0, serial lines idle). */
void PoweredUp();
/* A byte that has left (tx) or arrived (rx) at `end`, when its stop bit ended. */
void Sent(uint8_t byte, sim::Cycles end);
void Received(uint8_t byte, sim::Cycles end);
/* A channel's compare value from `at` on (0 to 48000 counts of the 2 ms period); its periods begin
 * at `startedAt` and every 2 ms after it. */
void Compare(unsigned channel, uint16_t compare, sim::Cycles at, sim::Cycles startedAt);
/* Writes what can no longer change at `now`; false on a write error. */
[[nodiscard]] bool Advance(sim::Cycles now);
/* Writes the rest up to `end` (what is in flight then is not shown); false on a write error. */
[[nodiscard]] bool Finish(sim::Cycles end);

} // namespace vcd
} // namespace outside

#endif /* OUTSIDE_VCD_H_ */
