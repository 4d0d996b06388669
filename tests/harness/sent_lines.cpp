#include "sent_lines.h"

#include <algorithm>
#include <limits>

#include "show.h"

namespace sent {
namespace {

constexpr size_t LONGEST_LINE = 30;   /* characters before the line end */
constexpr uint64_t PAUSE_US = 10000;  /* from here the shell may see a silence (two ticks fit in it) */
constexpr size_t RECEIVE_BUFFER = 32; /* bytes a line may take, its line end included, to fit for sure */
constexpr char REPORT[] = "*** Failed or unknown command: ";
const std::string REPORT_END = "\r\n*** Type help to get a list of available commands\r\n";
const std::string PROMPT = "CMD> ";

bool IsLineEnd(char c)
{
  return c == '\r' || c == '\n';
}

/* Takes what of `part` begins `text` from *at on: TRUE when `part` is there whole, or the text ends
 * inside it (*at is then the text's end). */
bool Take(const std::string &text, size_t *at, const std::string &part)
{
  const size_t n = std::min(part.size(), text.size() - *at);
  if (text.compare(*at, n, part, 0, n) != 0) {
    return false;
  }
  *at += n;
  return true;
}

/* text is loss reports, each with its prompt or not, the last one perhaps cut off. */
bool OnlyReports(const std::string &text)
{
  size_t at = 0;
  while (at < text.size()) {
    if (!Take(text, &at, REPORT)) {
      return false;
    }
    const size_t headEnd = text.find_first_of("\r\n", at);
    if (headEnd == std::string::npos) {
      return true;
    }
    at = headEnd;
    if (!Take(text, &at, REPORT_END)) {
      return false;
    }
    if (at < text.size() && text[at] == PROMPT[0] && !Take(text, &at, PROMPT)) {
      return false;
    }
  }
  return true;
}

} // namespace

std::string Command(const std::string &text)
{
  std::string cmd;
  for (char c : text) {
    if (c != '\0') {
      cmd += c;
    }
  }
  return !cmd.empty() && cmd[0] == '#' ? cmd.substr(1) : cmd;
}

/* A line judged leaves its memory here for a line to come: a run of many lines allocates only
 * for more lines at once than before. */
SentLines::Line SentLines::NewLine()
{
  if (spare_.empty()) {
    Line line;
    line.bytes.reserve(RECEIVE_BUFFER);
    return line;
  }
  Line line = std::move(spare_.back());
  spare_.pop_back();
  line.bytes.clear();
  line.text.clear();
  line.ended = false;
  return line;
}

void SentLines::Retire(size_t count)
{
  for (size_t i = 0; i < count; i++) {
    spare_.push_back(std::move(lines_[i]));
  }
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(count));
}

void SentLines::Arrived(uint8_t byte, uint64_t atMicroseconds)
{
  if (lines_.empty() || lines_.back().ended) {
    lines_.push_back(NewLine());
    Line &fresh = lines_.back();
    fresh.quietBefore = anyActivity_ ? atMicroseconds - lastActivity_ : std::numeric_limits<uint64_t>::max();
    fresh.inputQuietBefore =
        anyArrived_ ? atMicroseconds - lastArrived_ : std::numeric_limits<uint64_t>::max();
    fresh.pauseFrom = lastArrived_;
    fresh.offeredSincePause = anyOffer_ && lastOffer_ > lastArrived_;
  }
  Line &line = lines_.back();
  line.bytes.push_back({static_cast<char>(byte), atMicroseconds, activity_.size()});
  if (byte != '\0' && !IsLineEnd(static_cast<char>(byte))) {
    line.text += static_cast<char>(byte);
  }
  activity_.push_back(atMicroseconds);
  anyActivity_ = true;
  lastActivity_ = atMicroseconds;
  anyArrived_ = true;
  lastArrived_ = atMicroseconds;
  if (IsLineEnd(static_cast<char>(byte))) {
    line.ended = true;
    figures_.lines++;
  }
}

void SentLines::Printed(uint8_t byte, uint64_t atMicroseconds)
{
  activity_.push_back(atMicroseconds);
  anyActivity_ = true;
  lastActivity_ = atMicroseconds;
  printed_.push_back({static_cast<char>(byte), atMicroseconds});
  /* Every printed byte passes here: a ring and a compare only at the report's last character,
   * without moving the window nor a library compare (which a fuzzer intercepts). */
  static_assert(sizeof REPORT - 1U == REPORT_SIZE, "the ring holds the report text");
  printedTail_[printedNext_] = static_cast<char>(byte);
  printedAt_[printedNext_] = atMicroseconds;
  printedNext_ = printedNext_ + 1U == REPORT_SIZE ? 0U : printedNext_ + 1U;
  printedFill_ = std::min(printedFill_ + 1U, REPORT_SIZE);
  if (printedFill_ < REPORT_SIZE || static_cast<char>(byte) != REPORT[REPORT_SIZE - 1U]) {
    return;
  }
  const size_t oldest = printedNext_; /* the ring is full: the next slot holds the oldest byte */
  for (size_t k = 0, slot = oldest; k < REPORT_SIZE; k++, slot = slot + 1U == REPORT_SIZE ? 0U : slot + 1U) {
    if (printedTail_[slot] != REPORT[k]) {
      return;
    }
  }
  reports_.push_back(printedAt_[oldest]);
  figures_.reports++;
}

void SentLines::Clear()
{
  Retire(lines_.size());
  offers_.clear();
  reports_.clear();
  activity_.clear();
  lastActivity_ = 0;
  anyActivity_ = false;
  printedNext_ = 0;
  printedFill_ = 0;
  printed_.clear();
  lastArrived_ = 0;
  anyArrived_ = false;
  lastOffer_ = 0;
  anyOffer_ = false;
  figures_ = Figures{};
}

void SentLines::Offered(const std::string &cmd, uint64_t atMicroseconds)
{
  figures_.offered++;
  offers_.push_back({cmd, atMicroseconds});
  anyOffer_ = true;
  lastOffer_ = atMicroseconds;
  if (!lines_.empty() && !lines_.back().ended) {
    lines_.back().offeredSincePause = true;
  }
}

std::string SentLines::Text(const Line &line, size_t from)
{
  std::string text;
  for (size_t i = from; i < line.bytes.size() && !IsLineEnd(line.bytes[i].c); i++) {
    if (line.bytes[i].c != '\0') {
      text += line.bytes[i].c;
    }
  }
  return text;
}

bool SentLines::MustRun(const Line &line) const
{
  const std::string &text = line.text;
  const bool fits =
      line.ended && line.bytes.size() < RECEIVE_BUFFER && !text.empty() && text.size() <= LONGEST_LINE;
  const bool paused =
      line.quietBefore >= POLL_US || (line.inputQuietBefore >= POLL_US && OnlySilenceReports(line));
  return fits && paused && !unseen_(Command(text));
}

/* In the pause before the line the firmware printed loss reports only, the first at the silence
 * after the pause's start (the line quiet both ways until then), and no command was offered since. */
bool SentLines::OnlySilenceReports(const Line &line) const
{
  if (line.offeredSincePause) {
    return false;
  }
  const uint64_t to = line.bytes.front().at;
  auto p = std::upper_bound(printed_.begin(), printed_.end(), line.pauseFrom,
                            [](uint64_t at, const Out &out) { return at < out.at; });
  if (p == printed_.end() || p->at >= to || p->at < line.pauseFrom + PAUSE_US ||
      p->at > line.pauseFrom + SILENCE_REPORT_US) {
    return false;
  }
  std::string text;
  for (; p != printed_.end() && p->at < to; ++p) {
    text += p->c;
  }
  return OnlyReports(text);
}

bool SentLines::NeedsNoReport(const Line &line) const
{
  const std::string &text = line.text;
  return text.empty() || unseen_(Command(text));
}

/* The first report printed at or after `from`, or none. */
const uint64_t *SentLines::FirstReport(uint64_t from) const
{
  const auto it = std::lower_bound(reports_.begin(), reports_.end(), from);
  return it == reports_.end() ? nullptr : &*it;
}

bool SentLines::Matches(const Line &line, const Offer &offer) const
{
  if (offer.at < line.bytes.back().at) {
    return false; /* run before its line end arrived */
  }
  const std::string &whole = line.text;
  if (whole.size() <= LONGEST_LINE && Command(whole) == offer.cmd) {
    return true;
  }
  /* The rest of the line after a pause, once a loss in it was reported. */
  const uint64_t *report = FirstReport(line.bytes.front().at);
  for (size_t k = 1U; report != nullptr && k < line.bytes.size(); k++) {
    if (line.bytes[k].at - line.bytes[k - 1U].at >= PAUSE_US && *report < line.bytes[k].at) {
      const std::string rest = Text(line, k);
      if (rest.size() <= LONGEST_LINE && Command(rest) == offer.cmd) {
        return true;
      }
    }
  }
  return false;
}

bool SentLines::Reported(const Line &line, size_t nextOffer, const std::vector<uint64_t> &runEnd) const
{
  const uint64_t *report = FirstReport(line.bytes.front().at);
  if (report == nullptr) {
    return false;
  }
  const uint64_t deadline = runEnd[line.bytes.back().activity] + REPORT_WITHIN_US;
  return *report <= deadline && (nextOffer >= offers_.size() || *report < offers_[nextOffer].at);
}

std::string SentLines::Check()
{
  /* runEnd[k]: the last activity of the busy stretch activity k belongs to (no gap over the report
   * time limit in it). */
  std::vector<uint64_t> &runEnd = runEnd_;
  runEnd.resize(activity_.size());
  for (size_t k = activity_.size(); k-- > 0U;) {
    const bool joined = k + 1U < activity_.size() && activity_[k + 1U] - activity_[k] <= REPORT_WITHIN_US;
    runEnd[k] = joined ? runEnd[k + 1U] : activity_[k];
  }
  /* The states are how many of the offered commands the lines so far account for. */
  std::vector<char> &states = states_;
  states.assign(offers_.size() + 1U, 0);
  states[0] = 1;
  const size_t ended = !lines_.empty() && !lines_.back().ended ? lines_.size() - 1U : lines_.size();
  for (size_t i = 0; i < ended; i++) {
    const Line &line = lines_[i];
    const bool mustRun = MustRun(line);
    const bool noReport = NeedsNoReport(line);
    std::vector<char> &next = next_;
    next.assign(states.size(), 0);
    bool any = false;
    size_t reached = 0;
    for (size_t j = 0; j < states.size(); j++) {
      if (states[j] == 0) {
        continue;
      }
      reached = j;
      if (!mustRun && (noReport || Reported(line, j, runEnd))) {
        next[j] = 1;
        any = true;
      }
      if (j < offers_.size() && Matches(line, offers_[j])) {
        next[j + 1U] = 1;
        any = true;
      }
    }
    if (!any) {
      return Describe(i, reached, mustRun ? "it had to run" : "it did not run, and no report came in time");
    }
    states.swap(next);
  }
  if (states[offers_.size()] == 0) {
    size_t reached = 0;
    for (size_t j = 0; j < states.size(); j++) {
      reached = states[j] != 0 ? j : reached;
    }
    return Describe(ended, reached, "more was offered than the lines sent");
  }
  for (size_t i = 0; i < ended; i++) {
    figures_.mustRun += MustRun(lines_[i]) ? 1U : 0U;
  }
  /* What is judged goes; an open line stays, with what its judging may need. */
  Retire(ended);
  offers_.clear();
  const uint64_t keepFrom = lines_.empty() ? std::numeric_limits<uint64_t>::max() : lines_[0].bytes[0].at;
  reports_.erase(std::remove_if(reports_.begin(), reports_.end(), [&](uint64_t r) { return r < keepFrom; }),
                 reports_.end());
  const uint64_t pauseKept = lines_.empty() ? lastArrived_ : lines_[0].pauseFrom;
  printed_.erase(printed_.begin(), std::lower_bound(printed_.begin(), printed_.end(), pauseKept,
                                                    [](const Out &out, uint64_t at) { return out.at < at; }));
  const size_t firstKept = lines_.empty() ? activity_.size() : lines_[0].bytes[0].activity;
  activity_.erase(activity_.begin(), activity_.begin() + static_cast<std::ptrdiff_t>(firstKept));
  for (Line &line : lines_) {
    for (Byte &b : line.bytes) {
      b.activity -= firstKept;
    }
  }
  return "";
}

std::string SentLines::Describe(size_t line, size_t offer, const char *why) const
{
  std::string what = "what ran is not what was sent: ";
  if (line < lines_.size()) {
    const Line &l = lines_[line];
    std::string bytes;
    for (const Byte &b : l.bytes) {
      bytes += b.c;
    }
    what += "line " + std::to_string(line + 1U) + " sent " + Show(bytes) + " after " +
            (l.quietBefore == std::numeric_limits<uint64_t>::max()
                 ? std::string("the start")
                 : std::to_string(l.quietBefore) + " us quiet") +
            " (" + why + ")";
  } else {
    what += std::string("all lines accounted for (") + why + ")";
  }
  what += offer < offers_.size() ? "; offered next: " + Show(offers_[offer].cmd) : "; nothing more offered";
  return what;
}

} // namespace sent
