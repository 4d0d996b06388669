/* The oracle of what ran against what was sent (tests/harness/sent_lines.cpp), on the receive-overflow cases
 * and its own edges: which lines must run, which may, and which never. */
#include "sent_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint64_t BYTE_US = 260; /* a byte's time at the line rate */

/* Bytes that arrive back to back after gapUs of silence; stored[i] == '-' marks byte i dropped by
 * the full receive buffer (stored is as long as bytes, or empty: all stored). */
struct Burst {
  uint64_t gapUs;
  std::string bytes;
  std::string stored;
};

struct Case {
  const char *what;
  std::vector<Burst> bursts;
  std::vector<std::string> offered;
  bool holds;
};

bool ClockCommandRefused(const std::string &cmd)
{
  return cmd == "date 99";
}

std::string Dropped(size_t kept, size_t lost)
{
  return std::string(kept, '+') + std::string(lost, '-');
}

TEST(SentLines, WhatRanIsTheWholeLinesSentAndEveryOneThatMustRunRan)
{
  const std::string paste = "LEDR duty 10% for a line much too long to fit\r"; /* 46 and the line end */
  const std::string tail = "xx\rqqqqqqqqqqLEDR on\r";
  const std::string five = "LEDR off\rLEDG off\rLEDB off\rLEDR neg\rstatus\r";
  const Case cases[] = {
      {"whole lines, in order", {{0, "a\rb\r", ""}}, {"a", "b"}, true},
      {"one missing", {{0, "a\rb\r", ""}}, {"a"}, false},
      {"one more than sent", {{0, "a\rb\r", ""}}, {"a", "b", "c"}, false},
      {"out of order", {{0, "a\rb\r", ""}}, {"b", "a"}, false},
      {"a NUL is no character; an empty line is nothing",
       {{0, std::string("a\0b\r\r\n", 6), ""}},
       {"ab"},
       true},
      {"a silent line is offered without its #", {{0, "#LEDR on\r", ""}}, {"LEDR on"}, true},
      {"30 characters run", {{0, std::string(30, 'c') + "\r", ""}}, {std::string(30, 'c')}, true},
      {"31 never", {{0, std::string(31, 'c') + "\r", ""}}, {std::string(31, 'c')}, false},
      {"31 are not required", {{0, std::string(31, 'c') + "\r", ""}}, {}, true},
      {"a line that runs unseen is not required", {{0, "date 99\r", ""}}, {}, true},
      {"a line that lost a byte never runs", {{0, "LEDR onx\r", Dropped(7, 1) + "+"}}, {"LEDR on"}, false},
      {"nor is it required", {{0, "LEDR onx\r", Dropped(7, 1) + "+"}}, {}, true},
      /* The receive overflow: the line end of a paste lost, then the next command after a silence. */
      {"paste, then a command: it must run",
       {{0, paste, Dropped(32, paste.size() - 32)}, {100000, "LEDG on\r", ""}},
       {},
       false},
      {"paste, then a command: it runs",
       {{0, paste, Dropped(32, paste.size() - 32)}, {100000, "LEDG on\r", ""}},
       {"LEDG on"},
       true},
      {"paste, then a command in the same stream: merged, never runs",
       {{0, paste, Dropped(32, paste.size() - 32)}, {1000, "LEDG on\r", ""}},
       {"LEDG on"},
       false},
      {"a tail after a loss in the stream never runs",
       {{0, tail, Dropped(5, 8) + "++++++++"}},
       {"xx", "LEDR on"},
       false},
      {"the head before it does", {{0, tail, Dropped(5, 8) + "++++++++"}}, {"xx"}, true},
      {"a cut line and the same command sent again",
       {{0, five, Dropped(32, five.size() - 32)}, {200000, "status\r", ""}},
       {"LEDR off", "LEDG off", "LEDB off", "status"},
       true},
      {"not as the cut line's tail",
       {{0, five, Dropped(32, five.size() - 32)}, {200000, "status\r", ""}},
       {"LEDR off", "LEDG off", "LEDB off", "LEDR status"},
       false},
      /* A silence of 10 to 20 ms after a drop may or may not be seen. */
      {"an unsure silence: the line may run", {{0, "ab", "+-"}, {15000, "cd\r", ""}}, {"cd"}, true},
      {"or not", {{0, "ab", "+-"}, {15000, "cd\r", ""}}, {}, true},
      {"an unsure silence then a sure one: one of the two lines runs",
       {{0, "ab", "+-"}, {15000, "cd", ""}, {50000, "ef\r", ""}},
       {},
       false},
      {"the first", {{0, "ab", "+-"}, {15000, "cd", ""}, {50000, "ef\r", ""}}, {"cdef"}, true},
      {"or the second", {{0, "ab", "+-"}, {15000, "cd", ""}, {50000, "ef\r", ""}}, {"ef"}, true},
      {"a drop after the silence: nothing runs",
       {{0, "ab", "+-"}, {50000, "cdef\r", "+-+++"}},
       {"cef"},
       false},
      {"nor from the last line start", {{0, "ab", "+-"}, {50000, "cdef\r", "+-+++"}}, {"ef"}, false},
      {"a silence without a drop starts nothing", {{0, "ab", ""}, {50000, "cd\r", ""}}, {"abcd"}, true},
      {"nor one after the line start that ended the loss",
       {{0, "ab", "+-"}, {50000, "cd", ""}, {50000, "ef\r", ""}},
       {"ef"},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sent::SentLines oracle(ClockCommandRefused);
    uint64_t now = 0;
    for (const Burst &b : c.bursts) {
      now += b.gapUs;
      for (size_t i = 0; i < b.bytes.size(); i++) {
        oracle.Arrived(static_cast<uint8_t>(b.bytes[i]), b.stored.empty() || b.stored[i] != '-', now);
        now += BYTE_US;
      }
    }
    for (const std::string &cmd : c.offered) {
      oracle.Offered(cmd);
    }
    const std::string problem = oracle.Check();
    EXPECT_EQ(problem.empty(), c.holds) << problem;
  }
}

TEST(SentLines, ACheckStartsAfreshFromWhatItAccountedFor)
{
  sent::SentLines oracle(ClockCommandRefused);
  uint64_t now = 0;
  for (const char ch : std::string("ab\r")) {
    oracle.Arrived(static_cast<uint8_t>(ch), true, now += BYTE_US);
  }
  oracle.Offered("ab");
  EXPECT_EQ(oracle.Check(), "");
  for (const char ch : std::string("cd")) {
    oracle.Arrived(static_cast<uint8_t>(ch), true, now += BYTE_US);
  }
  EXPECT_EQ(oracle.Check(), "") << "a line not ended yet is not required";
  oracle.Arrived('\r', true, now += BYTE_US);
  EXPECT_NE(oracle.Check(), "") << "now it is";
  EXPECT_EQ(oracle.Counts().lines, 2U);
  EXPECT_EQ(oracle.Counts().mustRun, 2U);
}

} // namespace
