/* A stdio record for tests: input from a queue of bytes, output recorded with its channel. */
#ifndef SHELL_TEST_RECORDING_STDIO_H_
#define SHELL_TEST_RECORDING_STDIO_H_

#include <deque>
#include <string>

#include "FSSH1.h"
#include "Transcript.h"

namespace rec {

extern std::deque<unsigned char> input; /* bytes waiting; a 0 is a received NUL */
extern Transcript output;
extern unsigned stdInCalls;
extern const FSSH1_StdIOType io;

void Reset();
/* Makes text wait, byte by byte (its NUL not included). */
void Receive(const std::string &text);

} /* namespace rec */

#endif /* SHELL_TEST_RECORDING_STDIO_H_ */
