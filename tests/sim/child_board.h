// Boots the simulated board in a child process: the kernel and the board models start once per
// process, so each scenario gets a fresh one. What the scenario reports lives in memory shared with
// the test.
#ifndef TESTS_SIM_CHILD_BOARD_H_
#define TESTS_SIM_CHILD_BOARD_H_

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <type_traits>

#include "sim/machine.h"

template <typename Report> class ChildBoard {
  static_assert(std::is_trivially_copyable<Report>::value, "the report is plain data");

public:
  ChildBoard()
  {
    void *const memory = mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    report_ = (memory == MAP_FAILED) ? nullptr : new (memory) Report{};
  }
  ~ChildBoard()
  {
    if (report_ != nullptr) {
      munmap(report_, sizeof(Report));
    }
  }
  ChildBoard(const ChildBoard &) = delete;
  ChildBoard &operator=(const ChildBoard &) = delete;

  Report *Shared() { return report_; }

  // In a child: prepare() (the outside of the board), then reset() as the CPU's code until the run
  // finishes. The child's exit status: Finish's status, 3 for a board fault, 128 + n for signal n.
  int Boot(void (*prepare)(), void (*reset)())
  {
    if (report_ == nullptr) {
      return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
      prepare();
      _exit(sim::Run(reset));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

private:
  Report *report_ = nullptr;
};

#endif // TESTS_SIM_CHILD_BOARD_H_
