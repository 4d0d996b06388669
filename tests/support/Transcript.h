/* What a user sees, channel by channel: a transcript of output bytes, each run marked with the
 * channel it went to. Expected texts are written as Out("...") + Err("...") + ... */
#ifndef TEST_SUPPORT_TRANSCRIPT_H_
#define TEST_SUPPORT_TRANSCRIPT_H_

#include <ostream>
#include <string>
#include <utility>
#include <vector>

enum class Channel { Out, Err };

class Transcript {
public:
  /* Appends one byte; a byte on the same channel as the last one extends its run. */
  void Add(Channel channel, char ch);
  Transcript &operator+=(const Transcript &other);
  bool operator==(const Transcript &other) const { return runs_ == other.runs_; }
  bool operator!=(const Transcript &other) const { return !(*this == other); }
  bool Empty() const { return runs_.empty(); }
  /* Every byte, whatever its channel. */
  std::string Bytes() const;
  /* The bytes of one channel. */
  std::string Bytes(Channel channel) const;
  /* Readable form for failure messages: each run as <out>"..." or <err>"..." with escapes. */
  std::string Render() const;

private:
  std::vector<std::pair<Channel, std::string>> runs_;
};

Transcript Out(const std::string &text);
Transcript Err(const std::string &text);
Transcript operator+(Transcript a, const Transcript &b);
void PrintTo(const Transcript &t, std::ostream *os);

#endif /* TEST_SUPPORT_TRANSCRIPT_H_ */
