/* The ARM images' own string routines (boards/armv6m/StringRoutines.cpp), compiled here under
 * prefixed names, against the host's C library on a table of cases: the sign of each comparison,
 * lengths, and the bytes each copy or fill leaves, neighbours included. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
void *armv6m_memset(void *dst, int value, size_t count);
size_t armv6m_strlen(const char *s);
int armv6m_strcmp(const char *a, const char *b);
int armv6m_strncmp(const char *a, const char *b, size_t count);
char *armv6m_strncpy(char *dst, const char *src, size_t count);
}

namespace {

int Sign(int v)
{
  return (v > 0) - (v < 0);
}

struct Pair {
  const char *a;
  const char *b;
};

/* Equal, prefixes both ways, a first difference, and bytes above 0x7F, which compare as unsigned. */
const Pair PAIRS[] = {
    {"", ""},         {"help", "help"}, {"help", "hel"}, {"hel", "help"}, {"LEDR on", "LEDR off"},
    {"date", "time"}, {"\x80", "a"},    {"a", "\xff"},   {"", "x"},       {"FSSH1 help", "FSSH1 status"},
};

TEST(StringRoutines, ComparisonsHaveTheCLibrarysSign)
{
  for (const Pair &p : PAIRS) {
    SCOPED_TRACE(::testing::Message() << '"' << p.a << "\" vs \"" << p.b << '"');
    EXPECT_EQ(Sign(armv6m_strcmp(p.a, p.b)), Sign(strcmp(p.a, p.b)));
    for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{100}}) {
      EXPECT_EQ(Sign(armv6m_strncmp(p.a, p.b, n)), Sign(strncmp(p.a, p.b, n))) << "n " << n;
    }
  }
}

TEST(StringRoutines, LengthCountsUpToTheNul)
{
  for (const char *s : {"", "x", "LEDR duty 50%", "a\0b"}) {
    EXPECT_EQ(armv6m_strlen(s), strlen(s)) << s;
  }
}

TEST(StringRoutines, BoundedCopyPadsShortSourcesAndCutsLongOnes)
{
  const struct {
    const char *src;
    size_t count;
  } cases[] = {{"IDLE", 12}, {"Shell", 5}, {"Task1", 3}, {"", 4}, {"abc", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.src << "\" count " << c.count);
    char ours[16];
    char theirs[16];
    memset(ours, '#', sizeof ours);
    memset(theirs, '#', sizeof theirs);
    EXPECT_EQ(armv6m_strncpy(ours, c.src, c.count), ours);
    strncpy(theirs, c.src, c.count);
    EXPECT_EQ(std::string(ours, sizeof ours), std::string(theirs, sizeof theirs));
  }
}

TEST(StringRoutines, FillSetsCountBytesToTheValuesLowByte)
{
  for (size_t count : {size_t{0}, size_t{1}, size_t{7}}) {
    unsigned char buf[10];
    memset(buf, 0x11, sizeof buf);
    EXPECT_EQ(armv6m_memset(buf + 1, 0x1A5, count), buf + 1);
    for (size_t i = 0; i < sizeof buf; ++i) {
      EXPECT_EQ(buf[i], (i >= 1U && i <= count) ? 0xA5U : 0x11U) << "count " << count << " byte " << i;
    }
  }
}

} // namespace
