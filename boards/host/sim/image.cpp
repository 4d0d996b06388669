#include "image.h"

#include <stdint.h>

#include <memory>

/* The linker's bounds of the section, defined when a program holds it. */
extern "C" {
extern unsigned char __start_corvane_image[] __attribute__((weak));
extern unsigned char __stop_corvane_image[] __attribute__((weak));
}

namespace sim {
namespace image {

namespace {

std::unique_ptr<unsigned char[]> saved;

/* The section holds the sanitizers' redzones between the variables: the copy must not be checked,
 * nor become a call of the (checked) memcpy. */
__attribute__((no_sanitize("address", "undefined"))) void Copy(volatile unsigned char *to,
                                                                 const volatile unsigned char *from, size_t bytes)
{
  for (size_t i = 0U; i < bytes; ++i) {
    to[i] = from[i];
  }
}

} // namespace

size_t Bytes()
{
  /* Both 0 without the section (weak symbols). */
  return static_cast<size_t>(reinterpret_cast<uintptr_t>(__stop_corvane_image) -
                             reinterpret_cast<uintptr_t>(__start_corvane_image));
}

void Restore()
{
  const size_t bytes = Bytes();
  if (bytes == 0U) {
    return;
  }
  if (!saved) {
    saved.reset(new unsigned char[bytes]);
    Copy(saved.get(), __start_corvane_image, bytes);
  } else {
    Copy(__start_corvane_image, saved.get(), bytes);
  }
}

} // namespace image
} // namespace sim
