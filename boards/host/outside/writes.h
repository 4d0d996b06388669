/* The simulator's own writes are checked: every output a user asked for (standard output, the
 * pseudo-terminal, --trace, --vcd, --record) reports a failed write. The C library's writes are
 * declared again here with warn_unused_result, so that a call that drops the result does not
 * compile (warnings are errors); a message to standard error, which has nowhere to report a failure
 * of its own, goes through Say(). */
#ifndef OUTSIDE_WRITES_H_
#define OUTSIDE_WRITES_H_

#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

extern "C" {
__attribute__((warn_unused_result)) ssize_t write(int fd, const void *data, size_t size);
__attribute__((warn_unused_result)) size_t fwrite(const void *__restrict data, size_t size, size_t count,
                                                  FILE *__restrict file);
__attribute__((warn_unused_result)) int fputs(const char *__restrict text, FILE *__restrict file);
__attribute__((warn_unused_result)) int fputc(int c, FILE *file);
__attribute__((warn_unused_result)) int putc_unlocked(int c, FILE *file);
__attribute__((warn_unused_result)) int fprintf(FILE *__restrict file, const char *__restrict format, ...);
__attribute__((warn_unused_result)) int printf(const char *__restrict format, ...);
__attribute__((warn_unused_result)) int fflush(FILE *file);
__attribute__((warn_unused_result)) int fclose(FILE *file);
}

namespace outside {

/* A message on standard error, "corvane-sim: " and a line. */
__attribute__((format(printf, 1, 2))) inline void Say(const char *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  const int written = (fputs("corvane-sim: ", stderr) < 0) ? -1 : vfprintf(stderr, format, arguments);
  va_end(arguments);
  (void)written; /* a message that cannot be written has nowhere else to go */
}

} // namespace outside

#endif /* OUTSIDE_WRITES_H_ */
