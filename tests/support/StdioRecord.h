/* A stdio record of our own for the shell (FSSH1_StdIOType): input from a queue that the test fills,
 * every output byte recorded with the channel it went to. One instance per process, since the record
 * holds plain function pointers. */
#ifndef TEST_SUPPORT_STDIO_RECORD_H_
#define TEST_SUPPORT_STDIO_RECORD_H_

#include <string>

#include "FSSH1.h"
#include "Transcript.h"

namespace recording {

/* The record to hand to the shell. */
FSSH1_ConstStdIOTypePtr Io();
/* Queues bytes as received characters; a 0 is a received NUL. */
void Feed(const std::string &bytes);
/* Characters received and not read yet. */
size_t Waiting();
/* Discards the received characters not read yet. */
void Drain();
/* Output since the last Clear(), run by run with its channel. */
const Transcript &Output();
/* The same bytes: both channels in the order sent (Out), normal output alone (StdOut), error output
 * alone (StdErr). */
std::string Out();
std::string StdOut();
std::string StdErr();
void Clear();
/* Calls of the record's stdIn since the last Reset(). */
unsigned StdInCalls();
/* Input, output and the count emptied. */
void Reset();

} /* namespace recording */

#endif /* TEST_SUPPORT_STDIO_RECORD_H_ */
