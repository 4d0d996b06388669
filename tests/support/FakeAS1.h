/* Stand-in for the UART driver AS1: one block request per direction, as the real one. A test plays
 * the line: Receive() delivers a byte into the armed reception and raises AS1_OnBlockReceived; a
 * send completes, with AS1_OnBlockSent, at once or after a given number of busy waits (the time
 * the fake hardware needs), and its byte goes onto the wire. */
#ifndef TEST_SUPPORT_FAKE_AS1_H_
#define TEST_SUPPORT_FAKE_AS1_H_

#include <vector>

#include "AS1.h"

namespace fake_as1 {

extern unsigned initCalls;
extern bool initWithNull;  /* every AS1_Init had UserDataPtr NULL */
extern bool foreignRecord; /* a request came with another record than AS1_Init returned */
extern bool sizeNotOne;    /* a request asked for other than one byte */

extern bool rxArmed;
extern unsigned receiveRefusals; /* ERR_BUSY replies to give before arming */
extern unsigned receiveCalls;

extern std::vector<unsigned char> wire;
extern unsigned sendRefusals; /* ERR_BUSY replies to give before accepting */
extern unsigned sendDelay;    /* busy waits from an accepted request to its event; 0: at once */
extern unsigned sendCalls;
extern unsigned sentEvents;
extern bool txPending;
extern std::vector<bool> sentFlagAtRequest; /* FSSH1_SentFlag when each send was accepted */

/* Resets the fake and installs its progress in the busy wait (fake_cpu::State::onBusyWait). */
void Reset();
/* The UART receives byte: TRUE when a reception was armed to take it, else it is lost. */
bool Receive(unsigned char byte);
/* A byte is lost to a line error or an overrun, as the driver reports it: AS1_OnError. */
void LineError();

} /* namespace fake_as1 */

#endif /* TEST_SUPPORT_FAKE_AS1_H_ */
