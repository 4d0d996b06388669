/* A memory-mapped register of the chip. Drivers reach registers only through read, write and
 * modify, so that the host tests can put a recording cell of the same size in place of this one
 * (tests/support/chip/Reg.h, found first on their include path). */
#ifndef REG_H_
#define REG_H_

#include <stdint.h>

template <typename T> class Reg {
public:
  T read() const { return value_; }
  void write(T value) { value_ = value; }
  /* Read-modify-write of the fields in mask; the bits outside it are written back as read, so a
   * write-1-to-clear flag must be inside the mask to be left alone. */
  void modify(T mask, T bits) { write(static_cast<T>((read() & static_cast<T>(~mask)) | bits)); }

private:
  volatile T value_;
};

#endif /* REG_H_ */
