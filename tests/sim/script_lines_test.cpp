/* Scripts on the native board with the real firmware: a send waits until the firmware has read
 * what came before, so no byte of a script is dropped and every line it sends runs, also lines sent
 * together, behind an empty line, and at the script's end. The firmware's own events (each byte
 * handed to its receive event, stored or dropped; each command offered to its groups) come from
 * the board's probe. */
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outside/player.h"
#include "outside/script.h"
#include "pe_main.h"
#include "sim/board.h"

namespace {

void PowerUp()
{
  (void)PE_main();
}

sim::Board &board = sim::NativeBoard(PowerUp);

struct Heard final : sim::Listener {
  std::vector<std::string> offered;
  unsigned handedOver = 0U;
  unsigned dropped = 0U;
  void PoweredUp() override { *this = Heard(); }
  void HandedOver(uint8_t, bool stored, sim::Cycles) override
  {
    ++handedOver;
    dropped += stored ? 0U : 1U;
  }
  void Offered(const char *cmd, sim::Cycles) override { offered.emplace_back(cmd); }
};

/* The command lines the groups are offered: the start-up's help, then the lines a script's sends
 * make, in order: its texts cut at each CR or LF, empty pieces left out (the shell offers no empty
 * line to the groups). */
std::vector<std::string> LinesOf(const std::vector<outside::Step> &steps)
{
  std::vector<std::string> lines{"help"};
  std::string line;
  for (const outside::Step &step : steps) {
    for (const char c : step.bytes) {
      if ((c == '\r') || (c == '\n')) {
        if (!line.empty()) {
          lines.push_back(line);
        }
        line.clear();
      } else {
        line += c;
      }
    }
  }
  return lines;
}

struct Case {
  const char *script;
  uint16_t blueCompare; /* LEDB's compare value at the end: each script's last LED command is LEDB's */
};

constexpr uint16_t ON = 47999U; /* the compare value of ratio 0xFFFF */
constexpr uint16_t OFF = 0U;

/* The two sends first (a line that fails, then one sent while its answer may still be on
 * its way); then several lines per send, most behind an empty line, and sends of the last line. */
const Case CASES[] = {
    {"send \\r\\nxxxxxxxxxxxxxxxxxxxxxxxxxxx\\r\nsend LEDX on\\r\nsend LEDB on\\r\n", ON},
    {"send \\r\\rLEDB on\\r\n", ON},
    {"send LEDR on\\r\\n\\r\\nLEDG on\\r\\n\nsend LEDB on\\r\n", ON},
    {"send \\rLEDR on\\rLEDG on\\rLEDB on\\r\n", ON},
    {"send \\r\\nLEDR duty 50%\\r\\nLEDB on\\r\\n\nsend \\rLEDB off\\r\n", OFF},
    {"send \\r\\r\\rLEDG neg\\rLEDX\\rLEDB neg\\r\n", ON},
    {"send \\rLEDR off\\rLEDG off\\r\nsend \\rLEDB on\\rLEDB off\\r\n", OFF},
    {"send \\nLEDB duty 0x8000\\rLEDB on\\r\nsend \\r\\nLEDY neg\\r\\nLEDB off\\r\\n\n", OFF},
    {"send \\r\\nLEDG duty 10\\r\\nLEDR neg\\r\nsend \\rLEDB on\\r\\n\n", ON},
    {"send \\rxx\\ryy\\rzz\\rLEDB on\\r\nsend \\rLEDB neg\\r\nsend \\rLEDB neg\\r\n", ON},
    {"send \\r\\nLEDR on\\r\\nLEDR off\\r\\nLEDB on\\r\nsend \\r\\r\n", ON},
};

TEST(ScriptLines, EveryLineSentRunsAndNoByteIsDropped)
{
  for (const Case &c : CASES) {
    std::vector<outside::Step> steps;
    outside::ScriptError error;
    ASSERT_TRUE(outside::ParseScript(c.script, steps, error)) << c.script << ": " << error.message;
    for (const outside::Step &step : steps) {
      ASSERT_LE(step.bytes.size(), 32U) << "a send of at most 32 bytes: " << c.script;
    }
    Heard heard;
    board.AddListener(&heard);
    outside::PlayScript(board, steps);
    EXPECT_EQ(board.Run(), 0) << c.script;
    board.RemoveListener(&heard);
    size_t sent = 0U;
    for (const outside::Step &step : steps) {
      sent += step.bytes.size();
    }
    EXPECT_EQ(heard.handedOver, sent) << c.script << ": every byte reached the firmware's receive event";
    EXPECT_EQ(heard.dropped, 0U) << c.script;
    EXPECT_EQ(heard.offered, LinesOf(steps)) << c.script << ": every line ran, in order";
    EXPECT_EQ(board.Pwm(2U).compare, c.blueCompare) << c.script << ": the last line ran before the end";
  }
}

} // namespace
