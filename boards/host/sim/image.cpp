#include "image.h"

#include <stdint.h>

#include <memory>

#include "asan.h"
#ifdef SIM_ASAN
#include <sanitizer/asan_interface.h>
#endif

/* The linker's bounds of the section, defined when a program holds it. */
extern "C" {
extern unsigned char __start_corvane_image[] __attribute__((weak));
extern unsigned char __stop_corvane_image[] __attribute__((weak));
}

namespace sim {
namespace image {

namespace {

std::unique_ptr<unsigned char[]> saved;

unsigned char *Start()
{
  return __start_corvane_image;
}

} // namespace

/* The memory holds the sanitizers' redzones between the variables and frames: the copy must not
 * be checked, nor become a call of the (checked) memcpy. */
#if defined(__clang__)
__attribute__((no_sanitize("address", "undefined"), no_builtin("memcpy")))
#else
__attribute__((no_sanitize("address", "undefined"), optimize("no-tree-loop-distribute-patterns")))
#endif
void CopyUnchecked(void *to, const void *from, size_t bytes)
{
  auto *const t = static_cast<unsigned char *>(to);
  const auto *const f = static_cast<const unsigned char *>(from);
  size_t i = 0U;
  for (; i + sizeof(uint64_t) <= bytes; i += sizeof(uint64_t)) {
    uint64_t word = 0U;
    __builtin_memcpy(&word, f + i, sizeof word);
    __builtin_memcpy(t + i, &word, sizeof word);
  }
  for (; i < bytes; ++i) {
    t[i] = f[i];
  }
}

void Unpoison(void *memory, size_t bytes)
{
#ifdef SIM_ASAN
  ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#else
  (void)memory;
  (void)bytes;
#endif
}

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
    saved = std::make_unique<unsigned char[]>(bytes);
    SaveTo(saved.get());
  } else {
    LoadFrom(saved.get());
  }
}

void SaveTo(unsigned char *to)
{
  CopyUnchecked(to, Start(), Bytes());
}

void LoadFrom(const unsigned char *from)
{
  CopyUnchecked(Start(), from, Bytes());
}

} // namespace image
} // namespace sim
