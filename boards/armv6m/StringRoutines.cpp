/* The C library's string and memory routines that the firmware calls (strcmp, strncmp, strlen, and
 * the kernel's memset and strncpy), written for size. The tool chain's versions work a word at a
 * time for long strings and take 590 bytes of flash; the firmware's strings are command words and
 * task names of a few characters, for which a byte loop is as quick, in about 110 bytes. The
 * ARMv6-M images link these in place of the library's; the host keeps its own C library. */
#include <stddef.h>

/* Each loop below is what the compiler would otherwise turn back into a call of the routine itself. */
#define STRING_ROUTINE extern "C" __attribute__((optimize("no-tree-loop-distribute-patterns")))

STRING_ROUTINE void *memset(void *dst, int value, size_t count)
{
  auto *p = static_cast<unsigned char *>(dst);
  while (count-- != 0U) {
    *p++ = static_cast<unsigned char>(value);
  }
  return dst;
}

STRING_ROUTINE size_t strlen(const char *s)
{
  const char *end = s;
  while (*end != '\0') {
    ++end;
  }
  return static_cast<size_t>(end - s);
}

/* Characters compare as unsigned char, as the C library's do. */
STRING_ROUTINE int strncmp(const char *a, const char *b, size_t count)
{
  for (; count != 0U; --count, ++a, ++b) {
    const auto ca = static_cast<unsigned char>(*a);
    const auto cb = static_cast<unsigned char>(*b);
    if (ca != cb || ca == 0U) {
      return ca - cb;
    }
  }
  return 0;
}

STRING_ROUTINE int strcmp(const char *a, const char *b)
{
  return strncmp(a, b, static_cast<size_t>(-1));
}

/* Copies up to count characters and pads the rest of the count with NULs; a source of count
 * characters or more leaves the copy unterminated. */
STRING_ROUTINE char *strncpy(char *dst, const char *src, size_t count)
{
  char *p = dst;
  for (; count != 0U && *src != '\0'; --count) {
    *p++ = *src++;
  }
  for (; count != 0U; --count) {
    *p++ = '\0';
  }
  return dst;
}
