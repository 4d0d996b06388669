#include "RxBuf3.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <utility>
#include <vector>

#include "Cpu.h"
#include "FakeCpu.h"

namespace {

class RxBuf3Test : public ::testing::Test {
protected:
  void SetUp() override
  {
    fake_cpu::Reset();
    RxBuf3_Init();
  }
  void TearDown() override
  {
    /* Every operation leaves the critical section as it found it. */
    EXPECT_EQ(SR_lock, 0U);
    EXPECT_FALSE(fake_cpu::state.masked);
    fake_cpu::Reset();
  }
};

TEST_F(RxBuf3Test, GetOnEmptyLeavesDestination)
{
  byte elem = 0x5AU;
  EXPECT_EQ(RxBuf3_Get(&elem), ERR_RXEMPTY);
  EXPECT_EQ(elem, 0x5AU);
  EXPECT_EQ(RxBuf3_NofElements(), 0U);
}

TEST_F(RxBuf3Test, FullBufferDropsTheNewest)
{
  for (byte i = 0U; i < RxBuf3_BUF_SIZE; ++i) {
    ASSERT_EQ(RxBuf3_Put(static_cast<byte>('A' + i)), ERR_OK);
  }
  EXPECT_EQ(RxBuf3_NofElements(), RxBuf3_BUF_SIZE);
  EXPECT_EQ(RxBuf3_Put('!'), ERR_TXFULL);
  EXPECT_EQ(RxBuf3_NofElements(), RxBuf3_BUF_SIZE);
  for (byte i = 0U; i < RxBuf3_BUF_SIZE; ++i) {
    byte elem = 0U;
    ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
    EXPECT_EQ(elem, 'A' + i) << "element " << unsigned{i};
  }
  byte elem = 0x5AU;
  EXPECT_EQ(RxBuf3_Get(&elem), ERR_RXEMPTY);
  EXPECT_EQ(elem, 0x5AU);
}

/* Compares the buffer with a reference queue of the same capacity, step by step, marks included:
 * the element stored after a drop says so, and a line start asked for goes to the next element
 * stored, with a drop after the request but not one before it. */
class Model {
public:
  void Put(byte elem)
  {
    const bool fits = queue_.size() < RxBuf3_BUF_SIZE;
    ASSERT_EQ(RxBuf3_Put(elem), fits ? ERR_OK : ERR_TXFULL);
    if (fits) {
      queue_.push_back({elem, nextMarks_});
      nextMarks_ = 0U;
    } else {
      nextMarks_ |= RxBuf3_MARK_LOST;
    }
    ASSERT_EQ(RxBuf3_NofElements(), queue_.size());
  }
  void MarkLineStart()
  {
    RxBuf3_MarkLineStart();
    nextMarks_ = RxBuf3_MARK_LINE_START;
  }
  void MarkLost()
  {
    RxBuf3_MarkLost();
    nextMarks_ |= RxBuf3_MARK_LOST;
  }
  void TakeLineStart()
  {
    const bool taken = queue_.empty() && (nextMarks_ & RxBuf3_MARK_LINE_START) != 0U;
    ASSERT_EQ(RxBuf3_TakeLineStart(), taken ? nextMarks_ : 0U);
    if (taken) {
      nextMarks_ = 0U;
    }
  }
  void Get()
  {
    ASSERT_EQ(RxBuf3_MarksOfOldest(), queue_.empty() ? 0U : queue_.front().second);
    byte elem = 0xEEU;
    if (queue_.empty()) {
      ASSERT_EQ(RxBuf3_Get(&elem), ERR_RXEMPTY);
      ASSERT_EQ(elem, 0xEEU);
      ASSERT_EQ(RxBuf3_MarksOfLastGet(), 0U);
    } else {
      ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
      ASSERT_EQ(elem, queue_.front().first);
      ASSERT_EQ(RxBuf3_MarksOfLastGet(), queue_.front().second) << "marks of element " << unsigned{elem};
      queue_.pop_front();
    }
    ASSERT_EQ(RxBuf3_NofElements(), queue_.size());
  }

private:
  std::deque<std::pair<byte, unsigned>> queue_;
  unsigned nextMarks_ = 0U;
};

struct Interleaving {
  const char *what;
  unsigned puts; /* per round */
  unsigned gets; /* per round */
};

TEST_F(RxBuf3Test, OrderKeptAcrossWrapsForInterleavings)
{
  const Interleaving cases[] = {
      {"one in, one out", 1, 1},       {"three in, two out", 3, 2}, {"full, then empty", 32, 32},
      {"overfilled, drained", 40, 35}, {"31 in, 31 out", 31, 31},   {"drains faster", 5, 7},
      {"almost full, one out", 33, 1},
  };
  for (const Interleaving &c : cases) {
    SCOPED_TRACE(c.what);
    RxBuf3_Init();
    Model model;
    byte next = 0U;                                    /* every value 0 to 255 in turn, NUL included */
    for (unsigned round = 0U; round < 100U; ++round) { /* enough rounds for both indices to wrap */
      for (unsigned i = 0U; i < c.puts; ++i) {
        ASSERT_NO_FATAL_FAILURE(model.Put(next++));
      }
      for (unsigned i = 0U; i < c.gets; ++i) {
        ASSERT_NO_FATAL_FAILURE(model.Get());
      }
    }
  }
}

TEST_F(RxBuf3Test, OrderKeptForARandomInterleaving)
{
  std::mt19937 rng(12345U); /* fixed seed: the same sequence every run */
  /* put, get, ask for a line start, a byte lost in the UART, take a waiting line start */
  std::discrete_distribution<int> step({50, 45, 5, 2, 3});
  Model model;
  for (unsigned i = 0U; i < 20000U; ++i) {
    switch (step(rng)) {
    case 0:
      ASSERT_NO_FATAL_FAILURE(model.Put(static_cast<byte>(rng())));
      break;
    case 1:
      ASSERT_NO_FATAL_FAILURE(model.Get());
      break;
    case 2:
      model.MarkLineStart();
      break;
    case 3:
      model.MarkLost();
      break;
    default:
      ASSERT_NO_FATAL_FAILURE(model.TakeLineStart());
      break;
    }
  }
}

/* The marks, case by case: what is put (a byte, '^' for a line start asked for, '~' for a byte lost
 * in the UART, '=' for the losses accounted for) after the buffer is filled with 32 bytes (and one more
 * dropped, for overflowFirst) and 31 are taken, and the marks of what follows the 32nd byte. */
TEST_F(RxBuf3Test, MarksTellOfDropsAndLineStartsOfTheNextByteStored)
{
  constexpr unsigned LOST = RxBuf3_MARK_LOST;
  constexpr unsigned START = RxBuf3_MARK_LINE_START;
  struct Case {
    const char *what;
    const char *puts; /* after the buffer was full and the overflow, if any */
    bool overflowFirst;
    std::vector<std::pair<char, unsigned>> got; /* after the 32nd byte */
  };
  const Case cases[] = {
      {"nothing dropped, nothing marked", "ab", false, {{'a', 0U}, {'b', 0U}}},
      {"the byte after a drop, only that one", "ab", true, {{'a', LOST}, {'b', 0U}}},
      {"a line start", "^ab", false, {{'a', START}, {'b', 0U}}},
      {"a line start forgets the drop before it", "^ab", true, {{'a', START}, {'b', 0U}}},
      {"a drop after a line start asked for", "^a", false, {{'a', START}}},
      {"the last request counts", "^^a", true, {{'a', START}}},
      {"a byte lost in the UART, like a drop", "a~b", false, {{'a', 0U}, {'b', LOST}}},
      {"a loss after a line start", "^~a", false, {{'a', START | LOST}}},
      {"a line start forgets a loss in the UART before it", "~^a", false, {{'a', START}}},
      {"a loss accounted for marks nothing", "~=a", true, {{'a', 0U}}},
      {"a loss after the accounting does", "=~a", false, {{'a', LOST}}},
      {"the accounting keeps a line start", "^~=a", false, {{'a', START}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RxBuf3_Init();
    for (byte i = 0U; i < RxBuf3_BUF_SIZE; ++i) {
      ASSERT_EQ(RxBuf3_Put(i), ERR_OK);
    }
    if (c.overflowFirst) {
      EXPECT_EQ(RxBuf3_Put('x'), ERR_TXFULL);
    }
    byte elem = 0U;
    for (byte i = 0U; i + 1U < RxBuf3_BUF_SIZE; ++i) {
      ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
      EXPECT_EQ(RxBuf3_MarksOfLastGet(), 0U);
    }
    for (const char *p = c.puts; *p != '\0'; ++p) {
      if (*p == '^') {
        RxBuf3_MarkLineStart();
      } else if (*p == '~') {
        RxBuf3_MarkLost();
      } else if (*p == '=') {
        RxBuf3_ForgetLost();
      } else {
        ASSERT_EQ(RxBuf3_Put(static_cast<byte>(*p)), ERR_OK);
      }
    }
    ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK); /* the 32nd byte of the first fill */
    EXPECT_EQ(RxBuf3_MarksOfLastGet(), 0U);
    for (const auto &[ch, marks] : c.got) {
      ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
      EXPECT_EQ(elem, ch);
      EXPECT_EQ(RxBuf3_MarksOfLastGet(), marks) << "marks of " << ch;
    }
    EXPECT_EQ(RxBuf3_Get(&elem), ERR_RXEMPTY);
    EXPECT_EQ(RxBuf3_MarksOfLastGet(), 0U) << "no element, no marks";
  }
}

TEST_F(RxBuf3Test, ALineStartAskedForWaitsThroughDropsAndTheDropsAfterItAreMarked)
{
  for (byte i = 0U; i < RxBuf3_BUF_SIZE; ++i) {
    ASSERT_EQ(RxBuf3_Put(i), ERR_OK);
  }
  RxBuf3_MarkLineStart();
  EXPECT_EQ(RxBuf3_Put('x'), ERR_TXFULL);
  byte elem = 0U;
  ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
  ASSERT_EQ(RxBuf3_Put('y'), ERR_OK);
  for (byte i = 1U; i < RxBuf3_BUF_SIZE; ++i) {
    ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
  }
  ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
  EXPECT_EQ(elem, 'y');
  EXPECT_EQ(RxBuf3_MarksOfLastGet(), RxBuf3_MARK_LINE_START | RxBuf3_MARK_LOST);
}

TEST_F(RxBuf3Test, InitForgetsMarksAskedForAndAReusedSlotLosesItsOldMarks)
{
  for (byte i = 0U; i <= RxBuf3_BUF_SIZE; ++i) { /* the last one dropped */
    (void)RxBuf3_Put(i);
  }
  RxBuf3_Init();
  ASSERT_EQ(RxBuf3_Put('a'), ERR_OK);
  byte elem = 0U;
  ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
  EXPECT_EQ(RxBuf3_MarksOfLastGet(), 0U) << "a drop before Init marks nothing after it";

  /* Slot 1 marked, then written again after a wrap without a mark. */
  RxBuf3_Init();
  RxBuf3_MarkLineStart();
  ASSERT_EQ(RxBuf3_Put('m'), ERR_OK);
  ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
  ASSERT_EQ(RxBuf3_MarksOfLastGet(), RxBuf3_MARK_LINE_START);
  for (byte i = 0U; i < RxBuf3_BUF_SIZE; ++i) {
    ASSERT_EQ(RxBuf3_Put(i), ERR_OK);
    ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
    EXPECT_EQ(RxBuf3_MarksOfLastGet(), 0U) << "slot of element " << unsigned{i};
  }
}

/* The reader's end of a line that no stored byte will end: a line start waiting for a byte is taken
 * only from an empty buffer, and then the next byte stored carries none of its marks. */
TEST_F(RxBuf3Test, ALineStartWaitingIsTakenOnlyFromAnEmptyBuffer)
{
  byte elem = 0U;
  EXPECT_EQ(RxBuf3_TakeLineStart(), 0U) << "none asked for";
  RxBuf3_MarkLost();
  EXPECT_EQ(RxBuf3_TakeLineStart(), 0U) << "a loss alone is no line start";

  RxBuf3_MarkLineStart();
  RxBuf3_MarkLost();
  EXPECT_EQ(RxBuf3_MarksOfOldest(), 0U) << "nothing stored, no marks";
  EXPECT_EQ(RxBuf3_TakeLineStart(), RxBuf3_MARK_LINE_START | RxBuf3_MARK_LOST);
  EXPECT_EQ(RxBuf3_TakeLineStart(), 0U) << "taken once";
  ASSERT_EQ(RxBuf3_Put('a'), ERR_OK);
  EXPECT_EQ(RxBuf3_MarksOfOldest(), 0U);
  ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
  EXPECT_EQ(RxBuf3_MarksOfLastGet(), 0U);

  /* With a byte held, the line start stays for the next byte stored. */
  ASSERT_EQ(RxBuf3_Put('b'), ERR_OK);
  RxBuf3_MarkLineStart();
  EXPECT_EQ(RxBuf3_TakeLineStart(), 0U);
  ASSERT_EQ(RxBuf3_Put('c'), ERR_OK);
  ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
  EXPECT_EQ(RxBuf3_MarksOfOldest(), RxBuf3_MARK_LINE_START);
  EXPECT_EQ(RxBuf3_TakeLineStart(), 0U) << "the marked byte is stored: the reader gets it";
  ASSERT_EQ(RxBuf3_Get(&elem), ERR_OK);
  EXPECT_EQ(elem, 'c');
  EXPECT_EQ(RxBuf3_MarksOfLastGet(), RxBuf3_MARK_LINE_START);
}

TEST_F(RxBuf3Test, InitDiscardsElements)
{
  for (byte i = 0U; i < 37U; ++i) { /* the indices no longer at 0 */
    (void)RxBuf3_Put(i);
    byte elem = 0U;
    (void)RxBuf3_Get(&elem);
  }
  for (byte i = 0U; i < 5U; ++i) {
    ASSERT_EQ(RxBuf3_Put(i), ERR_OK);
  }
  RxBuf3_Init();
  EXPECT_EQ(RxBuf3_NofElements(), 0U);
  byte elem = 0x5AU;
  EXPECT_EQ(RxBuf3_Get(&elem), ERR_RXEMPTY);
  EXPECT_EQ(elem, 0x5AU);
  ASSERT_EQ(RxBuf3_Put('n'), ERR_OK);
  EXPECT_EQ(RxBuf3_Get(&elem), ERR_OK);
  EXPECT_EQ(elem, 'n');
}

TEST_F(RxBuf3Test, NulIsStoredLikeAnyByte)
{
  const byte sent[] = {0U, 'a', 0U, 0xFFU};
  for (byte b : sent) {
    ASSERT_EQ(RxBuf3_Put(b), ERR_OK);
  }
  for (byte b : sent) {
    byte elem = 0x5AU;
    EXPECT_EQ(RxBuf3_Get(&elem), ERR_OK);
    EXPECT_EQ(elem, b);
  }
}

/* A byte that arrives just before the task masks interrupts must be seen by that Get. */
bool byteArriving;
void ReceiveInterrupt()
{
  if (byteArriving) {
    byteArriving = false;
    (void)RxBuf3_Put('r');
  }
}

TEST_F(RxBuf3Test, GetReadsInsideTheCriticalSection)
{
  byteArriving = true;
  fake_cpu::SetInterrupt(ReceiveInterrupt);
  byte elem = 0U;
  EXPECT_EQ(RxBuf3_Get(&elem), ERR_OK);
  EXPECT_EQ(elem, 'r');
  EXPECT_EQ(fake_cpu::state.interrupts, 2U); /* once before the mask, once after the unmask */
  EXPECT_EQ(RxBuf3_NofElements(), 0U);
}

/* Put also runs from code already inside a critical section: it must not unmask on its way out. */
TEST_F(RxBuf3Test, PutNestsInsideAHeldCriticalSection)
{
  EnterCritical();
  ASSERT_TRUE(fake_cpu::state.masked);
  EXPECT_EQ(RxBuf3_Put('x'), ERR_OK);
  EXPECT_TRUE(fake_cpu::state.masked);
  byte elem = 0U;
  EXPECT_EQ(RxBuf3_Get(&elem), ERR_OK);
  EXPECT_TRUE(fake_cpu::state.masked);
  ExitCritical();
  EXPECT_EQ(elem, 'x');
  EXPECT_EQ(fake_cpu::state.maskCalls, 1U);
  EXPECT_EQ(fake_cpu::state.restoreCalls, 1U);
}

} // namespace
