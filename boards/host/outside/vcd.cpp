#include "vcd.h"

#include <map>
#include <string>

#include "sim/pwm.h"
#include "writes.h"

namespace outside {
namespace vcd {

namespace {

constexpr sim::Cycles kBitCycles = sim::kCharCycles / 10U; /* 8N1: start, 8 data, stop */
constexpr sim::Cycles kPeriodCycles = sim::pwm::kPeriodCycles;
constexpr sim::Cycles kCount = sim::pwm::kCyclesPerCount;
constexpr unsigned kChannels = sim::pwm::kLeds;

/* Identifiers: the pins, the compare values, then the two serial lines. */
constexpr char kPin[kChannels] = {'!', '"', '#'};
constexpr char kCompareId[kChannels] = {'$', '%', '&'};
constexpr char kTx = '\'';
constexpr char kRx = '(';

struct Change {
  char id;
  unsigned value;
  sim::Cycles startedAt; /* of a compare value: its channel's periods */
};

struct Channel {
  uint16_t compare = 0U;
  sim::Cycles startedAt = 0U;
  sim::Cycles nextEdge = sim::kNever;
};

FILE *out = nullptr;
bool ok = true;
std::multimap<sim::Cycles, Change> changes; /* in time order, then in the order reported */
Channel channels[kChannels];
constexpr char ids[] = {kPin[0], kPin[1], kPin[2], kCompareId[0], kCompareId[1], kCompareId[2], kTx, kRx};
unsigned current[128]; /* the value last written, by identifier */
unsigned pending[128]; /* the value at pendingAt, not yet written */
bool hasPending[128];
sim::Cycles pendingAt = 0U; /* in ns */
sim::Cycles writtenAt = 0U;

/* Low while lit: for the first `compare` counts of each period. */
unsigned PinAt(const Channel &channel, sim::Cycles at)
{
  if (channel.compare == 0U) {
    return 1U;
  }
  if (channel.compare >= sim::pwm::kPeriodCounts) {
    return 0U;
  }
  return (((at - channel.startedAt) % kPeriodCycles) < kCount * channel.compare) ? 0U : 1U;
}

sim::Cycles EdgeAfter(const Channel &channel, sim::Cycles at)
{
  if ((channel.compare == 0U) || (channel.compare >= sim::pwm::kPeriodCounts)) {
    return sim::kNever;
  }
  const sim::Cycles start = at - (at - channel.startedAt) % kPeriodCycles;
  const sim::Cycles fall = start + kCount * channel.compare;
  return (at < fall) ? fall : start + kPeriodCycles;
}

void Print(const char *text)
{
  if (ok && (fputs(text, out) < 0)) {
    ok = false;
  }
}

bool IsVector(char id)
{
  return (id == kCompareId[0]) || (id == kCompareId[1]) || (id == kCompareId[2]);
}

/* Writes the values that changed within the nanosecond `pendingAt`: each signal's last value of
 * that time, when it differs from the one written before (a pin that falls and rises again in the
 * same instant has not changed). */
void WritePending()
{
  bool stamped = false;
  char line[64];
  for (const char id : ids) {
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
  const sim::Cycles ns = at * 125U / 6U;
  if (ns != pendingAt) {
    WritePending();
    pendingAt = ns;
  }
  pending[static_cast<unsigned char>(id)] = value;
  hasPending[static_cast<unsigned char>(id)] = true;
}

void Byte(char id, uint8_t byte, sim::Cycles end)
{
  const sim::Cycles start = end - sim::kCharCycles;
  changes.emplace(start, Change{id, 0U, 0U});
  for (unsigned bit = 0U; bit < 8U; ++bit) {
    changes.emplace(start + (1U + bit) * kBitCycles, Change{id, (byte >> bit) & 1U, 0U});
  }
  changes.emplace(start + 9U * kBitCycles, Change{id, 1U, 0U});
}

/* Writes every change and every pin edge up to and including `upTo`, in time order. */
void WriteUpTo(sim::Cycles upTo)
{
  for (;;) {
    unsigned edgeChannel = kChannels;
    sim::Cycles edge = sim::kNever;
    for (unsigned i = 0U; i < kChannels; ++i) {
      if (channels[i].nextEdge < edge) {
        edge = channels[i].nextEdge;
        edgeChannel = i;
      }
    }
    const sim::Cycles change = changes.empty() ? sim::kNever : changes.begin()->first;
    if (((edge == sim::kNever) || (edge > upTo)) && ((change == sim::kNever) || (change > upTo))) {
      return;
    }
    if (edge < change) {
      Channel &channel = channels[edgeChannel];
      Write(edge, kPin[edgeChannel], PinAt(channel, edge));
      channel.nextEdge = EdgeAfter(channel, edge);
      continue;
    }
    const Change next = changes.begin()->second;
    changes.erase(changes.begin());
    for (unsigned i = 0U; i < kChannels; ++i) {
      if (next.id == kCompareId[i]) {
        channels[i].compare = static_cast<uint16_t>(next.value);
        channels[i].startedAt = next.startedAt;
        Write(change, kCompareId[i], next.value);
        Write(change, kPin[i], PinAt(channels[i], change));
        channels[i].nextEdge = EdgeAfter(channels[i], change);
      }
    }
    if ((next.id == kTx) || (next.id == kRx)) {
      Write(change, next.id, next.value);
    }
  }
}

} // namespace

bool Open(FILE *file, const char *version)
{
  out = file;
  ok = true;
  Print("$date\n  (virtual time from power-up)\n$end\n");
  Print(("$version\n  corvane-sim " + std::string(version) + "\n$end\n").c_str());
  Print("$timescale 1ns $end\n$scope module board $end\n");
  static const char *const names[kChannels] = {"red", "green", "blue"};
  char line[96];
  for (unsigned i = 0U; i < kChannels; ++i) {
    (void)snprintf(line, sizeof line, "$var wire 1 %c led_%s $end\n", kPin[i], names[i]);
    Print(line);
  }
  for (unsigned i = 0U; i < kChannels; ++i) {
    (void)snprintf(line, sizeof line, "$var wire 16 %c %s_compare [15:0] $end\n", kCompareId[i], names[i]);
    Print(line);
  }
  (void)snprintf(line, sizeof line, "$var wire 1 %c uart0_tx $end\n$var wire 1 %c uart0_rx $end\n", kTx, kRx);
  Print(line);
  Print("$upscope $end\n$enddefinitions $end\n$dumpvars\n");
  for (unsigned i = 0U; i < kChannels; ++i) {
    (void)snprintf(line, sizeof line, "1%c\nb0 %c\n", kPin[i], kCompareId[i]);
    Print(line);
    current[static_cast<unsigned char>(kPin[i])] = 1U;
    current[static_cast<unsigned char>(kCompareId[i])] = 0U;
  }
  (void)snprintf(line, sizeof line, "1%c\n1%c\n$end\n", kTx, kRx);
  Print(line);
  current[static_cast<unsigned char>(kTx)] = 1U;
  current[static_cast<unsigned char>(kRx)] = 1U;
  writtenAt = 0U;
  pendingAt = 0U;
  return ok;
}

void Sent(uint8_t byte, sim::Cycles end)
{
  Byte(kTx, byte, end);
}

void Received(uint8_t byte, sim::Cycles end)
{
  Byte(kRx, byte, end);
}

void Compare(unsigned channel, uint16_t compare, sim::Cycles at, sim::Cycles startedAt)
{
  if (channel < kChannels) {
    changes.emplace(at, Change{kCompareId[channel], compare, startedAt});
  }
}

bool Advance(sim::Cycles now)
{
  /* A byte reported later began at most one character before it ends. */
  if (now > sim::kCharCycles) {
    WriteUpTo(now - sim::kCharCycles - 1U);
  }
  return ok;
}

bool Finish(sim::Cycles end)
{
  WriteUpTo(end);
  WritePending();
  const sim::Cycles ns = end * 125U / 6U;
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
