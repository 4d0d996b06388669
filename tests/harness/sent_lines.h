/* What ran against what was sent, judged from the sender's side: an oracle for runs of the shell
 * (fuzz-shell, fuzz-board, the soak).
 *
 * It is told every byte that reached the board's serial line, every byte the firmware printed and
 * every command the application's groups were offered, each with its time. It knows nothing of the
 * firmware's receive buffer. The lines are the bytes sent between line ends ("\r" or "\n"); a
 * received NUL is no character, and a command is a line without its leading "#". Its rules:
 *   - no command is offered that is not a whole line sent, or the part of a line sent after a pause
 *     inside it (of 10 ms or more: the shell may see it as a silence) once the shell had reported a
 *     loss in the line (the user saw the failure before typing the rest); each line at most once, in
 *     the order sent;
 *   - a line of at most 30 characters in at most 31 bytes with its line end runs when it is sent
 *     after a pause of a poll period (50 ms) in which the shell can have left nothing of what came
 *     before: the line was quiet both ways for the pause (the shell has read everything), or in the
 *     pause the firmware printed nothing but loss reports, the first of them at the silence after
 *     the last byte before the pause (the line quiet both ways until then, 10 ms to
 *     SILENCE_REPORT_US after that byte: the shell reports a silent loss at the tick of its
 *     silence), and no command was offered from the pause on up to the line's end. The report is
 *     the boundary: what follows it after that silence starts fresh, so a line typed while the
 *     board still prints the report of what was lost before the pause is not lost. With other
 *     output in the pause, or a command of an earlier line run after it, the shell may still hold
 *     earlier lines in its 32-byte buffer, and the line need not run;
 *   - every other line sent that does not run ends in a report ("*** Failed or unknown command: "):
 *     one printed after its first byte arrived, before the next command offered, and before the line
 *     has been quiet both ways for REPORT_WITHIN after the line's last byte (the silence that ends a
 *     damaged line, then a poll). Lines lost together may share one report. Empty lines, lines the
 *     groups are never offered although they run (unseen) and the line still open need none.
 *
 * Check(), where the firmware has read and executed everything that arrived and gone quiet, tells
 * whether the run so far kept the rules. */
#ifndef HARNESS_SENT_LINES_H_
#define HARNESS_SENT_LINES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sent {

constexpr uint64_t POLL_US = 50000;           /* the shell's poll period */
constexpr uint64_t REPORT_WITHIN_US = 80000;  /* a silence of two ticks, a poll, and a tick's slack */
constexpr uint64_t SILENCE_REPORT_US = 21000; /* two ticks, a character and slack: a silent loss's report */

class SentLines {
public:
  /* unseen(cmd): true for a command the groups are not offered although it runs. */
  explicit SentLines(bool (*unseen)(const std::string &cmd)) : unseen_(unseen) {}

  /* A byte reached the board's receive side at atMicroseconds. Times never go back. */
  void Arrived(uint8_t byte, uint64_t atMicroseconds);
  /* The firmware printed byte at atMicroseconds. */
  void Printed(uint8_t byte, uint64_t atMicroseconds);
  /* The application's groups were offered cmd (the command without its line end and "#"). */
  void Offered(const std::string &cmd, uint64_t atMicroseconds);
  /* "" when everything since the last Check() kept the rules, else what is wrong. Call where
   * everything that arrived has been read and executed, and the firmware is quiet. */
  std::string Check();
  /* Back to the state just made, keeping the memory taken (one oracle for run after run). */
  void Clear();

  struct Figures {
    uint64_t lines = 0;   /* lines sent and ended */
    uint64_t mustRun = 0; /* of which had to run */
    uint64_t offered = 0; /* commands the groups were offered */
    uint64_t reports = 0; /* failure reports printed */
  };
  const Figures &Counts() const { return figures_; }

private:
  struct Byte {
    char c;
    uint64_t at;
    size_t activity; /* its index in activity_ */
  };
  struct Line {
    std::vector<Byte> bytes; /* the line end included, for a line ended */
    std::string text;        /* its characters: Text(line, 0) */
    bool ended = false;
    uint64_t quietBefore = 0;       /* quiet on the line both ways before its first byte */
    uint64_t inputQuietBefore = 0;  /* since the last byte that arrived before it */
    uint64_t pauseFrom = 0;         /* that byte's time */
    bool offeredSincePause = false; /* a command was offered after that byte, up to this line's end */
  };
  struct Offer {
    std::string cmd;
    uint64_t at;
  };
  Line NewLine();
  void Retire(size_t count); /* the first `count` lines go, their memory kept in spare_ */
  /* The line's characters from byte `from` on, without NULs and its line end. */
  static std::string Text(const Line &line, size_t from);
  bool MustRun(const Line &line) const;
  bool OnlySilenceReports(const Line &line) const;
  bool NeedsNoReport(const Line &line) const;
  const uint64_t *FirstReport(uint64_t from) const;
  bool Matches(const Line &line, const Offer &offer) const;
  bool Reported(const Line &line, size_t nextOffer, const std::vector<uint64_t> &runEnd) const;
  std::string Describe(size_t line, size_t offer, const char *why) const;

  bool (*unseen_)(const std::string &cmd);
  std::vector<Line> lines_; /* since the last Check(); the last one may be open */
  std::vector<Line> spare_; /* lines judged, their memory for new ones */
  std::vector<Offer> offers_;
  std::vector<uint64_t> reports_;  /* when each report began */
  std::vector<uint64_t> activity_; /* every byte's time, both ways, in order */
  uint64_t lastActivity_ = 0;
  bool anyActivity_ = false;
  /* The last bytes printed and their times, a ring as long as the report text, to find it. */
  static constexpr size_t REPORT_SIZE = 31;
  std::array<char, REPORT_SIZE> printedTail_{};
  std::array<uint64_t, REPORT_SIZE> printedAt_{};
  size_t printedNext_ = 0; /* the ring's slot for the next byte */
  size_t printedFill_ = 0; /* bytes in the ring */
  struct Out {
    char c;
    uint64_t at;
  };
  std::vector<Out> printed_; /* every byte printed since the pause before the first line still judged */
  uint64_t lastArrived_ = 0;
  bool anyArrived_ = false;
  uint64_t lastOffer_ = 0;
  bool anyOffer_ = false;
  Figures figures_;
  /* Check()'s working memory, kept from call to call. */
  std::vector<uint64_t> runEnd_;
  std::vector<char> states_, next_;
};

/* A line's command: its text without NULs and without a leading "#". */
std::string Command(const std::string &text);

} // namespace sent

#endif /* HARNESS_SENT_LINES_H_ */
