/* Text utilities: bounded string building, decimal and hexadecimal conversion, and the scanners of
 * numbers, dates and times. No state; nothing beyond the caller's buffers and a few stack bytes. */
#include "UTIL1.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace {

/* Conversion buffers of the appending operations, each sized for the widest value and its NUL. */
constexpr size_t NUM16U_BUF_SIZE = sizeof("65535");
constexpr size_t NUM16S_BUF_SIZE = sizeof("-32768");
constexpr size_t NUM32U_BUF_SIZE = sizeof("4294967295");
constexpr size_t HEX16_BUF_SIZE = sizeof("FFFF");

constexpr size_t Min(size_t a, size_t b)
{
  return a < b ? a : b;
}

/* value / 10 without a division, which the Cortex-M0 does in a library routine of some forty
 * instructions. A 16-bit value: the product with 2^19 / 10 rounded up, exact below 81920 (the
 * product fits 32 bits). A wider one: an estimate of value * 0.8 / 8 from shifts and adds, short by
 * at most one, which the remainder's check corrects; exact for every 32-bit value. */
constexpr uint32_t DivideBy10(uint32_t value)
{
  if (value <= 0xFFFFU) {
    return (value * 52429U) >> 19U;
  }
  uint32_t q = (value >> 1U) + (value >> 2U);
  q += q >> 4U;
  q += q >> 8U;
  q += q >> 16U;
  q >>= 3U;
  return (value - q * 10U > 9U) ? q + 1U : q;
}
constexpr bool DivideBy10IsExactFor16Bits()
{
  for (uint32_t v = 0U; v <= 0xFFFFU; ++v) {
    if (DivideBy10(v) != v / 10U) {
      return false;
    }
  }
  return true;
}
static_assert(DivideBy10IsExactFor16Bits(), "the product form holds for every 16-bit value");
static_assert(DivideBy10(65536U) == 6553U && DivideBy10(65539U) == 6553U && DivideBy10(65540U) == 6554U,
              "tenths just past 16 bits");
static_assert(DivideBy10(4294967295U) == 429496729U && DivideBy10(4294967290U) == 429496729U &&
                  DivideBy10(4294967289U) == 429496728U,
              "tenths at the top of the range");

/* Writes the decimal text of a magnitude, "-" in front when negative, within dstSize - 1
 * characters: what does not fit is the most significant part, and the sign goes first. The digits
 * are formed from the least significant one at the end of a scratch array, so no reversal follows.
 * dstSize is at least 1. */
void MagnitudeToStr(uint8_t *dst, size_t dstSize, uint32_t magnitude, bool negative)
{
  uint8_t digits[NUM32U_BUF_SIZE - 1U];
  uint8_t *first = digits + sizeof digits;
  do {
    const uint32_t tenth = DivideBy10(magnitude);
    *--first = static_cast<uint8_t>('0' + (magnitude - tenth * 10U));
    magnitude = tenth;
  } while (magnitude != 0U);
  size_t len = static_cast<size_t>(digits + sizeof digits - first);
  const size_t room = dstSize - 1U;
  if (len > room) {
    first += len - room;
    len = room;
  }
  if (negative && len < room) {
    *dst++ = '-';
  }
  while (len-- > 0U) {
    *dst++ = *first++;
  }
  *dst = '\0';
}

/* The magnitude of a signed 16-bit value, formed in 32 bits so that -32768 keeps all its digits. */
uint32_t Magnitude16s(int16_t val)
{
  const int32_t wide = val;
  return static_cast<uint32_t>(wide < 0 ? -wide : wide);
}

/* Widens the text at dst in place to nofFill characters: the text and its NUL move right and the
 * freed leading positions take fill. A text of nofFill characters or more is left as it is, so its
 * length is sought no further than nofFill. The caller owns at least nofFill + 1 bytes at dst. */
void ShiftRightAndFill(uint8_t *dst, char fill, uint8_t nofFill)
{
  size_t len = 0U;
  while (len < nofFill && dst[len] != '\0') {
    ++len;
  }
  if (len >= nofFill) {
    return;
  }
  const size_t shift = nofFill - len;
  /* The text moves right over itself, so it is copied from its end. */
  for (size_t i = len + 1U; i-- > 0U;) {
    dst[i + shift] = dst[i];
  }
  for (size_t i = 0U; i < shift; ++i) {
    dst[i] = static_cast<uint8_t>(fill);
  }
}

/* The widening of a converted text within capacity bytes: a field wider than that is cut to its room
 * rather than written past its end. */
void WidenWithin(uint8_t *dst, size_t capacity, char fill, uint8_t nofFill)
{
  if (capacity != 0U) {
    ShiftRightAndFill(dst, fill, static_cast<uint8_t>(Min(nofFill, capacity - 1U)));
  }
}

constexpr bool IsBlank(unsigned char ch)
{
  return ch == ' ';
}
constexpr bool IsDigit(unsigned char ch)
{
  return ch >= '0' && ch <= '9';
}

const unsigned char *SkipBlanks(const unsigned char *p)
{
  while (IsBlank(*p)) {
    ++p;
  }
  return p;
}

/* Reads up to maxDigits decimal digits at *p (none is the value 0). ERR_OK with *p past the digits,
 * or ERR_OVERFLOW with *p unchanged for one digit more than maxDigits or a value above maxValue.
 * *val receives the low bits of the digits read, so on overflow it holds them cut to its width. */
template <typename T>
uint8_t ScanDecimalField(const unsigned char **p, T *val, uint8_t maxDigits, uint32_t maxValue)
{
  const unsigned char *q = *p;
  uint32_t value = 0U; /* at most maxDigits + 1 <= 6 digits: fits in 32 bits */
  uint8_t nofDigits = 0U;
  *val = 0U;
  while (IsDigit(*q)) {
    value = value * 10U + static_cast<uint32_t>(*q - '0');
    *val = static_cast<T>(value);
    ++q;
    ++nofDigits;
    if (nofDigits > maxDigits) {
      return ERR_OVERFLOW;
    }
  }
  /* a value above the type's range is refused rather than wrapped */
  if (value > maxValue) {
    return ERR_OVERFLOW;
  }
  *p = q;
  return ERR_OK;
}

constexpr uint8_t DEC16_MAX_DIGITS = 5U;
constexpr uint8_t DEC8_MAX_DIGITS = 3U;
constexpr uint8_t HEX16_MAX_DIGITS = 4U;

/* Skips the blanks and the "0x" prefix (lower-case x only): ERR_OK with *p past it, else
 * ERR_FAILED with *p unchanged. */
uint8_t PreScanHexNumber(const unsigned char **p)
{
  const unsigned char *q = SkipBlanks(*p);
  if (q[0] != '0' || q[1] != 'x') {
    return ERR_FAILED;
  }
  *p = q + 2;
  return ERR_OK;
}

/* Converts the hexadecimal digit at *p into *digit and moves *p past it: TRUE, or FALSE with
 * nothing changed when *p is not a hexadecimal digit. */
bool HexToDec(const unsigned char **p, uint8_t *digit)
{
  const unsigned char ch = **p;
  if (IsDigit(ch)) {
    *digit = static_cast<uint8_t>(ch - '0');
  } else if (ch >= 'a' && ch <= 'f') {
    *digit = static_cast<uint8_t>(ch - 'a' + 10);
  } else if (ch >= 'A' && ch <= 'F') {
    *digit = static_cast<uint8_t>(ch - 'A' + 10);
  } else {
    return false;
  }
  ++*p;
  return true;
}

constexpr bool IsDateSeparator(unsigned char ch)
{
  return ch == '.' || ch == '-';
}

/* A day or month field: one to three digits, the value 1 to maxValue. A field above 255 fails
 * rather than wrapping into range (257 is not day 1). */
bool ScanDateField(const unsigned char **p, uint8_t *val, uint8_t maxValue)
{
  return IsDigit(**p) && ScanDecimalField(p, val, DEC8_MAX_DIGITS, UINT8_MAX) == ERR_OK && *val >= 1U &&
         *val <= maxValue;
}

/* An hour or minute field: zero to three digits (none is 0), the value at most maxValue; above 255
 * it fails rather than wrapping into range. */
bool ScanTimeField(const unsigned char **p, uint8_t *val, uint8_t maxValue)
{
  return ScanDecimalField(p, val, DEC8_MAX_DIGITS, UINT8_MAX) == ERR_OK && *val <= maxValue;
}

constexpr uint16_t YEAR_MAX = 3000U;
constexpr uint16_t YEAR_CENTURY = 2000U; /* years 1 to 99 are taken as 2001 to 2099 */

} // namespace

uint32_t UTIL1_Div10(uint32_t val)
{
  return DivideBy10(val);
}

void UTIL1_strcpy(uint8_t *dst, size_t dstSize, const unsigned char *src)
{
  if (dstSize == 0U) {
    return; /* no room even for the NUL: nothing is written */
  }
  size_t room = dstSize - 1U;
  while (room > 0U && *src != '\0') {
    *dst++ = *src++;
    --room;
  }
  *dst = '\0';
}

void UTIL1_strcat(uint8_t *dst, size_t dstSize, const unsigned char *src)
{
  if (dstSize == 0U) {
    return; /* no room even for the NUL: nothing is written */
  }
  uint8_t *const last = dst + (dstSize - 1U); /* where the NUL goes at the latest */
  /* The end of the present text is sought within the room only: a NUL at the room's end, which a
   * text that fills the room gets in any case, stops the scan there, so it tests one thing per
   * byte. The shell builds its answers by appending, so these loops run for every character. */
  *last = '\0';
  while (*dst != '\0') {
    ++dst;
  }
  if (*src != '\0' && dst != last) {
    do {
      *dst++ = *src++;
    } while (*src != '\0' && dst != last);
  }
  *dst = '\0';
}

void UTIL1_chcat(uint8_t *dst, size_t dstSize, uint8_t ch)
{
  const unsigned char text[2] = {ch, '\0'};
  UTIL1_strcat(dst, dstSize, text);
}

PE_NAMED_FUNCTION void UTIL1_Num16uToStr(uint8_t *dst, size_t dstSize, uint16_t val)
{
  if (dstSize != 0U) {
    MagnitudeToStr(dst, dstSize, val, false);
  }
}

PE_NAMED_FUNCTION void UTIL1_Num16sToStr(uint8_t *dst, size_t dstSize, int16_t val)
{
  if (dstSize != 0U) {
    MagnitudeToStr(dst, dstSize, Magnitude16s(val), val < 0);
  }
}

void UTIL1_Num32uToStr(uint8_t *dst, size_t dstSize, uint32_t val)
{
  if (dstSize != 0U) {
    MagnitudeToStr(dst, dstSize, val, false);
  }
}

void UTIL1_strcatNum16u(uint8_t *dst, size_t dstSize, uint16_t val)
{
  UTIL1_strcatNum32u(dst, dstSize, val); /* the same text; one body in the image */
}

void UTIL1_strcatNum32u(uint8_t *dst, size_t dstSize, uint32_t val)
{
  uint8_t buf[NUM32U_BUF_SIZE];
  UTIL1_Num32uToStr(buf, sizeof buf, val);
  UTIL1_strcat(dst, dstSize, buf);
}

void UTIL1_Num16uToStrFormatted(uint8_t *dst, size_t dstSize, uint16_t val, char fill, uint8_t nofFill)
{
  UTIL1_Num16uToStr(dst, dstSize, val);
  WidenWithin(dst, dstSize, fill, nofFill);
}

void UTIL1_Num16sToStrFormatted(uint8_t *dst, size_t dstSize, int16_t val, char fill, uint8_t nofFill)
{
  UTIL1_Num16sToStr(dst, dstSize, val);
  WidenWithin(dst, dstSize, fill, nofFill);
}

PE_NAMED_FUNCTION void UTIL1_strcatNum16uFormatted(uint8_t *dst, size_t dstSize, uint16_t val, char fill,
                                                   uint8_t nofFill)
{
  if (dstSize == 0U) {
    return;
  }
  /* Converted with dstSize as the bound, so a small buffer keeps the least significant digits, and
   * widened within the conversion buffer: the append then cuts what does not fit. (The steps of
   * UTIL1_Num16uToStrFormatted, whose widening is bounded by its own dstSize.) */
  uint8_t buf[NUM16U_BUF_SIZE];
  UTIL1_Num16uToStr(buf, Min(dstSize, sizeof buf), val);
  WidenWithin(buf, sizeof buf, fill, nofFill);
  UTIL1_strcat(dst, dstSize, buf);
}

PE_NAMED_FUNCTION void UTIL1_strcatNum16sFormatted(uint8_t *dst, size_t dstSize, int16_t val, char fill,
                                                   uint8_t nofFill)
{
  if (dstSize == 0U) {
    return;
  }
  uint8_t buf[NUM16S_BUF_SIZE];
  UTIL1_Num16sToStr(buf, Min(dstSize, sizeof buf), val);
  WidenWithin(buf, sizeof buf, fill, nofFill);
  UTIL1_strcat(dst, dstSize, buf);
}

void UTIL1_strcatNum16Hex(uint8_t *dst, size_t dstSize, uint16_t num)
{
  uint8_t buf[HEX16_BUF_SIZE];
  for (size_t i = 0U; i < HEX16_BUF_SIZE - 1U; ++i) {
    const unsigned shift = 12U - 4U * static_cast<unsigned>(i); /* most significant nibble first */
    const unsigned nibble = (static_cast<unsigned>(num) >> shift) & 0xFU;
    buf[i] = static_cast<uint8_t>(nibble < 10U ? '0' + nibble : 'A' - 10U + nibble); /* upper case */
  }
  buf[HEX16_BUF_SIZE - 1U] = '\0';
  UTIL1_strcat(dst, dstSize, buf);
}

uint8_t UTIL1_ScanDecimal16uNumber(const unsigned char **str, uint16_t *val)
{
  const unsigned char *p = SkipBlanks(*str);
  const uint8_t res = ScanDecimalField(&p, val, DEC16_MAX_DIGITS, UINT16_MAX);
  if (res == ERR_OK) {
    *str = p;
  }
  return res;
}

uint8_t UTIL1_ScanDecimal8uNumber(const unsigned char **str, uint8_t *val)
{
  const unsigned char *p = SkipBlanks(*str);
  const uint8_t res = ScanDecimalField(&p, val, DEC8_MAX_DIGITS, UINT8_MAX);
  if (res == ERR_OK) {
    *str = p;
  }
  return res;
}

uint8_t UTIL1_ScanHex16uNumber(const unsigned char **str, uint16_t *val)
{
  const unsigned char *p = *str;
  if (PreScanHexNumber(&p) != ERR_OK) {
    return ERR_FAILED;
  }
  uint16_t value = 0U;
  uint8_t nofDigits = 0U;
  uint8_t digit = 0U;
  *val = 0U;
  while (HexToDec(&p, &digit)) {
    value = static_cast<uint16_t>((value << 4U) | digit); /* a fifth digit pushes the first out */
    *val = value;
    ++nofDigits;
    if (nofDigits > HEX16_MAX_DIGITS) {
      return ERR_OVERFLOW;
    }
  }
  *str = p;
  return ERR_OK;
}

uint8_t UTIL1_ScanDate(const unsigned char **str, uint8_t *day, uint8_t *month, uint16_t *year)
{
  const unsigned char *p = SkipBlanks(*str);
  uint8_t d = 0U;
  uint8_t m = 0U;
  uint16_t y = 0U;
  bool ok = ScanDateField(&p, &d, 31U) && IsDateSeparator(*p);
  if (ok) {
    p = SkipBlanks(p + 1);
    ok = ScanDateField(&p, &m, 12U) && IsDateSeparator(*p);
  }
  if (ok) {
    ++p;
    ok = UTIL1_ScanDecimal16uNumber(&p, &y) == ERR_OK && y >= 1U && y <= YEAR_MAX;
  }
  if (!ok) {
    *day = 0U;
    *month = 0U;
    *year = 0U;
    return ERR_FAILED;
  }
  if (y < 100U) {
    y = static_cast<uint16_t>(y + YEAR_CENTURY);
  }
  *day = d;
  *month = m;
  *year = y;
  *str = p;
  return ERR_OK;
}

uint8_t UTIL1_ScanTime(const unsigned char **str, uint8_t *hour, uint8_t *minute, uint8_t *second,
                       uint8_t *hSecond)
{
  *hour = 0U;
  *minute = 0U;
  *second = 0U;
  *hSecond = 0U;
  const unsigned char *p = SkipBlanks(*str);
  /* 24 and 60 pass here; the clock refuses them. */
  if (!ScanTimeField(&p, hour, 24U) || *p != ':') {
    return ERR_FAILED;
  }
  p = SkipBlanks(p + 1);
  if (!ScanTimeField(&p, minute, 60U) || *p != ':') {
    return ERR_FAILED;
  }
  ++p;
  if (UTIL1_ScanDecimal8uNumber(&p, second) != ERR_OK || *second > 60U) {
    return ERR_FAILED;
  }
  if (*p == ',') {
    ++p;
    if (!IsDigit(*p)) {
      return ERR_FAILED;
    }
    /* A single fraction digit counts tenths; a third digit is left to the caller. */
    uint8_t hundredths = static_cast<uint8_t>((*p - '0') * 10);
    ++p;
    if (IsDigit(*p)) {
      hundredths = static_cast<uint8_t>(hundredths + (*p - '0'));
      ++p;
    }
    *hSecond = hundredths;
  }
  *str = p;
  return ERR_OK;
}
