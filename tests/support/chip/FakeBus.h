/* The fake bus of the host tests: what the fake register cells and instructions report. */
#ifndef FAKEBUS_H_
#define FAKEBUS_H_

#include <stdint.h>

namespace fakebus {

/* A read of the cell holding stored; returns what the read sees (a device model may answer). */
uint32_t Read(const void *cell, unsigned bytes, uint32_t stored);
void Write(const void *cell, unsigned bytes, uint32_t value);
void Instruction(const char *name);

} // namespace fakebus

#endif /* FAKEBUS_H_ */
