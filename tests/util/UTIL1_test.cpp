/*
 * Runs tables of calls to text builders and scanners and compares the results, and checks a
 * division by ten against the / operator. The builder table is run twice, once with the size each
 * case names and once with size 0, each time on a fresh block whose bytes past the stated size
 * must stay as they were. The scanner tests hand over a cursor into an exactly sized copy of the
 * text, then check the result code, the stored values and how far the cursor moved. Outputs start
 * at values the expected results can be told apart from, so a store that never happens shows up.
 */
#include "UTIL1.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

/* ---- Bounded text building ------------------------------------------------------------------- */

/* The caller's memory: dst at its start, followed by a guard region. A call with dstSize n may
 * change bytes 0 to n - 1 only. */
constexpr size_t MEM_SIZE = 48U;
// Must not be zero: Text() searches for a NUL, and a zero fill would pass for a terminator that
// the call never wrote.
constexpr uint8_t GUARD = 0xA5U;

using BoundedOp = void (*)(uint8_t *dst, size_t dstSize);

// One builder call and its outcome. The op is a plain function pointer, so the lambdas in the
// table can't capture anything; the number or text to write is fixed inside each lambda, and only
// dst and dstSize come from the test.
struct BoundedCase {
  const char *what;
  // Together with its NUL it has to fit in MEM_SIZE, since the constructor copies it without a
  // check. The longest one here, "longer text", takes 12 bytes.
  const char *initial; /* text at dst before the call; it may run past dstSize */
  // At least 1 in every row, because the first test demands a terminator within this size. Size 0
  // is covered by a test of its own. The largest is 32, which leaves 16 of the 48 bytes as guard.
  size_t dstSize;
  BoundedOp op;
  const char *expected; /* text at dst after the call */
};

// Holds the memory for one case. The order of use is construct, Run, then Text; the block keeps
// what the op left behind, so each case needs a new object.
class Bounded {
public:
  explicit Bounded(const char *initial)
  {
    // The fill comes before the copy, otherwise it would wipe out the initial text. Bytes behind
    // the text's NUL keep the guard value.
    mem_.fill(GUARD);
    // The + 1U takes the NUL along, as the append functions have to find the end of the existing
    // text.
    std::memcpy(mem_.data(), initial, std::strlen(initial) + 1U);
  }

  /* Runs op and checks that no byte at or past dstSize changed. */
  void Run(BoundedOp op, size_t dstSize)
  {
    // The comparison is with a copy of the block and not with GUARD, because the initial text may
    // reach past dstSize. With "abcdef" and dstSize 4, bytes 4 to 6 hold 'e', 'f' and the NUL, and
    // these must survive the call.
    const auto before = mem_;
    op(mem_.data(), dstSize);
    // Starts at the first byte the op may not touch. With dstSize 0 that is byte 0, so the whole
    // block is compared.
    for (size_t i = dstSize; i < MEM_SIZE; ++i) {
      EXPECT_EQ(mem_[i], before[i]) << "byte " << i << " written, past dstSize " << dstSize;
    }
  }

  /* The text at dst, which must be terminated within the first dstSize bytes. */
  std::string Text(size_t dstSize) const
  {
    // The search is limited to dstSize, so a NUL further on, such as the one of a long initial
    // text, does not count as termination.
    const void *nul = std::memchr(mem_.data(), '\0', dstSize);
    EXPECT_NE(nul, nullptr) << "no NUL within dstSize " << dstSize;
    // EXPECT_NE records the failure but goes on, so the null case is handled here: building a
    // string from an unterminated block could read beyond it. When a NUL was found, the string
    // ends at the first one, which lies within dstSize.
    return nul == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(mem_.data()));
  }

  // Gives a reference to the live block. A caller who wants the state before a call has to copy it
  // first.
  const std::array<uint8_t, MEM_SIZE> &Mem() const { return mem_; }

private:
  std::array<uint8_t, MEM_SIZE> mem_{};
};

// Where a number is cut depends on the route. Num16uToStr writes 65535 into dstSize 4 as "535",
// while strcatNum16u puts it behind "ab" in dstSize 5 as "ab65". The formatted appends show both
// effects: 123 with dstSize 3 is first converted to "23", whereas 7 with width 5 becomes "00007"
// and is then cut to "00". Widths are limited too: 200 gives five characters for the unsigned
// form, and 255 gives six for the signed one, "0000-5". The fill goes before the sign, so -5 with
// width 3 reads "0-5".
const BoundedCase boundedCases[] = {
    /* copy */
    {"strcpy into dstSize 1", "zzz", 1, [](uint8_t *d, size_t n) { UTIL1_strcpy(d, n, "abcdef"); }, ""},
    {"strcpy cut", "", 4, [](uint8_t *d, size_t n) { UTIL1_strcpy(d, n, "abcdef"); }, "abc"},
    {"strcpy exactly fitting", "zzzzzzzz", 7, [](uint8_t *d, size_t n) { UTIL1_strcpy(d, n, "abcdef"); },
     "abcdef"},
    {"strcpy replaces", "longer text", 32, [](uint8_t *d, size_t n) { UTIL1_strcpy(d, n, "ab"); }, "ab"},
    {"strcpy of the empty text", "abc", 32, [](uint8_t *d, size_t n) { UTIL1_strcpy(d, n, ""); }, ""},
    /* append */
    {"strcat onto a text that already fills dst", "abcdef", 4,
     [](uint8_t *d, size_t n) { UTIL1_strcat(d, n, "x"); }, "abc"},
    {"strcat fitting", "ab", 32, [](uint8_t *d, size_t n) { UTIL1_strcat(d, n, "cd"); }, "abcd"},
    {"strcat cut from the tail", "", 5, [](uint8_t *d, size_t n) { UTIL1_strcat(d, n, "hello world"); },
     "hell"},
    {"strcat with dstSize 1", "ab", 1, [](uint8_t *d, size_t n) { UTIL1_strcat(d, n, "x"); }, ""},
    {"line end of which one byte fits", "abcd", 6, [](uint8_t *d, size_t n) { UTIL1_strcat(d, n, "\r\n"); },
     "abcd\r"},
    {"chcat with dstSize 1", "ab", 1, [](uint8_t *d, size_t n) { UTIL1_chcat(d, n, 'x'); }, ""},
    {"chcat without room", "ab", 3, [](uint8_t *d, size_t n) { UTIL1_chcat(d, n, 'x'); }, "ab"},
    {"chcat with room", "ab", 4, [](uint8_t *d, size_t n) { UTIL1_chcat(d, n, 'x'); }, "abx"},
    /* decimal conversion: replaces dst, keeps the least significant digits, drops the sign first */
    {"16u zero, no room", "zz", 1, [](uint8_t *d, size_t n) { UTIL1_Num16uToStr(d, n, 0); }, ""},
    {"16u zero", "zz", 2, [](uint8_t *d, size_t n) { UTIL1_Num16uToStr(d, n, 0); }, "0"},
    {"16u widest", "", 6, [](uint8_t *d, size_t n) { UTIL1_Num16uToStr(d, n, 65535); }, "65535"},
    {"16u cut", "", 4, [](uint8_t *d, size_t n) { UTIL1_Num16uToStr(d, n, 65535); }, "535"},
    {"16u replaces", "old text", 32, [](uint8_t *d, size_t n) { UTIL1_Num16uToStr(d, n, 42); }, "42"},
    {"32u widest", "", 11, [](uint8_t *d, size_t n) { UTIL1_Num32uToStr(d, n, 4294967295U); }, "4294967295"},
    {"32u cut", "", 7, [](uint8_t *d, size_t n) { UTIL1_Num32uToStr(d, n, 4294967295U); }, "967295"},
    {"32u digit order", "", 32, [](uint8_t *d, size_t n) { UTIL1_Num32uToStr(d, n, 1234567890U); },
     "1234567890"},
    {"16s most negative", "", 7, [](uint8_t *d, size_t n) { UTIL1_Num16sToStr(d, n, INT16_MIN); }, "-32768"},
    {"16s sign dropped first", "", 6, [](uint8_t *d, size_t n) { UTIL1_Num16sToStr(d, n, INT16_MIN); },
     "32768"},
    {"16s -123 without sign room", "", 4, [](uint8_t *d, size_t n) { UTIL1_Num16sToStr(d, n, -123); }, "123"},
    {"16s -123 with sign room", "", 5, [](uint8_t *d, size_t n) { UTIL1_Num16sToStr(d, n, -123); }, "-123"},
    {"16s -7 in dstSize 2", "", 2, [](uint8_t *d, size_t n) { UTIL1_Num16sToStr(d, n, -7); }, "7"},
    {"16s positive", "", 32, [](uint8_t *d, size_t n) { UTIL1_Num16sToStr(d, n, INT16_MAX); }, "32767"},
    {"16s zero", "", 32, [](uint8_t *d, size_t n) { UTIL1_Num16sToStr(d, n, 0); }, "0"},
    /* appending a number: converted whole, its most significant part arrives */
    {"strcatNum16u zero", "x", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16u(d, n, 0); }, "x0"},
    {"strcatNum16u cut", "ab", 5, [](uint8_t *d, size_t n) { UTIL1_strcatNum16u(d, n, 65535); }, "ab65"},
    {"strcatNum32u widest", "n=", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum32u(d, n, 4294967295U); },
     "n=4294967295"},
    {"strcatNum32u cut", "ab", 6, [](uint8_t *d, size_t n) { UTIL1_strcatNum32u(d, n, 4294967295U); },
     "ab429"},
    /* hexadecimal: four upper-case digits, most significant first, no prefix */
    {"hex 0", "", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16Hex(d, n, 0); }, "0000"},
    {"hex 10", "", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16Hex(d, n, 10); }, "000A"},
    {"hex 31", "", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16Hex(d, n, 31); }, "001F"},
    {"hex nibble order", "", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16Hex(d, n, 0x1BCDU); }, "1BCD"},
    {"hex 0xFFFF", "", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16Hex(d, n, 0xFFFFU); }, "FFFF"},
    {"hex after 0x", "0x", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16Hex(d, n, 10); }, "0x000A"},
    {"hex cut", "", 4, [](uint8_t *d, size_t n) { UTIL1_strcatNum16Hex(d, n, 0xFFFFU); }, "FFF"},
    /* formatted append: fill in front of the whole text, the field never cuts a number */
    {"7, 0, 2", "T=", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16uFormatted(d, n, 7, '0', 2); }, "T=07"},
    {"0, 0, 2", "T=", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16uFormatted(d, n, 0, '0', 2); }, "T=00"},
    {"12, 0, 2", "T=", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16uFormatted(d, n, 12, '0', 2); },
     "T=12"},
    {"123, 0, 2", "T=", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16uFormatted(d, n, 123, '0', 2); },
     "T=123"},
    {"7, space, 3", "T=", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16uFormatted(d, n, 7, ' ', 3); },
     "T=  7"},
    {"65535, 0, 5", "", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16uFormatted(d, n, 65535, '0', 5); },
     "65535"},
    {"-5, 0, 2", "T=", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16sFormatted(d, n, -5, '0', 2); },
     "T=-5"},
    {"-5, 0, 3", "T=", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16sFormatted(d, n, -5, '0', 3); },
     "T=0-5"},
    {"-5, space, 3", "T=", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16sFormatted(d, n, -5, ' ', 3); },
     "T= -5"},
    {"-12, 0, 5", "T=", 32, [](uint8_t *d, size_t n) { UTIL1_strcatNum16sFormatted(d, n, -12, '0', 5); },
     "T=00-12"},
    {"16s -32768, 0, 6", "", 32,
     [](uint8_t *d, size_t n) { UTIL1_strcatNum16sFormatted(d, n, INT16_MIN, '0', 6); }, "-32768"},
    {"16s converted with dstSize 4 as bound", "", 4,
     [](uint8_t *d, size_t n) { UTIL1_strcatNum16sFormatted(d, n, -123, '0', 0); }, "123"},
    {"16s converted with dstSize 5 as bound", "", 5,
     [](uint8_t *d, size_t n) { UTIL1_strcatNum16sFormatted(d, n, -123, '0', 0); }, "-123"},
    {"16u converted with dstSize 3 as bound", "", 3,
     [](uint8_t *d, size_t n) { UTIL1_strcatNum16uFormatted(d, n, 123, '0', 0); }, "23"},
    {"field widened in the conversion buffer, then cut", "", 3,
     [](uint8_t *d, size_t n) { UTIL1_strcatNum16uFormatted(d, n, 7, '0', 5); }, "00"},
    {"field width beyond the 16u buffer is clamped", "", 32,
     [](uint8_t *d, size_t n) { UTIL1_strcatNum16uFormatted(d, n, 7, '0', 200); }, "00007"},
    {"field width beyond the 16s buffer is clamped", "", 32,
     [](uint8_t *d, size_t n) { UTIL1_strcatNum16sFormatted(d, n, -5, '0', 255); }, "0000-5"},
    /* the inner steps, into the caller's buffer */
    {"Num16uToStrFormatted", "old", 32,
     [](uint8_t *d, size_t n) { UTIL1_Num16uToStrFormatted(d, n, 42, '*', 4); }, "**42"},
    {"Num16sToStrFormatted", "old", 32,
     [](uint8_t *d, size_t n) { UTIL1_Num16sToStrFormatted(d, n, -42, ' ', 5); }, "  -42"},
    {"Num16uToStrFormatted width beyond dst", "", 4,
     [](uint8_t *d, size_t n) { UTIL1_Num16uToStrFormatted(d, n, 7, '0', 10); }, "007"},
    {"Num16sToStrFormatted width beyond dst", "", 3,
     [](uint8_t *d, size_t n) { UTIL1_Num16sToStrFormatted(d, n, -5, '0', 6); }, "-5"},
};

// Checks both halves of the contract per case: Run looks at the bytes from dstSize on, Text at
// those before it. Checks are non-fatal, so one bad row does not hide the ones after it.
TEST(UTIL1Bounded, ResultsAndNoWritePastDstSize)
{
  for (const BoundedCase &c : boundedCases) {
    SCOPED_TRACE(c.what);
    Bounded mem(c.initial);
    mem.Run(c.op, c.dstSize);
    EXPECT_EQ(mem.Text(c.dstSize), c.expected);
  }
}

// Reuses the same table with the size replaced by 0, so a new row is covered here without further
// work. Text() is not called, as there is no room for even a terminator; the expected column plays
// no part.
TEST(UTIL1Bounded, DstSizeZeroWritesNothing)
{
  for (const BoundedCase &c : boundedCases) {
    SCOPED_TRACE(c.what);
    Bounded mem(c.initial);
    // The plain auto makes a copy of the referenced block. With const auto & the comparison below
    // would set the block against itself and always pass.
    const auto before = mem.Mem();
    mem.Run(c.op, 0U);
    EXPECT_EQ(mem.Mem(), before);
  }
}

/* ---- Division by ten ------------------------------------------------------------------------- */

TEST(UTIL1Div10, EveryValueNearAMultipleOfTenAndTheEnds)
{
  /* The estimate is corrected by one at most, so the values around each multiple of ten are where a
   * wrong correction shows: all of them up to 2^20, then a stride through the whole range. */
  for (uint32_t v = 0U; v < (1UL << 20); ++v) {
    // ASSERT ends the test at the first wrong value; with EXPECT a broken division could print up
    // to a million failures from this loop.
    ASSERT_EQ(UTIL1_Div10(v), v / 10U) << v;
  }
  // The counter has 64 bits so that the loop can end: the last base is 4294926985, and the next
  // step goes to 4295926968, above UINT32_MAX. In 32 bits it would wrap to a small value and run
  // on forever. The stride ends in 3, so the last digit of the base changes from step to step.
  for (uint64_t base = 0U; base <= UINT32_MAX; base += 999983U) {
    // Twenty values in a row contain two multiples of ten whatever the base is. The second
    // condition keeps base + d within 32 bits, so the cast below loses nothing.
    for (uint32_t d = 0U; d < 20U && base + d <= UINT32_MAX; ++d) {
      const auto v = static_cast<uint32_t>(base + d);
      ASSERT_EQ(UTIL1_Div10(v), v / 10U) << v;
    }
  }
  // The strided loop stops at 4294927004, short of the top. This one takes the last 1000 values,
  // from UINT32_MAX down to 4294966296.
  for (uint32_t d = 0U; d < 1000U; ++d) {
    const uint32_t v = UINT32_MAX - d;
    ASSERT_EQ(UTIL1_Div10(v), v / 10U) << v;
  }
}

/* ---- Scanners -------------------------------------------------------------------------------- */

/* The text in a heap block of exactly its size, so that AddressSanitizer catches a read past the NUL. */
class Text {
public:
  // The + 1U includes the NUL, so the empty text is a block of one byte.
  explicit Text(const char *s) : bytes_(s, s + std::strlen(s) + 1U) {}
  // The pointer belongs to the vector and is valid only while this object lives. The tests
  // therefore keep the Text in a named variable for as long as they use the cursor.
  const unsigned char *Begin() const { return bytes_.data(); }

private:
  std::vector<unsigned char> bytes_;
};

constexpr ptrdiff_t AT_START = 0; /* the cursor did not move */

// Used by the 16-bit decimal and the hexadecimal test. The value is compared on failures as well,
// so val has to state what is left in the output even when res is an error.
struct Dec16Case {
  const char *text;
  uint8_t res;
  uint16_t val;
  ptrdiff_t cursor;
};

// Leading spaces are skipped, a tab is not, and a text without digits gives ERR_OK with 0. "  x"
// still moves the cursor by 2, so neither the result code nor a moved cursor proves that a number
// was there. Overflow goes by digit count as well as by value: "000001" is refused although it is
// 1. " 1234567" leaves 57920, which is 123456 - 65536, so the scan gives up at the sixth digit.
TEST(UTIL1Scan, Decimal16u)
{
  const Dec16Case cases[] = {
      {"", ERR_OK, 0, AT_START},
      {"x", ERR_OK, 0, AT_START},
      {"  x", ERR_OK, 0, 2},
      {"   ", ERR_OK, 0, 3},
      {"  42abc", ERR_OK, 42, 4},
      {"12%", ERR_OK, 12, 2},
      {"1 2", ERR_OK, 1, 1},
      {"00000", ERR_OK, 0, 5},
      {"65535", ERR_OK, 65535, 5},
      {"-5", ERR_OK, 0, AT_START},
      {"+5", ERR_OK, 0, AT_START},
      {"\t5", ERR_OK, 0, AT_START},
      /* six digits: the value holds the six digits cut to 16 bits */
      {"000001", ERR_OVERFLOW, 1, AT_START},
      {"123456", ERR_OVERFLOW, 57920, AT_START},
      {" 1234567", ERR_OVERFLOW, 57920, AT_START},
      /* five digits above 65535 are refused, not wrapped */
      {"65536", ERR_OVERFLOW, 0, AT_START},
      {"99999", ERR_OVERFLOW, 34463, AT_START},
  };
  for (const Dec16Case &c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const Text text(c.text);
    const unsigned char *cursor = text.Begin();
    // 48879 in decimal, which no row expects, so a scan that stores nothing fails the comparison
    // below.
    uint16_t val = 0xBEEFU;
    EXPECT_EQ(UTIL1_ScanDecimal16uNumber(&cursor, &val), c.res);
    EXPECT_EQ(val, c.val);
    EXPECT_EQ(cursor - text.Begin(), c.cursor);
  }
}

// The 8-bit counterpart of Dec16Case, with val again checked after an overflow.
struct Dec8Case {
  const char *text;
  uint8_t res;
  uint8_t val;
  ptrdiff_t cursor;
};

// Same rules as the 16-bit scan, with three digits as the limit. "0000" is refused for its length
// alone. The values left after an overflow are cut to 8 bits: 1000 - 3 * 256 = 232 and 999 - 3 *
// 256 = 231.
TEST(UTIL1Scan, Decimal8u)
{
  const Dec8Case cases[] = {
      {"", ERR_OK, 0, AT_START},
      {"  07", ERR_OK, 7, 4},
      {"12x", ERR_OK, 12, 2},
      {"255", ERR_OK, 255, 3},
      {"000", ERR_OK, 0, 3},
      {"-5", ERR_OK, 0, AT_START},
      /* four digits */
      {"1000", ERR_OVERFLOW, 232, AT_START},
      {"0000", ERR_OVERFLOW, 0, AT_START},
      /* three digits above 255 are refused, not wrapped */
      {"256", ERR_OVERFLOW, 0, AT_START},
      {"999", ERR_OVERFLOW, 231, AT_START},
  };
  for (const Dec8Case &c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const Text text(c.text);
    const unsigned char *cursor = text.Begin();
    uint8_t val = 0xABU;
    EXPECT_EQ(UTIL1_ScanDecimal8uNumber(&cursor, &val), c.res);
    EXPECT_EQ(val, c.val);
    EXPECT_EQ(cursor - text.Begin(), c.cursor);
  }
}

// Unlike the decimal scans this one insists on a prefix, "0x" with a small x. Without it the
// cursor stays at the start, even if spaces came first. Once the prefix is there, digits are
// optional: "0x" gives 0 with the cursor at 2, and so does "0x 1", as no spaces are skipped behind
// the prefix.
TEST(UTIL1Scan, Hex16u)
{
  // Serves as the start value and as the expected value of the ERR_FAILED rows, which shows that
  // the output was not written.
  constexpr uint16_t UNTOUCHED = 0xBEEFU;
  const Dec16Case cases[] = {
      {"0xff", ERR_OK, 0xFF, 4},
      {"0xAbC", ERR_OK, 0xABC, 5},
      {"0xFFFF", ERR_OK, 0xFFFF, 6},
      {"  0x1g", ERR_OK, 0x1, 5},
      {"0x", ERR_OK, 0, 2},
      {"0x 1", ERR_OK, 0, 2},
      {"0x0001", ERR_OK, 1, 6},
      {"0x12ab%", ERR_OK, 0x12AB, 6},
      /* no prefix: nothing changes */
      {"0X12", ERR_FAILED, UNTOUCHED, AT_START},
      {"x12", ERR_FAILED, UNTOUCHED, AT_START},
      {"12", ERR_FAILED, UNTOUCHED, AT_START},
      {"0", ERR_FAILED, UNTOUCHED, AT_START},
      {"", ERR_FAILED, UNTOUCHED, AT_START},
      {" 0 x1", ERR_FAILED, UNTOUCHED, AT_START},
      /* a fifth digit: the value keeps the last four */
      {"0x00001", ERR_OVERFLOW, 0x0001, AT_START},
      {"0x12345", ERR_OVERFLOW, 0x2345, AT_START},
  };
  for (const Dec16Case &c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const Text text(c.text);
    const unsigned char *cursor = text.Begin();
    uint16_t val = UNTOUCHED;
    EXPECT_EQ(UTIL1_ScanHex16uNumber(&cursor, &val), c.res);
    EXPECT_EQ(val, c.val);
    EXPECT_EQ(cursor - text.Begin(), c.cursor);
  }
}

// On failure the rows expect all three fields to be 0 and the cursor back at the start.
struct DateCase {
  const char *text;
  uint8_t res;
  uint8_t day;
  uint8_t month;
  uint16_t year;
  ptrdiff_t cursor;
};

// Each separator may be '.' or '-' independently of the other. Spaces are accepted in front of a
// field but not in front of a separator. Years 1 to 99 have 2000 added, so 13 gives 2013 and 99
// gives 2099, while 100 stays 100; 0 is refused and does not become 2000. The highest year taken
// is 3000. Without the check for overflow, 257 would wrap to day 1 and 264 to month 8, both valid.
TEST(UTIL1Scan, Date)
{
  const DateCase cases[] = {
      {"22.07.2012", ERR_OK, 22, 7, 2012, 10},
      {"22-07-2012", ERR_OK, 22, 7, 2012, 10},
      {"22-07.2012", ERR_OK, 22, 7, 2012, 10},
      {" 1. 2. 2013xyz", ERR_OK, 1, 2, 2013, 11},
      {"1.1.2013 rest", ERR_OK, 1, 1, 2013, 8},
      {"1.1.13", ERR_OK, 1, 1, 2013, 6},
      {"1.1.013", ERR_OK, 1, 1, 2013, 7},
      {"1.1.5", ERR_OK, 1, 1, 2005, 5},
      {"1.1.99", ERR_OK, 1, 1, 2099, 6},
      {"1.1.100", ERR_OK, 1, 1, 100, 7},
      {"31.12.3000", ERR_OK, 31, 12, 3000, 10},
      {"001.002.02013", ERR_OK, 1, 2, 2013, 13},
      {"31.2.2013", ERR_OK, 31, 2, 2013, 9}, /* the month's length is the clock's business */
      {"31.12.3001", ERR_FAILED, 0, 0, 0, AT_START},
      {"01.01.0", ERR_FAILED, 0, 0, 0, AT_START},
      {"0.1.2013", ERR_FAILED, 0, 0, 0, AT_START},
      {"32.1.2013", ERR_FAILED, 0, 0, 0, AT_START},
      {"1.0.2013", ERR_FAILED, 0, 0, 0, AT_START},
      {"1.13.2013", ERR_FAILED, 0, 0, 0, AT_START},
      {"22/07/2012", ERR_FAILED, 0, 0, 0, AT_START},
      {"22 .07.2012", ERR_FAILED, 0, 0, 0, AT_START},
      {"22.07 .2012", ERR_FAILED, 0, 0, 0, AT_START},
      {"1.1.", ERR_FAILED, 0, 0, 0, AT_START},
      {"1.1", ERR_FAILED, 0, 0, 0, AT_START},
      {".1.2013", ERR_FAILED, 0, 0, 0, AT_START},
      {"1..2013", ERR_FAILED, 0, 0, 0, AT_START},
      {"0001.1.2013", ERR_FAILED, 0, 0, 0, AT_START},
      {"1.0001.2013", ERR_FAILED, 0, 0, 0, AT_START},
      {"1.1.123456", ERR_FAILED, 0, 0, 0, AT_START},
      {"", ERR_FAILED, 0, 0, 0, AT_START},
      /* fields above 255 are refused rather than wrapped into range */
      {"257.1.2013", ERR_FAILED, 0, 0, 0, AT_START},
      {"1.264.2013", ERR_FAILED, 0, 0, 0, AT_START},
  };
  for (const DateCase &c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const Text text(c.text);
    const unsigned char *cursor = text.Begin();
    // None of the start values is 0 or a valid field, so the comparisons below also prove that a
    // failing scan cleared the outputs.
    uint8_t day = 0xAAU;
    uint8_t month = 0xBBU;
    uint16_t year = 0xCCCCU;
    EXPECT_EQ(UTIL1_ScanDate(&cursor, &day, &month, &year), c.res);
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(cursor - text.Begin(), c.cursor);
  }
}

// The field columns matter only in rows with ERR_OK; the zeros in the failure rows are
// placeholders and are not compared.
struct TimeCase {
  const char *text;
  uint8_t res;
  uint8_t hour, minute, second, hSecond;
  ptrdiff_t cursor;
};

// The upper limits are inclusive: 24, 60 and 60 pass, 25, 61 and 61 do not. An empty field counts
// as 0, so "::" is a valid time, but a comma has to be followed directly by a digit. The fraction
// is read by position: ",5" is 50 hundredths, ",05" is 5, and ",123" is 12 with the cursor left at
// 11, on the '3'. 256 must fail because it would wrap to 0, a valid hour, minute or second.
TEST(UTIL1Scan, Time)
{
  const TimeCase cases[] = {
      {"12:30:15", ERR_OK, 12, 30, 15, 0, 8},
      {"12:30:15,5", ERR_OK, 12, 30, 15, 50, 10},
      {"12:30:15,50", ERR_OK, 12, 30, 15, 50, 11},
      {"12:30:15,05", ERR_OK, 12, 30, 15, 5, 11},
      {"12:30:15,123", ERR_OK, 12, 30, 15, 12, 11}, /* the third digit stays in front of the cursor */
      {" 1: 2: 3", ERR_OK, 1, 2, 3, 0, 8},
      {"1:2:3\t", ERR_OK, 1, 2, 3, 0, 5},
      {"24:60:60", ERR_OK, 24, 60, 60, 0, 8},
      {"::", ERR_OK, 0, 0, 0, 0, 2},
      {"12:30:15 ,5", ERR_OK, 12, 30, 15, 0, 8}, /* a blank ends the time before the fraction */
      {"007:08:09,99", ERR_OK, 7, 8, 9, 99, 12},
      {"25:00:00", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"23:61:00", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"23:59:61", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"12:30", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"12", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"12 :30:15", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"12:30 :15", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"12.30.15", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"12:30:15,", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"12:30:15, 5", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"0012:00:00", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"12:30:0015", ERR_FAILED, 0, 0, 0, 0, AT_START},
      /* fields above 255 are refused rather than wrapped into range */
      {"256:00:00", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"00:256:00", ERR_FAILED, 0, 0, 0, 0, AT_START},
      {"00:00:256", ERR_FAILED, 0, 0, 0, 0, AT_START},
  };
  for (const TimeCase &c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const Text text(c.text);
    const unsigned char *cursor = text.Begin();
    uint8_t hour = 0xAAU;
    uint8_t minute = 0xAAU;
    uint8_t second = 0xAAU;
    uint8_t hSecond = 0xAAU;
    EXPECT_EQ(UTIL1_ScanTime(&cursor, &hour, &minute, &second, &hSecond), c.res);
    // Compared before looking at the result, since a failed scan has to leave the cursor at the
    // start so that the caller can try the same text again.
    EXPECT_EQ(cursor - text.Begin(), c.cursor);
    if (c.res == ERR_OK) { /* after a failure the outputs are not to be used */
      EXPECT_EQ(hour, c.hour);
      EXPECT_EQ(minute, c.minute);
      EXPECT_EQ(second, c.second);
      EXPECT_EQ(hSecond, c.hSecond);
    }
  }
}

} // namespace
