/*
 * Serves the shell's character callbacks from process-wide buffers: Feed fills the queue that In
 * empties, and each output byte is appended twice, to the joint log and to its channel's own.
 */
#include "stdio_record.h"

namespace recording {
namespace {

std::deque<unsigned char> input;
std::string all;
std::string out;
std::string err;

void In(byte *c)
{
  // front() on an empty deque is undefined, so an empty queue reads as NUL.
  if (input.empty()) {
    *c = '\0';
    return;
  }
  *c = input.front();
  input.pop_front();
}
void StdOutChar(byte c)
{
  all += static_cast<char>(c);
  out += static_cast<char>(c);
}
void StdErrChar(byte c)
{
  all += static_cast<char>(c);
  err += static_cast<char>(c);
}
bool KeyPressed(void) { return !input.empty(); }

const FSSH1_StdIOType record = {In, StdOutChar, StdErrChar, KeyPressed};

} // namespace

FSSH1_ConstStdIOTypePtr Io() { return &record; }
void Feed(const std::string &bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
size_t Waiting() { return input.size(); }
// A live reference: later output or Clear() changes what the caller sees.
const std::string &Out() { return all; }
const std::string &StdOut() { return out; }
const std::string &StdErr() { return err; }
void Clear()
{
  all.clear();
  out.clear();
  err.clear();
}
void Drain() { input.clear(); }

} // namespace recording
