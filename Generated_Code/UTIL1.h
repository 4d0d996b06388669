/* Text utilities: size-bounded string building, number-to-text conversion, and scanning of numbers,
 * dates and times. Stateless; callable from any task.
 *
 * Bounded buffer: dst with dstSize bytes, the terminating NUL included. An operation writes at most
 * dstSize - 1 characters, never at index dstSize or beyond, and always terminates the text; what
 * does not fit is cut silently. A dstSize of 0 writes nothing.
 *
 * Scanning cursor: the scanners take the address of the caller's text pointer, skip leading blanks
 * (0x20 only) and move the pointer past what they read only on success. */
#ifndef UTIL1_H_
#define UTIL1_H_

#include <string.h>

#include "PE_Error.h"
#include "PE_Types.h"

/* Aliases of the standard library, taking text of either character type. */
#define UTIL1_strcmp(str1, str2)                                                                             \
  strcmp(reinterpret_cast<const char *>(str1), reinterpret_cast<const char *>(str2))
#define UTIL1_strncmp(str1, str2, size)                                                                      \
  strncmp(reinterpret_cast<const char *>(str1), reinterpret_cast<const char *>(str2), (size))
#define UTIL1_strlen(str) strlen(reinterpret_cast<const char *>(str))

/* Replaces the text in dst with as much of src as fits. */
void UTIL1_strcpy(uint8_t *dst, size_t dstSize, const unsigned char *src);
/* Appends as much of src as fits. */
void UTIL1_strcat(uint8_t *dst, size_t dstSize, const unsigned char *src);
/* Appends ch if it fits. */
void UTIL1_chcat(uint8_t *dst, size_t dstSize, uint8_t ch);

/* Plain-text overloads for literals. */
static inline void UTIL1_strcpy(uint8_t *dst, size_t dstSize, const char *src)
{
  UTIL1_strcpy(dst, dstSize, reinterpret_cast<const unsigned char *>(src));
}
static inline void UTIL1_strcat(uint8_t *dst, size_t dstSize, const char *src)
{
  UTIL1_strcat(dst, dstSize, reinterpret_cast<const unsigned char *>(src));
}

/* val / 10, exact for every 32-bit val, by shifts and adds: the Cortex-M0+ has no divide instruction,
 * and the C library's division routine would be the image's largest function. */
uint32_t UTIL1_Div10(uint32_t val);

/* Replace the text in dst with the decimal text of val ("-" in front of a negative number). A number
 * that does not fit keeps its least significant digits; the sign is dropped first. */
void UTIL1_Num16uToStr(uint8_t *dst, size_t dstSize, uint16_t val);
void UTIL1_Num16sToStr(uint8_t *dst, size_t dstSize, int16_t val);
void UTIL1_Num32uToStr(uint8_t *dst, size_t dstSize, uint32_t val);

/* Append the decimal text of val; what does not fit is cut from its tail. */
void UTIL1_strcatNum16u(uint8_t *dst, size_t dstSize, uint16_t val);
void UTIL1_strcatNum32u(uint8_t *dst, size_t dstSize, uint32_t val);

/* Convert val into dst, then widen the text on the left with fill to nofFill characters. A width
 * beyond dstSize - 1 is cut to dstSize - 1. */
void UTIL1_Num16uToStrFormatted(uint8_t *dst, size_t dstSize, uint16_t val, char fill, uint8_t nofFill);
void UTIL1_Num16sToStrFormatted(uint8_t *dst, size_t dstSize, int16_t val, char fill, uint8_t nofFill);

/* Append the decimal text of val right-aligned in a field of nofFill characters filled on the left
 * with fill (in front of the sign too). The field never cuts a number. The number is converted with
 * dstSize as the bound (a small buffer keeps its least significant digits) and widened in a
 * conversion buffer of 6 [7] bytes, so a width above 5 [6] is taken as 5 [6]. */
void UTIL1_strcatNum16uFormatted(uint8_t *dst, size_t dstSize, uint16_t val, char fill, uint8_t nofFill);
void UTIL1_strcatNum16sFormatted(uint8_t *dst, size_t dstSize, int16_t val, char fill, uint8_t nofFill);

/* Appends num as exactly four upper-case hexadecimal digits, no prefix. */
void UTIL1_strcatNum16Hex(uint8_t *dst, size_t dstSize, uint16_t num);

/* Decimal number: ERR_OK (no digit at all is the value 0), or ERR_OVERFLOW for more than 5 [3]
 * digits or a value above 65535 [255], the cursor then unchanged and *val holding the low 16 [8]
 * bits of the digits read (at most six [four]). */
[[nodiscard]] uint8_t UTIL1_ScanDecimal16uNumber(const unsigned char **str, uint16_t *val);
[[nodiscard]] uint8_t UTIL1_ScanDecimal8uNumber(const unsigned char **str, uint8_t *val);
/* "0x" and up to four hexadecimal digits: ERR_OK, ERR_OVERFLOW for a fifth digit, ERR_FAILED
 * without the "0x" prefix. */
[[nodiscard]] uint8_t UTIL1_ScanHex16uNumber(const unsigned char **str, uint16_t *val);
/* Date "dd.mm.yyyy" ("-" also separates; years 1 to 99 mean 2000 plus that): ERR_OK or ERR_FAILED,
 * the fields then 0. Day 1 to 31 (not checked against the month), month 1 to 12, year 1 to 3000;
 * a field is never wrapped into range (day 257 fails). On success the cursor is right after the
 * year's digits. */
[[nodiscard]] uint8_t UTIL1_ScanDate(const unsigned char **str, uint8_t *day, uint8_t *month, uint16_t *year);
/* Time "hh:mm:ss[,z]": ERR_OK or ERR_FAILED. Hour up to 24, minute and second up to 60 (the clock
 * refuses 24 and 60); one fraction digit counts tenths, two count hundredths, a third is left in
 * front of the cursor. All four outputs start at 0; after a failure they are not to be used. */
[[nodiscard]] uint8_t UTIL1_ScanTime(const unsigned char **str, uint8_t *hour, uint8_t *minute,
                                     uint8_t *second, uint8_t *hSecond);

#endif /* UTIL1_H_ */
