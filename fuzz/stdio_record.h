// A stdio record of our own for the shell (FSSH1_StdIOType): input from a queue that the caller
// fills, every output byte logged with the channel it came through. One instance per process, since
// the record holds plain function pointers.
#ifndef FUZZ_STDIO_RECORD_H_
#define FUZZ_STDIO_RECORD_H_

#include <deque>
#include <string>

#include "FSSH1.h"

namespace recording {

// The record to hand to the shell.
FSSH1_ConstStdIOTypePtr Io();
// Queues bytes as received characters.
void Feed(const std::string &bytes);
// Characters received and not read yet.
size_t Waiting();
// Output since the last Clear(): both channels in the order sent (Out), normal output alone
// (StdOut), error output alone (StdErr).
const std::string &Out();
const std::string &StdOut();
const std::string &StdErr();
void Clear();
// Discards the received characters not read yet.
void Drain();

} // namespace recording

#endif // FUZZ_STDIO_RECORD_H_
