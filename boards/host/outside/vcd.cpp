#include "vcd.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string>

#include "sim/board.h"
#include "writes.h"

namespace outside {
namespace vcd {

namespace {

constexpr sim::Cycles BIT_CYCLES = sim::CHAR_CYCLES / 10U; /* 8N1: start, 8 data, stop */
constexpr sim::Cycles PERIOD_CYCLES = sim::PWM_PERIOD_CYCLES;
constexpr sim::Cycles COUNT = sim::PWM_CYCLES_PER_COUNT;
constexpr unsigned CHANNELS = sim::PWM_CHANNELS;

/* The identifier code of a variable of the vocabulary. */
constexpr char IdOf(Source source, unsigned channel = 0U)
{
  for (const Variable &variable : VARIABLES) {
    if ((variable.source == source) && (variable.channel == channel)) {
      return variable.id;
    }
  }
  return '\0';
}

constexpr char PIN_ID[CHANNELS] = {IdOf(Source::Pin, 0U), IdOf(Source::Pin, 1U), IdOf(Source::Pin, 2U)};
constexpr char COMPARE_ID[CHANNELS] = {IdOf(Source::Compare, 0U), IdOf(Source::Compare, 1U),
                                       IdOf(Source::Compare, 2U)};
constexpr char TX_ID = IdOf(Source::Tx);
constexpr char RX_ID = IdOf(Source::Rx);
static_assert((PIN_ID[2] != '\0') && (COMPARE_ID[2] != '\0') && (TX_ID != '\0') && (RX_ID != '\0'),
              "every line of the board has its variable");
/* Nanoseconds from core cycles, rounded down: the factors reduced so that a long run does not overflow. */
constexpr sim::Cycles NS_GCD = std::gcd(sim::Cycles{1000000000U}, sim::CORE_HZ);
constexpr sim::Cycles NS_NUMERATOR = sim::Cycles{1000000000U} / NS_GCD;
constexpr sim::Cycles NS_DENOMINATOR = sim::CORE_HZ / NS_GCD;

struct Change {
  char id;
  unsigned value;
  sim::Cycles startedAt; /* of a compare value: its channel's periods */
};

struct Channel {
  uint16_t compare = 0U;
  sim::Cycles startedAt = 0U;
  sim::Cycles nextEdge = sim::NEVER;
};

FILE *out = nullptr;
bool ok = true;
std::multimap<sim::Cycles, Change> changes; /* in time order, then in the order reported */
Channel channels[CHANNELS];
unsigned current[128]; /* the value last written, by identifier */
unsigned pending[128]; /* the value at pendingAt, not yet written */
bool hasPending[128];
sim::Cycles pendingAt = 0U; /* in ns */
sim::Cycles writtenAt = 0U;
/* The dump's time in cycles runs on over power cycles: the board's time 0 is `offset` in it. */
sim::Cycles offset = 0U;
sim::Cycles latest = 0U; /* the latest time seen */

sim::Cycles Dumped(sim::Cycles at)
{
  const sim::Cycles dumped = at + offset;
  latest = std::max(latest, dumped);
  return dumped;
}

/* Low while lit: for the first `compare` counts of each period. */
unsigned PinAt(const Channel &channel, sim::Cycles at)
{
  if (channel.compare == 0U) {
    return 1U;
  }
  if (channel.compare >= sim::PWM_PERIOD_COUNTS) {
    return 0U;
  }
  return (((at - channel.startedAt) % PERIOD_CYCLES) < COUNT * channel.compare) ? 0U : 1U;
}

sim::Cycles EdgeAfter(const Channel &channel, sim::Cycles at)
{
  if ((channel.compare == 0U) || (channel.compare >= sim::PWM_PERIOD_COUNTS)) {
    return sim::NEVER;
  }
  const sim::Cycles start = at - (at - channel.startedAt) % PERIOD_CYCLES;
  const sim::Cycles fall = start + COUNT * channel.compare;
  return (at < fall) ? fall : start + PERIOD_CYCLES;
}

void Print(const char *text)
{
  if (ok && (fputs(text, out) < 0)) {
    ok = false;
  }
}

bool IsVector(char id)
{
  return (id == COMPARE_ID[0]) || (id == COMPARE_ID[1]) || (id == COMPARE_ID[2]);
}

/* The time stamp of a core cycle. */
sim::Cycles Nanoseconds(sim::Cycles at)
{
  return at * NS_NUMERATOR / NS_DENOMINATOR;
}

/* Writes the values that changed within the nanosecond `pendingAt`: each signal's last value of
 * that time, when it differs from the one written before (a pin that falls and rises again in the
 * same instant has not changed). */
void WritePending()
{
  bool stamped = false;
  char line[64];
  for (const Variable &variable : VARIABLES) {
    const char id = variable.id;
    const unsigned char slot = static_cast<unsigned char>(id);
    if (!hasPending[slot]) {
      continue;
    }
    hasPending[slot] = false;
    if (pending[slot] == current[slot]) {
      continue;
    }
    current[slot] = pending[slot];
    if (!stamped) {
      (void)snprintf(line, sizeof line, "#%llu\n", static_cast<unsigned long long>(pendingAt));
      Print(line);
      writtenAt = pendingAt;
      stamped = true;
    }
    if (IsVector(id)) {
      std::string bits;
      for (unsigned v = current[slot]; v != 0U; v >>= 1U) {
        bits.insert(bits.begin(), ((v & 1U) != 0U) ? '1' : '0');
      }
      (void)snprintf(line, sizeof line, "b%s %c\n", bits.empty() ? "0" : bits.c_str(), id);
    } else {
      (void)snprintf(line, sizeof line, "%u%c\n", current[slot], id);
    }
    Print(line);
  }
}

void Write(sim::Cycles at, char id, unsigned value)
{
  const sim::Cycles ns = Nanoseconds(at);
  if (ns != pendingAt) {
    WritePending();
    pendingAt = ns;
  }
  pending[static_cast<unsigned char>(id)] = value;
  hasPending[static_cast<unsigned char>(id)] = true;
}

void Byte(char id, uint8_t byte, sim::Cycles end)
{
  const sim::Cycles start = end - sim::CHAR_CYCLES;
  changes.emplace(start, Change{id, 0U, 0U});
  for (unsigned bit = 0U; bit < 8U; ++bit) {
    changes.emplace(start + (1U + bit) * BIT_CYCLES, Change{id, (byte >> bit) & 1U, 0U});
  }
  changes.emplace(start + 9U * BIT_CYCLES, Change{id, 1U, 0U});
}

/* Writes every change and every pin edge up to and including `upTo`, in time order. */
void WriteUpTo(sim::Cycles upTo)
{
  for (;;) {
    unsigned edgeChannel = CHANNELS;
    sim::Cycles edge = sim::NEVER;
    for (unsigned i = 0U; i < CHANNELS; ++i) {
      if (channels[i].nextEdge < edge) {
        edge = channels[i].nextEdge;
        edgeChannel = i;
      }
    }
    const sim::Cycles change = changes.empty() ? sim::NEVER : changes.begin()->first;
    if (((edge == sim::NEVER) || (edge > upTo)) && ((change == sim::NEVER) || (change > upTo))) {
      return;
    }
    if (edge < change) {
      Channel &channel = channels[edgeChannel];
      Write(edge, PIN_ID[edgeChannel], PinAt(channel, edge));
      channel.nextEdge = EdgeAfter(channel, edge);
      continue;
    }
    const Change next = changes.begin()->second;
    changes.erase(changes.begin());
    for (unsigned i = 0U; i < CHANNELS; ++i) {
      if (next.id == COMPARE_ID[i]) {
        channels[i].compare = static_cast<uint16_t>(next.value);
        channels[i].startedAt = next.startedAt;
        Write(change, COMPARE_ID[i], next.value);
        Write(change, PIN_ID[i], PinAt(channels[i], change));
        channels[i].nextEdge = EdgeAfter(channels[i], change);
      }
    }
    if ((next.id == TX_ID) || (next.id == RX_ID)) {
      Write(change, next.id, next.value);
    }
  }
}

} // namespace

std::string Declaration(const Variable &variable)
{
  std::string line = "$var wire " + std::to_string(variable.width) + " " + variable.id + " " + variable.name;
  if (variable.width > 1U) {
    line += " [" + std::to_string(variable.width - 1U) + ":0]";
  }
  return line + " $end\n";
}

bool Open(FILE *file, const char *version)
{
  out = file;
  ok = true;
  Print("$date\n  (virtual time from power-up)\n$end\n");
  Print(("$version\n  corvane-sim " + std::string(version) + "\n$end\n").c_str());
  Print((std::string("$timescale ") + TIMESCALE + " $end\n$scope module " + SCOPE + " $end\n").c_str());
  for (const Variable &variable : VARIABLES) {
    Print(Declaration(variable).c_str());
  }
  Print("$upscope $end\n$enddefinitions $end\n$dumpvars\n");
  char line[32];
  for (unsigned i = 0U; i < CHANNELS; ++i) {
    (void)snprintf(line, sizeof line, "1%c\nb0 %c\n", PIN_ID[i], COMPARE_ID[i]);
    Print(line);
    current[static_cast<unsigned char>(PIN_ID[i])] = 1U;
    current[static_cast<unsigned char>(COMPARE_ID[i])] = 0U;
  }
  (void)snprintf(line, sizeof line, "1%c\n1%c\n$end\n", TX_ID, RX_ID);
  Print(line);
  current[static_cast<unsigned char>(TX_ID)] = 1U;
  current[static_cast<unsigned char>(RX_ID)] = 1U;
  writtenAt = 0U;
  pendingAt = 0U;
  offset = 0U;
  latest = 0U;
  return ok;
}

void PoweredUp()
{
  if (latest == offset) {
    return; /* nothing happened since the last power-up: the first one */
  }
  WriteUpTo(latest);
  for (unsigned i = 0U; i < CHANNELS; ++i) {
    channels[i] = Channel{};
    Write(latest, PIN_ID[i], 1U);
    Write(latest, COMPARE_ID[i], 0U);
  }
  Write(latest, TX_ID, 1U);
  Write(latest, RX_ID, 1U);
  offset = latest;
}

void Sent(uint8_t byte, sim::Cycles end)
{
  Byte(TX_ID, byte, Dumped(end));
}

void Received(uint8_t byte, sim::Cycles end)
{
  Byte(RX_ID, byte, Dumped(end));
}

void Compare(unsigned channel, uint16_t compare, sim::Cycles at, sim::Cycles startedAt)
{
  if (channel < CHANNELS) {
    changes.emplace(Dumped(at), Change{COMPARE_ID[channel], compare, startedAt + offset});
  }
}

bool Advance(sim::Cycles now)
{
  /* A byte reported later began at most one character before it ends. */
  const sim::Cycles dumped = Dumped(now);
  if (dumped > offset + sim::CHAR_CYCLES) {
    WriteUpTo(dumped - sim::CHAR_CYCLES - 1U);
  }
  return ok;
}

bool Finish(sim::Cycles end)
{
  const sim::Cycles last = Dumped(end);
  WriteUpTo(last);
  WritePending();
  const sim::Cycles ns = Nanoseconds(last);
  if (ns > writtenAt) {
    char line[32];
    (void)snprintf(line, sizeof line, "#%llu\n", static_cast<unsigned long long>(ns));
    Print(line);
  }
  if (ok && (fflush(out) != 0)) {
    ok = false;
  }
  return ok;
}

} // namespace vcd
} // namespace outside
