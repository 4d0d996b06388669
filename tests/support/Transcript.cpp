/*
 * Builds, joins and prints transcripts of output bytes. Every byte enters through Add(), which
 * keeps neighbouring runs on different channels; comparison relies on this, since it compares run
 * by run. Equal output therefore compares equal however it was pieced together.
 */
#include "Transcript.h"

#include <cstdio>

void Transcript::Add(Channel channel, char ch)
{
  if (runs_.empty() || runs_.back().first != channel) {
    runs_.emplace_back(channel, std::string());
  }
  runs_.back().second += ch;
}

Transcript &Transcript::operator+=(const Transcript &other)
{
  // Goes through Add() rather than copying runs, so that runs merge at the seam: Out("a") +
  // Out("b") holds the single run "ab" and equals Out("ab").
  for (const auto &run : other.runs_) {
    for (char ch : run.second) {
      Add(run.first, ch);
    }
  }
  return *this;
}

std::string Transcript::Bytes() const
{
  std::string all;
  for (const auto &run : runs_) {
    all += run.second;
  }
  return all;
}

// Drops the order between channels: Out("a") + Err("x") + Out("b") gives "ab" for Channel::Out.
std::string Transcript::Bytes(Channel channel) const
{
  std::string some;
  for (const auto &run : runs_) {
    if (run.first == channel) {
      some += run.second;
    }
  }
  return some;
}

std::string Transcript::Render() const
{
  std::string text;
  for (const auto &run : runs_) {
    text += run.first == Channel::Out ? "<out>\"" : "<err>\"";
    // Unsigned, so that bytes from 0x80 up reach the hex branch as positive values.
    for (unsigned char ch : run.second) {
      if (ch == '\r') {
        text += "\\r";
      } else if (ch == '\n') {
        // Shows the escape, then closes the quote and opens a new one on the next line, so the
        // output reads line by line.
        text += "\\n\"\n      \"";
      } else if (ch == '\t') {
        text += "\\t";
      } else if (ch == '"' || ch == '\\') {
        text += '\\';
        text += static_cast<char>(ch);
      } else if (ch < 0x20 || ch >= 0x7F) {
        char hex[8];
        // Two digits at least: byte 27 becomes \x1B, four characters and a NUL.
        std::snprintf(hex, sizeof hex, "\\x%02X", ch);
        text += hex;
      } else {
        text += static_cast<char>(ch);
      }
    }
    text += "\"\n";
  }
  return text.empty() ? "(nothing)" : text;
}

Transcript Out(const std::string &text)
{
  Transcript t;
  for (char ch : text) {
    t.Add(Channel::Out, ch);
  }
  return t;
}

Transcript Err(const std::string &text)
{
  Transcript t;
  for (char ch : text) {
    t.Add(Channel::Err, ch);
  }
  return t;
}

// The left operand is taken by value, so appending to it leaves the caller's transcript unchanged.
Transcript operator+(Transcript a, const Transcript &b)
{
  a += b;
  return a;
}

void PrintTo(const Transcript &t, std::ostream *os)
{
  *os << "\n" << t.Render();
}
