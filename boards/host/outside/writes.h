/* The simulator's own writes are checked: every output a user asked for (standard output, the
 * pseudo-terminal, --trace, --vcd, --record) reports a failed write. The C library's writes are
 * declared again here with warn_unused_result, so that a call that drops the result does not
 * compile (warnings are errors; putc_unlocked, an inline function, is left out: check it by hand);
 * a message to standard error, which has nowhere to report a failure of its own, goes through Say(). */
#ifndef OUTSIDE_WRITES_H_
#define OUTSIDE_WRITES_H_

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

extern "C" {
// NOLINTBEGIN(readability-redundant-declaration): declared again for the attribute
__attribute__((warn_unused_result)) ssize_t write(int, const void *, size_t);
__attribute__((warn_unused_result)) size_t fwrite(const void *__restrict, size_t, size_t, FILE *__restrict);
__attribute__((warn_unused_result)) int fputs(const char *__restrict, FILE *__restrict);
__attribute__((warn_unused_result)) int fputc(int, FILE *);
#if !defined(__USE_FORTIFY_LEVEL) || (__USE_FORTIFY_LEVEL == 0) /* else they are inline wrappers */
__attribute__((warn_unused_result)) int fprintf(FILE *__restrict, const char *__restrict, ...);
__attribute__((warn_unused_result)) int printf(const char *__restrict, ...);
#endif
__attribute__((warn_unused_result)) int fflush(FILE *);
__attribute__((warn_unused_result)) int fclose(FILE *);
// NOLINTEND(readability-redundant-declaration)
}

namespace outside {

/* Writes all `size` bytes of `data` to a blocking descriptor; false on an error (errno says). */
[[nodiscard]] inline bool WriteAll(int fd, const char *data, size_t size)
{
  while (size > 0U) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if ((n >= 0) || (errno != EINTR)) {
      return false;
    }
  }
  return true;
}

[[nodiscard]] inline bool WriteAll(int fd, const std::string &bytes)
{
  return WriteAll(fd, bytes.data(), bytes.size());
}

/* A message line on standard error, after "corvane-sim: ". */
inline void Say(const std::string &message)
{
  const std::string line = "corvane-sim: " + message + "\n";
  const size_t written = fwrite(line.data(), 1U, line.size(), stderr);
  (void)written; /* a message that cannot be written has nowhere else to go */
}

} // namespace outside

#endif /* OUTSIDE_WRITES_H_ */
