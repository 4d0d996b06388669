/* Fuzz target: the text utilities' bounded text operations and scanners (UTIL1).
 *
 * Input: a 9-byte header, then the text. Header: operation, buffer size, length of the text already
 * in the buffer (for the appends), fill character, field width, and a 32-bit value (little endian).
 * The text is cut at its first NUL, as a C string would be.
 *
 * Each buffer is allocated with exactly its size, so AddressSanitizer catches a read or write at or
 * past dstSize (or before the start); each text is allocated with exactly its length plus the NUL,
 * so a scanner reading past the NUL is caught as well. Beyond memory safety every operation is
 * checked against what its interface promises: the text stays terminated, a number text is right,
 * a scanner moves the cursor only on success and returns values within their types' ranges. The
 * scanners are compared with small reference parsers of the accepted forms. */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "PE_Error.h"
#include "UTIL1.h"
#include "reference.h"
#include "show.h"

using namespace fuzzref;

namespace {

[[noreturn]] void Fail(const char *what, const std::string &detail)
{
  std::fprintf(stderr, "UTIL1 invariant broken: %s: %s\n", what, detail.c_str());
  std::abort();
}

void Check(bool ok, const char *what, const std::string &detail = std::string())
{
  if (!ok) {
    Fail(what, detail);
  }
}

/* A buffer of exactly `size` bytes whose first bytes hold `present` (not necessarily terminated
 * within the buffer: an append must then cut it, not run past the end). */
struct Buffer {
  Buffer(size_t bufSize, const std::string &present) : size(bufSize), data(new uint8_t[bufSize])
  {
    std::memset(data.get(), 0, size);
    std::memcpy(data.get(), present.data(), std::min(present.size(), size));
  }
  /* The text before the first NUL; the terminating NUL must lie within the buffer. */
  std::string Text(const char *op) const
  {
    const void *nul = std::memchr(data.get(), 0, size);
    Check(nul != nullptr, op, "text not terminated within dstSize");
    return std::string(reinterpret_cast<const char *>(data.get()),
                       static_cast<size_t>(static_cast<const uint8_t *>(nul) - data.get()));
  }
  size_t size;
  std::unique_ptr<uint8_t[]> data;
};

/* A text of exactly its length and the NUL, and a cursor into it. */
struct Text {
  explicit Text(const std::string &s) : len(s.size()), data(new unsigned char[s.size() + 1])
  {
    std::memcpy(data.get(), s.c_str(), s.size() + 1);
  }
  size_t Offset(const unsigned char *p) const { return static_cast<size_t>(p - data.get()); }
  size_t len;
  std::unique_ptr<unsigned char[]> data;
};

/* The text already in a buffer as an append sees it: up to the first NUL, at most size - 1 kept. */
std::string PresentAfterAppend(const std::string &present, size_t size)
{
  std::string s = present.substr(0, std::min(present.size(), size));
  s = s.substr(0, s.find('\0'));
  return s.substr(0, std::min(s.size(), size - 1));
}

/* What a bounded append leaves: the kept present text, then as much of `appended` as fits. */
std::string Appended(const std::string &present, size_t size, const std::string &appended)
{
  std::string kept = PresentAfterAppend(present, size);
  return kept + appended.substr(0, size - 1 - kept.size());
}

std::string Decimal(int64_t v)
{
  return std::to_string(v);
}

/* Number-to-text replacing the buffer: the least significant digits that fit, then the sign if
 * room remains. */
std::string ExpectedToStr(int64_t v, size_t size)
{
  std::string digits = Decimal(v < 0 ? -v : v);
  size_t room = size - 1;
  if (digits.size() >= room) {
    return digits.substr(digits.size() - room);
  }
  return (v < 0 ? "-" : "") + digits;
}

enum class Op : uint8_t {
  Strcpy,
  Strcat,
  Chcat,
  Num16uToStr,
  Num16sToStr,
  Num32uToStr,
  StrcatNum16u,
  StrcatNum32u,
  StrcatNum16uFormatted,
  StrcatNum16sFormatted,
  StrcatNum16Hex,
  ScanDecimal16u,
  ScanDecimal8u,
  ScanHex16u,
  ScanDate,
  ScanTime,
  Count
};

constexpr size_t HEADER = 9;

void FuzzTextOp(Op op, size_t size, const std::string &present, char fill, uint8_t nofFill, uint32_t value,
                const std::string &text)
{
  Buffer b(size, present);
  const auto u16 = static_cast<uint16_t>(value);
  const auto s16 = static_cast<int16_t>(u16);
  std::string expect;
  const char *name = "";
  switch (op) {
  case Op::Strcpy:
    name = "UTIL1_strcpy";
    UTIL1_strcpy(b.data.get(), size, Text(text).data.get());
    expect = text.substr(0, size - 1);
    break;
  case Op::Strcat:
    name = "UTIL1_strcat";
    UTIL1_strcat(b.data.get(), size, Text(text).data.get());
    expect = Appended(present, size, text);
    break;
  case Op::Chcat:
    name = "UTIL1_chcat";
    UTIL1_chcat(b.data.get(), size, static_cast<uint8_t>(fill));
    expect = fill == '\0' ? PresentAfterAppend(present, size) : Appended(present, size, std::string(1, fill));
    break;
  case Op::Num16uToStr:
    name = "UTIL1_Num16uToStr";
    UTIL1_Num16uToStr(b.data.get(), size, u16);
    expect = ExpectedToStr(u16, size);
    break;
  case Op::Num16sToStr:
    name = "UTIL1_Num16sToStr";
    UTIL1_Num16sToStr(b.data.get(), size, s16);
    expect = ExpectedToStr(s16, size);
    break;
  case Op::Num32uToStr:
    name = "UTIL1_Num32uToStr";
    UTIL1_Num32uToStr(b.data.get(), size, value);
    expect = ExpectedToStr(value, size);
    break;
  case Op::StrcatNum16u:
    name = "UTIL1_strcatNum16u";
    UTIL1_strcatNum16u(b.data.get(), size, u16);
    expect = Appended(present, size, Decimal(u16));
    break;
  case Op::StrcatNum32u:
    name = "UTIL1_strcatNum32u";
    UTIL1_strcatNum32u(b.data.get(), size, value);
    expect = Appended(present, size, Decimal(value));
    break;
  case Op::StrcatNum16uFormatted:
  case Op::StrcatNum16sFormatted: {
    const bool isSigned = op == Op::StrcatNum16sFormatted;
    name = isSigned ? "UTIL1_strcatNum16sFormatted" : "UTIL1_strcatNum16uFormatted";
    const uint8_t width = static_cast<uint8_t>(nofFill % 8U);
    if (isSigned) {
      UTIL1_strcatNum16sFormatted(b.data.get(), size, s16, fill, width);
    } else {
      UTIL1_strcatNum16uFormatted(b.data.get(), size, u16, fill, width);
    }
    /* The number is converted with dstSize as its bound, then widened within the conversion
     * buffer (6 or 7 bytes), then appended. */
    const size_t capacity = isSigned ? 7U : 6U;
    std::string num = ExpectedToStr(isSigned ? s16 : u16, std::min(size, capacity));
    const size_t field = std::min<size_t>(width, capacity - 1U);
    if (num.size() < field) {
      num = std::string(field - num.size(), fill) + num;
    }
    expect = Appended(present, size, num.substr(0, num.find('\0')));
    break;
  }
  case Op::StrcatNum16Hex: {
    name = "UTIL1_strcatNum16Hex";
    UTIL1_strcatNum16Hex(b.data.get(), size, u16);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", u16);
    expect = Appended(present, size, hex);
    break;
  }
  default:
    return;
  }
  const std::string got = b.Text(name);
  Check(got.size() <= size - 1, name, "more than dstSize - 1 characters");
  Check(got == expect, name,
        "dstSize " + std::to_string(size) + ", present " + Show(present) + ": got " + Show(got) +
            ", expected " + Show(expect));
}

template <typename T>
void CheckNumberScan(const char *name, uint8_t (*scan)(const unsigned char **, T *), const std::string &text,
                     const RefNumber &ref)
{
  Text t(text);
  const unsigned char *p = t.data.get();
  T val = static_cast<T>(0x5A);
  const uint8_t res = scan(&p, &val);
  Check(res == ref.res, name,
        Show(text) + ": result " + std::to_string(res) + ", expected " + std::to_string(ref.res));
  if (res == ERR_OK) {
    Check(val == ref.val, name,
          Show(text) + ": value " + std::to_string(val) + ", expected " + std::to_string(ref.val));
    Check(t.Offset(p) == ref.end, name, Show(text) + ": cursor at " + std::to_string(t.Offset(p)));
  } else {
    Check(p == t.data.get(), name, Show(text) + ": cursor moved on failure");
  }
}

void FuzzScan(Op op, const std::string &text)
{
  switch (op) {
  case Op::ScanDecimal16u:
    CheckNumberScan<uint16_t>("UTIL1_ScanDecimal16uNumber", UTIL1_ScanDecimal16uNumber, text,
                              RefDecimal(text, 0, 5, 65535));
    break;
  case Op::ScanDecimal8u:
    CheckNumberScan<uint8_t>("UTIL1_ScanDecimal8uNumber", UTIL1_ScanDecimal8uNumber, text,
                             RefDecimal(text, 0, 3, 255));
    break;
  case Op::ScanHex16u: {
    const RefNumber ref = RefHex(text, 0);
    CheckNumberScan<uint16_t>("UTIL1_ScanHex16uNumber", UTIL1_ScanHex16uNumber, text, ref);
    if (ref.res == ERR_FAILED) {
      /* Without the prefix the value is not touched either. */
      Text t(text);
      const unsigned char *p = t.data.get();
      uint16_t val = 0x1234;
      (void)UTIL1_ScanHex16uNumber(&p, &val);
      Check(val == 0x1234, "UTIL1_ScanHex16uNumber", Show(text) + ": value changed without \"0x\"");
    }
    break;
  }
  case Op::ScanDate: {
    Text t(text);
    const unsigned char *p = t.data.get();
    uint8_t day = 0x5A;
    uint8_t month = 0x5A;
    uint16_t year = 0x5A5A;
    const uint8_t res = UTIL1_ScanDate(&p, &day, &month, &year);
    const RefDateResult ref = RefDate(text);
    const std::string got = std::to_string(res) + " " + std::to_string(day) + "." + std::to_string(month) +
                            "." + std::to_string(year) + " at " + std::to_string(t.Offset(p));
    const std::string want = std::to_string(ref.ok ? ERR_OK : ERR_FAILED) + " " + std::to_string(ref.day) +
                             "." + std::to_string(ref.month) + "." + std::to_string(ref.year) + " at " +
                             std::to_string(ref.ok ? ref.end : 0U);
    Check(got == want, "UTIL1_ScanDate", Show(text) + ": got " + got + ", expected " + want);
    break;
  }
  case Op::ScanTime: {
    Text t(text);
    const unsigned char *p = t.data.get();
    uint8_t f[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    const uint8_t res = UTIL1_ScanTime(&p, &f[0], &f[1], &f[2], &f[3]);
    const RefTimeResult ref = RefTime(text);
    Check(res == (ref.ok ? ERR_OK : ERR_FAILED), "UTIL1_ScanTime",
          Show(text) + ": result " + std::to_string(res));
    if (ref.ok) {
      const std::string got = std::to_string(f[0]) + ":" + std::to_string(f[1]) + ":" + std::to_string(f[2]) +
                              "," + std::to_string(f[3]) + " at " + std::to_string(t.Offset(p));
      const std::string want = std::to_string(ref.hour) + ":" + std::to_string(ref.minute) + ":" +
                               std::to_string(ref.second) + "," + std::to_string(ref.hundredths) + " at " +
                               std::to_string(ref.end);
      Check(got == want, "UTIL1_ScanTime", Show(text) + ": got " + got + ", expected " + want);
    } else {
      Check(p == t.data.get(), "UTIL1_ScanTime", Show(text) + ": cursor moved on failure");
    }
    break;
  }
  default:
    break;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < HEADER) {
    return 0;
  }
  const auto op = static_cast<Op>(data[0] % static_cast<uint8_t>(Op::Count));
  const size_t dstSize = 1U + data[1] % 40U;
  const size_t presentLen = data[2] % 48U;
  const char fill = static_cast<char>(data[3]);
  const uint8_t nofFill = data[4];
  const uint32_t value = static_cast<uint32_t>(data[5]) | static_cast<uint32_t>(data[6]) << 8 |
                         static_cast<uint32_t>(data[7]) << 16 | static_cast<uint32_t>(data[8]) << 24;
  std::string rest(reinterpret_cast<const char *>(data + HEADER), size - HEADER);
  /* The present text of an append comes from the front of the rest (NULs kept: what lies behind a
   * NUL in the buffer is not text), the source text from what follows. */
  const std::string present = rest.substr(0, std::min(presentLen, rest.size()));
  std::string text = op >= Op::ScanDecimal16u ? rest : rest.substr(present.size());
  text = text.substr(0, text.find('\0'));
  if (op >= Op::ScanDecimal16u) {
    FuzzScan(op, text);
  } else {
    FuzzTextOp(op, dstSize, present, fill, nofFill, value, text);
  }
  return 0;
}
