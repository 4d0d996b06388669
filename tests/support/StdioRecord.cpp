/*
 * Plays the shell's terminal: stdIn takes bytes from a queue, and both output functions append to
 * one transcript, which keeps the order across channels. All of it is shared by the whole process,
 * so input and output last from one test to the next unless Reset() is called.
 */
#include "StdioRecord.h"

#include <deque>

namespace recording {

namespace {

std::deque<unsigned char> input;
Transcript output;
unsigned stdInCalls;

void In(byte *c)
{
  stdInCalls++;
  // An empty queue reads as NUL, just like a 0 that was fed; KeyPressed() tells the two apart. The
  // call is counted either way.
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

const FSSH1_StdIOType record = {In, OutFn, ErrFn, KeyPressed};

} /* namespace */

FSSH1_ConstStdIOTypePtr Io()
{
  return &record;
}

void Feed(const std::string &bytes)
{
  input.insert(input.end(), bytes.begin(), bytes.end());
}

size_t Waiting()
{
  return input.size();
}

void Drain()
{
  input.clear();
}

const Transcript &Output()
{
  return output;
}

std::string Out()
{
  return output.Bytes();
}

std::string StdOut()
{
  return output.Bytes(Channel::Out);
}

std::string StdErr()
{
  return output.Bytes(Channel::Err);
}

void Clear()
{
  // Leaves the queued input and the stdIn count alone.
  output = Transcript();
}

unsigned StdInCalls()
{
  return stdInCalls;
}

void Reset()
{
  Drain();
  Clear();
  stdInCalls = 0U;
}

} /* namespace recording */
