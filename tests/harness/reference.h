/* Reference scanners of the accepted number, date and time forms, written apart from UTIL1 so that
 * the fuzz targets and the bad-input table can compare the firmware against them. Each works on a
 * std::string and gives the result code, the value(s) and, on success, the offset just past what it
 * read. Decimal numbers above their type's range and fields above 255 are refused, not wrapped. */
#ifndef HARNESS_REFERENCE_H_
#define HARNESS_REFERENCE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "PE_Error.h"

namespace fuzzref {

inline bool IsDigit(unsigned char c)
{
  return c >= '0' && c <= '9';
}
inline bool IsHex(unsigned char c)
{
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline unsigned HexValue(unsigned char c)
{
  return IsDigit(c) ? c - '0' : (c >= 'a' ? c - 'a' + 10U : c - 'A' + 10U);
}
inline size_t SkipBlanks(const std::string &s, size_t i)
{
  while (i < s.size() && s[i] == ' ') {
    i++;
  }
  return i;
}

/* Reference scans over std::string: result code, value and the cursor offset on success. */
struct RefNumber {
  uint8_t res;
  uint32_t val;
  size_t end;
};

inline RefNumber RefDecimal(const std::string &s, size_t i, unsigned maxDigits, uint32_t maxValue)
{
  i = SkipBlanks(s, i);
  uint32_t v = 0;
  unsigned n = 0;
  while (i + n < s.size() && IsDigit(static_cast<unsigned char>(s[i + n]))) {
    if (++n > maxDigits) {
      return {ERR_OVERFLOW, 0, 0};
    }
    v = v * 10U + static_cast<uint32_t>(s[i + n - 1] - '0');
  }
  if (v > maxValue) {
    return {ERR_OVERFLOW, 0, 0};
  }
  return {ERR_OK, v, i + n};
}

inline RefNumber RefHex(const std::string &s, size_t i)
{
  i = SkipBlanks(s, i);
  if (s.compare(i, 2, "0x") != 0) {
    return {ERR_FAILED, 0, 0};
  }
  i += 2;
  uint32_t v = 0;
  unsigned n = 0;
  while (i + n < s.size() && IsHex(static_cast<unsigned char>(s[i + n]))) {
    if (++n > 4U) {
      return {ERR_OVERFLOW, 0, 0};
    }
    v = v * 16U + HexValue(static_cast<unsigned char>(s[i + n - 1]));
  }
  return {ERR_OK, v, i + n};
}

/* A day, month, hour or minute field: up to three digits (a fourth fails), the value as written. */
inline bool RefField(const std::string &s, size_t &i, bool needDigit, uint32_t &v)
{
  v = 0;
  unsigned n = 0;
  while (i < s.size() && IsDigit(static_cast<unsigned char>(s[i]))) {
    if (++n > 3U) {
      return false;
    }
    v = v * 10U + static_cast<uint32_t>(s[i] - '0');
    i++;
  }
  return n > 0U || !needDigit;
}

struct RefDateResult {
  bool ok;
  uint32_t day, month, year;
  size_t end;
};

inline RefDateResult RefDate(const std::string &s)
{
  const RefDateResult fail = {false, 0, 0, 0, 0};
  uint32_t day = 0;
  uint32_t month = 0;
  size_t i = SkipBlanks(s, 0);
  if (!RefField(s, i, true, day) || day < 1U || day > 31U) {
    return fail;
  }
  if (i >= s.size() || (s[i] != '.' && s[i] != '-')) {
    return fail;
  }
  i = SkipBlanks(s, i + 1);
  if (!RefField(s, i, true, month) || month < 1U || month > 12U) {
    return fail;
  }
  if (i >= s.size() || (s[i] != '.' && s[i] != '-')) {
    return fail;
  }
  RefNumber y = RefDecimal(s, i + 1, 5, 65535);
  if (y.res != ERR_OK || y.val < 1U || y.val > 3000U) {
    return fail;
  }
  return {true, day, month, y.val < 100U ? 2000U + y.val : y.val, y.end};
}

struct RefTimeResult {
  bool ok;
  uint32_t hour, minute, second, hundredths;
  size_t end;
};

inline RefTimeResult RefTime(const std::string &s)
{
  const RefTimeResult fail = {false, 0, 0, 0, 0, 0};
  uint32_t hour = 0;
  uint32_t minute = 0;
  size_t i = SkipBlanks(s, 0);
  if (!RefField(s, i, false, hour) || hour > 24U || i >= s.size() || s[i] != ':') {
    return fail;
  }
  i = SkipBlanks(s, i + 1);
  if (!RefField(s, i, false, minute) || minute > 60U || i >= s.size() || s[i] != ':') {
    return fail;
  }
  RefNumber sec = RefDecimal(s, i + 1, 3, 255);
  if (sec.res != ERR_OK || sec.val > 60U) {
    return fail;
  }
  i = sec.end;
  if (i >= s.size() || s[i] != ',') {
    return {true, hour, minute, sec.val, 0, i};
  }
  i++;
  if (i >= s.size() || !IsDigit(static_cast<unsigned char>(s[i]))) {
    return fail;
  }
  uint32_t h = static_cast<uint32_t>(s[i] - '0') * 10U;
  i++;
  if (i < s.size() && IsDigit(static_cast<unsigned char>(s[i]))) {
    h += static_cast<uint32_t>(s[i] - '0');
    i++;
  }
  return {true, hour, minute, sec.val, h, i};
}

} // namespace fuzzref

#endif /* HARNESS_REFERENCE_H_ */
