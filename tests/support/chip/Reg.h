/* The host tests' register cell: the same size and interface as boards/armv6m/hw/Reg.h, every
 * access reported to the fake bus (FakeBus.h), which logs it and may answer reads. */
#ifndef REG_H_
#define REG_H_

#include <stdint.h>

#include "FakeBus.h"

template <typename T> class Reg {
public:
  T read() const { return static_cast<T>(fakebus::Read(this, sizeof(T), value_)); }
  void write(T value)
  {
    value_ = value;
    fakebus::Write(this, sizeof(T), value);
  }
  void modify(T mask, T bits) { write(static_cast<T>((read() & static_cast<T>(~mask)) | bits)); }

  /* Test side: the stored value, without a bus access. */
  T peek() const { return value_; }
  void poke(T value) { value_ = value; }

private:
  T value_;
};

#endif /* REG_H_ */
