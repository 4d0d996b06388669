/*
 * Backs the shell's stdio callbacks with a queue for input and one transcript for both output
 * channels, so their relative order is kept.
 */
#include "RecordingStdio.h"

namespace rec {

std::deque<unsigned char> input;
Transcript output;
unsigned stdInCalls;

namespace {

void In(byte *c)
{
  stdInCalls++;
  // An empty queue yields NUL without blocking; the call still counts in stdInCalls.
  if (input.empty()) {
    *c = '\0';
    return;
  }
  *c = input.front();
  input.pop_front();
}

void OutFn(byte c)
{
  output.Add(Channel::Out, static_cast<char>(c));
}

void ErrFn(byte c)
{
  output.Add(Channel::Err, static_cast<char>(c));
}

bool KeyPressed()
{
  return !input.empty();
}

} /* namespace */

const FSSH1_StdIOType io = {In, OutFn, ErrFn, KeyPressed};

void Reset()
{
  input.clear();
  output = Transcript();
  stdInCalls = 0U;
}

void Receive(const std::string &text)
{
  input.insert(input.end(), text.begin(), text.end());
}

} /* namespace rec */
