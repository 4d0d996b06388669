#include "sent_lines.h"

#include <algorithm>

#include "show.h"

namespace sent {
namespace {

constexpr uint64_t MAYBE_SILENCE_US = 10000; /* from here a silence may be seen (two ticks fit in it) */
constexpr uint64_t SURE_SILENCE_US = 20000;  /* past this one always is */
constexpr size_t LONGEST_LINE = 30;          /* characters before the line end */

std::string Command(const std::string &line)
{
  return !line.empty() && line[0] == '#' ? line.substr(1) : line;
}

} // namespace

void SentLines::Arrived(uint8_t byte, bool stored, uint64_t atMicroseconds)
{
  const uint64_t gap = anyArrived_ ? atMicroseconds - lastAt_ : 0U;
  anyArrived_ = true;
  lastAt_ = atMicroseconds;
  if (lossOpen_ && gap >= MAYBE_SILENCE_US) {
    const bool certain = gap > SURE_SILENCE_US;
    starts_.push_back({text_.size(), certain});
    lossOpen_ = !certain;
  }
  if (!stored) {
    dropped_ = true;
    lossOpen_ = true;
    starts_.clear(); /* a line starting before this drop has lost a byte */
    return;
  }
  if (byte == '\r' || byte == '\n') {
    EndStretch();
  } else if (byte != '\0') {
    text_ += static_cast<char>(byte);
  }
}

void SentLines::EndStretch()
{
  figures_.lines++;
  Expectation e{{}, true};
  if (!dropped_) {
    starts_ = {{0U, true}};
  } else {
    figures_.damaged++;
  }
  /* The line starts at the first of the possible starts that the receive side sees; it sees the
   * first certain one at the latest, and none after it (that needs another drop). */
  bool certain = false;
  bool unseenPossible = false;
  for (const Start &s : starts_) {
    const std::string line = text_.substr(s.at);
    const std::string cmd = Command(line);
    if (!line.empty() && line.size() <= LONGEST_LINE && !unseen_(cmd)) {
      e.texts.push_back(cmd);
    } else {
      unseenPossible = true; /* empty, refused as overlong, or not offered to the groups */
    }
    if (s.certain) {
      certain = true;
      break;
    }
  }
  e.mayBeNothing = !certain || unseenPossible;
  if (!e.mayBeNothing) {
    figures_.mustRun++;
  }
  if (!e.texts.empty()) {
    expected_.push_back(std::move(e));
  }
  text_.clear();
  dropped_ = false;
  lossOpen_ = false;
  starts_.clear();
}

void SentLines::Offered(const std::string &cmd)
{
  figures_.offered++;
  offered_.push_back(cmd);
}

std::string SentLines::Check()
{
  /* The states are how many of the offered commands the stretches so far account for. */
  std::vector<size_t> states = {0U};
  size_t i = 0;
  for (; i < expected_.size() && !states.empty(); i++) {
    const Expectation &e = expected_[i];
    std::vector<size_t> next;
    for (const size_t j : states) {
      if (e.mayBeNothing) {
        next.push_back(j);
      }
      if (j < offered_.size() && std::find(e.texts.begin(), e.texts.end(), offered_[j]) != e.texts.end()) {
        next.push_back(j + 1U);
      }
    }
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    if (next.empty()) {
      return Describe(i, states);
    }
    states.swap(next);
  }
  if (std::find(states.begin(), states.end(), offered_.size()) == states.end()) {
    return Describe(i, states);
  }
  expected_.clear();
  offered_.clear();
  return "";
}

std::string SentLines::Describe(size_t failedAt, const std::vector<size_t> &lastStates) const
{
  const size_t done = lastStates.empty() ? 0U : *std::max_element(lastStates.begin(), lastStates.end());
  std::string what;
  if (failedAt < expected_.size()) {
    const Expectation &e = expected_[failedAt];
    what = "line " + std::to_string(failedAt + 1U) + " received: ";
    for (const std::string &t : e.texts) {
      what += Show(t) + " ";
    }
    what += e.mayBeNothing ? "(or nothing)" : "(one of them must run)";
    what += done < offered_.size() ? "; offered next: " + Show(offered_[done]) : "; nothing more offered";
  } else {
    what = "all " + std::to_string(expected_.size()) +
           " lines received accounted for, but the groups were offered " +
           std::to_string(offered_.size() - done) + " more, first " + Show(offered_[done]);
  }
  return "what ran is not what was sent: " + what;
}

} // namespace sent
