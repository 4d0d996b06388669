/* What ran against what was sent: an oracle for runs of the whole board (fuzz-board, the soak).
 *
 * It is told every byte that reached the firmware's receive event, in order, with whether the
 * receive ring buffer stored it and when it arrived, and every command the application's groups
 * were offered. From the bytes alone it knows the lines that may run, by the rules of the receive
 * path: a line runs only if it was received whole (no byte of it dropped, its line end stored),
 * at most 30 characters (a received NUL is no character), and it starts after a line end stored
 * or at a line start after a loss: the first byte after a silence of more than one tick following
 * a drop. A silence of more than 20 ms is always seen, one under 10 ms never; in between it may or
 * may not be. Of what arrives between two line ends stored, at most one line can run:
 *   - nothing was dropped: that line, which must run;
 *   - something was dropped: only a line that starts after the last drop, at a silence; if one of
 *     the silences after the last drop is of more than 20 ms, one of those lines must run.
 * A line that runs but that no group is offered (a clock command the built-in group refuses) is
 * not seen, and so not required.
 *
 * Check(), where the firmware has read and executed everything that arrived, tells whether the
 * commands offered are exactly the lines that ran: none that was not received whole, none out of
 * order, none missing that must run. */
#ifndef HARNESS_SENT_LINES_H_
#define HARNESS_SENT_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sent {

class SentLines {
public:
  /* unseen(cmd): true for a command the groups are not offered although it runs. */
  explicit SentLines(bool (*unseen)(const std::string &cmd)) : unseen_(unseen) {}

  /* A byte reached the receive event at atMicroseconds; stored is false when the full receive
   * buffer dropped it. */
  void Arrived(uint8_t byte, bool stored, uint64_t atMicroseconds);
  /* The application's groups were offered cmd (the command without its line end and "#"). */
  void Offered(const std::string &cmd);
  /* "" when what was offered since the last Check() is what the lines completed since then allow,
   * else what is wrong. Call where everything that arrived has been read and executed. */
  std::string Check();

  struct Figures {
    uint64_t lines = 0;   /* line ends stored, so lines completed */
    uint64_t mustRun = 0; /* of which one line had to run */
    uint64_t damaged = 0; /* of which something was dropped */
    uint64_t offered = 0; /* commands the groups were offered */
  };
  const Figures &Counts() const { return figures_; }

private:
  /* What may run of one stretch between two line ends stored: one of `texts`, or (if allowed)
   * nothing seen. */
  struct Expectation {
    std::vector<std::string> texts;
    bool mayBeNothing;
  };
  struct Start {
    size_t at;    /* position in text_ where the line would start */
    bool certain; /* after a silence of more than 20 ms */
  };
  void EndStretch();
  std::string Describe(size_t failedAt, const std::vector<size_t> &lastStates) const;

  bool (*unseen_)(const std::string &cmd);
  std::string text_;          /* characters stored since the last line end stored */
  bool dropped_ = false;      /* a byte dropped since then */
  bool lossOpen_ = false;     /* a drop not yet ended by a line start for certain */
  std::vector<Start> starts_; /* line starts possible after the last drop */
  uint64_t lastAt_ = 0;
  bool anyArrived_ = false;
  std::vector<Expectation> expected_;
  std::vector<std::string> offered_;
  Figures figures_;
};

} // namespace sent

#endif /* HARNESS_SENT_LINES_H_ */
