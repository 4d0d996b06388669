/* The shell engine's tests share this fixture: a command group that records what it is offered and
 * answers as told, and a reset of the fakes, the serial channel and the clock before each test. */
#ifndef TESTS_SHELL_SHELL_FIXTURE_H_
#define TESTS_SHELL_SHELL_FIXTURE_H_

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FSSH1.h"
#include "Fakes.h"
#include "StdioRecord.h"
#include "TmDt1.h"

namespace shell_fixture {

inline const unsigned char *U(const std::string &text)
{
  return reinterpret_cast<const unsigned char *>(text.c_str());
}

/* One offer to the recording group: the command and the handled flag it came with. */
struct GroupCall {
  std::string cmd;
  bool handledOnEntry;
  bool operator==(const GroupCall &other) const
  {
    return cmd == other.cmd && handledOnEntry == other.handledOnEntry;
  }
};

inline void PrintTo(const GroupCall &call, std::ostream *os)
{
  *os << "{\"" << call.cmd << "\", handled " << call.handledOnEntry << "}";
}

/* The recording group's record and its answers. */
struct Group {
  std::vector<GroupCall> calls;
  bool handles = false;
  byte result = ERR_OK;
  std::string text; /* what it prints on stdOut when called */

  /* The commands offered, in order. */
  std::vector<std::string> Commands() const
  {
    std::vector<std::string> cmds;
    for (const GroupCall &call : calls) {
      cmds.push_back(call.cmd);
    }
    return cmds;
  }
};

inline Group group;

inline byte RecordingGroup(const unsigned char *cmd, bool *handled, FSSH1_ConstStdIOTypePtr io)
{
  group.calls.push_back({reinterpret_cast<const char *>(cmd), *handled});
  for (char ch : group.text) {
    io->stdOut(static_cast<byte>(ch));
  }
  if (group.handles) {
    *handled = TRUE;
  }
  return group.result;
}

class ShellTest : public ::testing::Test {
protected:
  void SetUp() override { ResetAll(); }

  static void ResetAll()
  {
    ResetFakes();
    FSSH1_Init(); /* also starts the line reader at the beginning of a line */
    TmDt1_Init();
    group = Group{};
  }

  static byte Dispatch(const std::string &cmd, FSSH1_ParseCommandCallback callback = nullptr)
  {
    return FSSH1_ParseCommand(U(cmd), recording::Io(), callback);
  }
};

} /* namespace shell_fixture */

#endif /* TESTS_SHELL_SHELL_FIXTURE_H_ */
