/* The oracle of what ran against what was sent, from the sender's side (tests/harness/sent_lines.cpp):
 * the lines that must run, the loss reports and their timing, the pieces that never may run. */
#include "sent_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint64_t BYTE_US = 260; /* a byte's time at the line rate */
constexpr uint64_t MS = 1000;

/* One thing on the line, gapUs after the one before (after the last byte of a send): bytes sent
 * back to back, a text the firmware printed, or a command the groups were offered. */
struct Event {
  enum Kind { SEND, PRINT, OFFER } kind;
  // Counted from the end of the previous event, which for sent or printed text is one byte time
  // after its last byte began.
  uint64_t gapUs;
  std::string text;
};
Event Send(uint64_t gapUs, const std::string &bytes)
{
  return {Event::SEND, gapUs, bytes};
}
Event Print(uint64_t gapUs, const std::string &text)
{
  return {Event::PRINT, gapUs, text};
}
Event Offer(uint64_t gapUs, const std::string &cmd)
{
  return {Event::OFFER, gapUs, cmd};
}
const std::string REPORT = "*** Failed or unknown command: ";
const std::string REPORT_END = "\r\n*** Type help to get a list of available commands\r\n";

// Handed to the oracle to name commands that may run without being offered: "date 99" passes with
// neither offer nor report, where a plain "a" does not.
bool ClockCommandRefused(const std::string &cmd)
{
  return cmd == "date 99";
}

/* Plays the events to `lines`; "" when the oracle accepts them at the end, else what it said. */
std::string Judge(sent::SentLines &lines, const std::vector<Event> &events)
{
  // Microseconds. Send(0, "a\rb\r") puts its bytes at 1000000, 1000260, 1000520 and 1000780, and
  // an event with gap 0 follows at 1001040.
  uint64_t t = 1000 * MS;
  for (const Event &e : events) {
    t += e.gapUs;
    switch (e.kind) {
    case Event::SEND:
      for (char c : e.text) {
        lines.Arrived(static_cast<uint8_t>(c), t);
        t += BYTE_US;
      }
      break;
    case Event::PRINT:
      for (char c : e.text) {
        lines.Printed(static_cast<uint8_t>(c), t);
        t += BYTE_US;
      }
      break;
    case Event::OFFER:
      // An offer takes no line time, so two offers in a row with gap 0 carry the same time and
      // only their order tells them apart.
      lines.Offered(e.text, t);
      break;
    }
  }
  return lines.Check();
}
// Uses a new oracle for each call, so that no case sees what another left behind.
std::string Judge(const std::vector<Event> &events)
{
  sent::SentLines lines(ClockCommandRefused);
  return Judge(lines, events);
}

struct Case {
  const char *what;
  std::vector<Event> events;
  // Whether the oracle should accept the events, not whether a line ran.
  bool holds;
};

const std::vector<Case> &Cases()
{
  // 39 characters and the line end, 40 bytes or 10.4 ms on the line. The text is longer than the
  // 30 characters that can run, so this line is always lost and needs a report.
  const std::string x40 = std::string(39, 'x') + "\r";
  // One character more than the longest line that runs.
  const std::string c31(31, 'c');
  std::string misspelt = REPORT;
  // REPORT ends in a colon and a space, so the second character from the end is the colon.
  misspelt[misspelt.size() - 2U] = ';';
  // Many cases come in pairs that differ in one gap, text or order. After x40 and "b\r", a report
  // that starts 5 ms later accounts for the loss and one 100 ms later does not, unless printing
  // fills the wait: 400 dashes take 104 ms. The string with a NUL inside is built with its length,
  // 9, because it would otherwise end at the NUL. Being static, the table is built on the first
  // call, and the returned reference stays valid.
  static const std::vector<Case> cases = {
      {"whole lines, in order", {Send(0, "a\rb\r"), Offer(0, "a"), Offer(0, "b")}, true},
      {"one more than sent", {Send(0, "a\r"), Offer(0, "a"), Offer(0, "b")}, false},
      {"out of order", {Send(0, "a\rb\r"), Offer(0, "b"), Offer(0, "a")}, false},
      {"the same line twice", {Send(0, "a\r"), Offer(0, "a"), Offer(0, "a")}, false},
      {"run before its line end arrived", {Offer(0, "a"), Send(0, "a\r")}, false},
      {"a NUL is no character, an empty line is nothing, a silent line runs without its #",
       {Send(0, std::string("a\0b\r\r\n#c\r", 9)), Offer(0, "ab"), Offer(0, "c")},
       true},
      {"a line after a quiet poll period must run", {Send(0, "a\r")}, false},
      {"a line quiet for less need not run, with a report",
       {Send(0, x40), Send(20 * MS, "b\r"), Print(5 * MS, REPORT)},
       true},
      {"an unreported loss", {Send(0, x40), Send(20 * MS, "b\r")}, false},
      {"each line its report after it",
       {Send(0, x40), Print(0, REPORT), Send(20 * MS, "b\r"), Print(5 * MS, REPORT + "x\r\n")},
       true},
      {"only a report before it", {Send(0, x40), Print(0, REPORT + "x\r\n"), Send(20 * MS, "b\r")}, false},
      {"a report after the line quiet too long",
       {Send(0, x40), Send(20 * MS, "b\r"), Print(100 * MS, REPORT)},
       false},
      {"a late report is in time while the firmware prints",
       {Send(0, x40), Send(20 * MS, "b\r"), Print(30 * MS, std::string(400, '-')), Print(0, REPORT)},
       true},
      {"a report after the next command ran covers the line not",
       {Send(0, x40), Send(20 * MS, "b\rc\r"), Offer(1 * MS, "c"), Print(0, REPORT)},
       false},
      {"lines lost together share one report, and the next runs",
       {Send(0, x40 + "b\rc\r"), Print(5 * MS, REPORT), Send(10 * MS, "d\r"), Offer(0, "d")},
       true},
      {"30 characters run", {Send(0, std::string(30, 'c') + "\r"), Offer(0, std::string(30, 'c'))}, true},
      {"31 never", {Send(0, c31 + "\r"), Print(0, REPORT), Offer(0, c31)}, false},
      {"31 need not run, once reported", {Send(0, c31 + "\r"), Print(0, REPORT)}, true},
      {"31 unreported", {Send(0, c31 + "\r")}, false},
      {"a line that runs unseen need not run", {Send(0, "date 99\r")}, true},
      {"a piece of a line never runs", {Send(0, "LEDR duty 12345\r"), Offer(0, "LEDR duty 12")}, false},
      {"the rest of a line after a reported pause may run",
       {Send(0, "LEDB "), Print(60 * MS, REPORT + "\r\n"), Send(400 * MS, "status\r"), Offer(0, "status")},
       true},
      {"or after a pause that came after the report",
       {Send(0, "LEDB "), Print(0, REPORT + "\r\n"), Send(0, "du"), Send(400 * MS, "status\r"),
        Offer(0, "status")},
       true},
      {"not after a report without a pause",
       {Send(0, "LEDB "), Print(0, REPORT + "\r\n"), Send(0, "status\r"), Offer(0, "status")},
       false},
      {"not without the report before the pause",
       {Send(0, "LEDB "), Send(400 * MS, "status\r"), Print(0, REPORT), Offer(0, "status")},
       false},
      {"a line after printing quiet for less than a poll period need not run",
       {Print(0, "CMD> "), Send(30 * MS, "a\r"), Print(0, REPORT)},
       true},
      {"a line of more bytes than the receive buffer, NULs and all, need not run",
       {Send(0, std::string(32, '\0') + "a\r"), Print(0, REPORT)},
       true},
      {"an open line needs nothing yet", {Send(0, "abc")}, true},
      {"a report is found after a start of one that broke off",
       {Send(0, x40), Send(20 * MS, "b\r"), Print(5 * MS, "*** Fail" + REPORT)},
       true},
      {"a text one character off is no report",
       {Send(0, x40), Send(20 * MS, "b\r"), Print(5 * MS, misspelt + "b\r\n")},
       false},
      /* A pause of a poll period in the input, the board printing the report of a silent loss that
       * came at the silence: the shell holds nothing from before, the line must run. */
      {"a line after a pause filled by the silence's report must run",
       {Send(0, x40), Print(15 * MS, REPORT + "x" + REPORT_END), Send(15 * MS, "b\r"), Print(5 * MS, REPORT)},
       false},
      {"and runs",
       {Send(0, x40), Print(15 * MS, REPORT + "x" + REPORT_END), Send(15 * MS, "b\r"), Offer(0, "b")},
       true},
      {"a report later than the silence may be a line's that held more: need not run",
       {Send(0, x40), Print(25 * MS, REPORT + "x" + REPORT_END), Send(5 * MS, "b\r"), Print(5 * MS, REPORT)},
       true},
      {"other output in the pause: need not run",
       {Send(0, x40), Print(15 * MS, "CMD> " + REPORT), Send(30 * MS, "b\r"), Print(5 * MS, REPORT)},
       true},
      {"a command run after the report: need not run",
       {Send(0, "a\r"), Print(15 * MS, REPORT + "x" + REPORT_END), Offer(0, "a"), Send(30 * MS, "b\r"),
        Print(5 * MS, REPORT)},
       true},
  };
  return cases;
}

TEST(SentLines, WhatRanIsWholeLinesSentEveryQuietLineRanAndEveryLossWasReportedInTime)
{
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::string said = Judge(c.events);
    // An empty answer means accepted. On a mismatch the oracle's own words are printed, which are
    // empty when it accepted what it should have refused.
    EXPECT_EQ(said.empty(), c.holds) << said;
  }
}

TEST(SentLines, ClearedItJudgesAsIfJustMade)
{
  /* One oracle for every case in turn, cleared after each whatever it held (an open line, a
   * verdict against, reports), says what a new one says. */
  sent::SentLines reused(ClockCommandRefused);
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.what);
    // Compares the full message, not just the verdict, so leftovers that merely change the wording
    // are caught too.
    EXPECT_EQ(Judge(reused, c.events), Judge(c.events));
    reused.Clear();
  }
  // The loop ends with a Clear, so the totals must be back at zero as well, not only the pending
  // lines.
  EXPECT_EQ(reused.Counts().lines, 0U);
}

// Check is called twice here, with "LEDB " still open at the first call. That call may neither
// complain about the open line nor forget it, since the second expects the joined "LEDB on".
TEST(SentLines, AnOpenLineIsJudgedAtTheCheckAfterItsEnd)
{
  sent::SentLines lines(ClockCommandRefused);
  uint64_t t = 1000 * MS;
  for (char c : std::string("a\rLEDB ")) {
    // The time is advanced before the byte is passed on, so t remains the time of the latest byte
    // and the offer below carries that same time.
    lines.Arrived(static_cast<uint8_t>(c), t += BYTE_US);
  }
  lines.Offered("a", t);
  EXPECT_EQ(lines.Check(), "");
  // The report and its line end are 33 bytes, spread over almost two seconds at 60 ms each, so a
  // slowly printed report must still be recognised.
  for (char c : REPORT + "\r\n") {
    lines.Printed(static_cast<uint8_t>(c), t += 60 * MS);
  }
  // Pauses of 300 ms inside the line, after a report, would permit its rest to run alone; here the
  // whole line runs, which has to be accepted too.
  for (char c : std::string("on\r")) {
    lines.Arrived(static_cast<uint8_t>(c), t += 300 * MS);
  }
  lines.Offered("LEDB on", t);
  EXPECT_EQ(lines.Check(), "") << "the whole line, across the checks";
  // The counts run on across Check: "a" from before the first call is still included, next to
  // "LEDB on".
  EXPECT_EQ(lines.Counts().lines, 2U);
  EXPECT_EQ(lines.Counts().offered, 2U);
  EXPECT_EQ(lines.Counts().reports, 1U);
}

} // namespace
