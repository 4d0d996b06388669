/* The RTOS heap: block sizes, best fit, no merging, splitting, and the malloc-failed hook. */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FreeRTOS.h"
#include "task_internal.h"
#include "FakeKernel.h"
#include "FakePort.h"

namespace {

using fake_port::port;

constexpr size_t HEAP_SIZE = 8192;
// The bytes a block needs beyond the request, before rounding up to 8.
constexpr size_t HEADER = 16;

class HeapTest : public ::testing::Test {
protected:
  void SetUp() override { fake_port::Reset(); }
  void TearDown() override
  {
    EXPECT_EQ(uxSchedulerSuspended, 0U) << "the heap left the scheduler locked";
    EXPECT_EQ(fakekernel::Nesting(), 0U);
  }

  /* Takes requests until the heap has exactly `left` bytes free (left is 0 or at least 24). */
  void FillHeapLeaving(size_t left)
  {
    // With left a multiple of 8, a request 16 bytes short of fill takes exactly fill bytes. It
    // must fit into one free block, and a rest under 24 bytes would be handed out with it.
    const size_t fill = xPortGetFreeHeapSize() - left;
    ASSERT_NE(pvPortMalloc(fill - HEADER), nullptr);
    ASSERT_EQ(xPortGetFreeHeapSize(), left);
  }

  static std::uintptr_t Address(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }
};

TEST_F(HeapTest, EachBlockIsTheRequestPlusAHeaderRoundedUpToEight)
{
  // 9 + 16 = 25 rounds up to 32, while 8 + 16 = 24 stays as it is.
  const struct {
    size_t request;
    size_t block;
  } cases[] = {{1, 24}, {8, 24}, {9, 32}, {16, 32}, {17, 40}, {100, 120}, {2000, 2016}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.request);
    // A fresh heap for each size: freed blocks stay split, so a later pair taken from them need
    // not lie back to back.
    fake_port::Reset();
    EXPECT_EQ(xPortGetFreeHeapSize(), HEAP_SIZE);
    void *first = pvPortMalloc(c.request);
    void *second = pvPortMalloc(c.request);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(xPortGetFreeHeapSize(), HEAP_SIZE - 2 * c.block);
    EXPECT_EQ(Address(first) % 8, 0U);
    EXPECT_EQ(Address(second) - Address(first), c.block) << "blocks lie back to back";
    vPortFree(first);
    EXPECT_EQ(xPortGetFreeHeapSize(), HEAP_SIZE - c.block);
    vPortFree(second);
    EXPECT_EQ(xPortGetFreeHeapSize(), HEAP_SIZE);
  }
  EXPECT_EQ(port.mallocFailedHooks, 0);
}

TEST_F(HeapTest, TheWholeHeapCanBeOneBlock)
{
  void *all = pvPortMalloc(HEAP_SIZE - HEADER);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(xPortGetFreeHeapSize(), 0U);
  vPortFree(all);
  EXPECT_EQ(pvPortMalloc(HEAP_SIZE - HEADER), all);
}

TEST_F(HeapTest, BestFitTakesTheSmallestFreeBlockThatFits)
{
  /* Free blocks of 120, 56 and 80 bytes, kept apart by blocks in use. */
  void *large = pvPortMalloc(100);
  pvPortMalloc(1);
  void *small = pvPortMalloc(40);
  pvPortMalloc(1);
  void *medium = pvPortMalloc(64);
  pvPortMalloc(1);
  // The 120-byte block lies lowest and is freed first, so a search that took the first block large
  // enough would return it for the 33-byte request.
  vPortFree(large);
  vPortFree(small);
  vPortFree(medium);
  EXPECT_EQ(pvPortMalloc(33), small) << "49 bytes needed: the 56-byte block, not the lower 120-byte one";
  EXPECT_EQ(pvPortMalloc(41), medium) << "64 bytes needed: the 80-byte block";
  EXPECT_EQ(pvPortMalloc(64), large) << "the 120-byte block fits better than the heap's untouched rest";
}

TEST_F(HeapTest, FreedNeighboursAreNeverMerged)
{
  void *a = pvPortMalloc(100);
  void *b = pvPortMalloc(100);
  ASSERT_EQ(Address(b) - Address(a), 120U);
  // With the rest of the heap taken, the two freed blocks are all there is to take from.
  FillHeapLeaving(0);
  vPortFree(a);
  vPortFree(b);
  EXPECT_EQ(xPortGetFreeHeapSize(), 240U);
  EXPECT_EQ(pvPortMalloc(200), nullptr) << "216 bytes would fit only into the two blocks merged";
  EXPECT_EQ(port.mallocFailedHooks, 1);
  EXPECT_EQ(xPortGetFreeHeapSize(), 240U);
  EXPECT_NE(pvPortMalloc(100), nullptr);
  EXPECT_NE(pvPortMalloc(100), nullptr);
  EXPECT_EQ(xPortGetFreeHeapSize(), 0U);
}

TEST_F(HeapTest, ABlockIsSplitOnlyWhenItsRestCanBeABlock)
{
  const struct {
    size_t request;
    size_t charged; /* from a lone free block of 56 bytes */
  } cases[] = {
      {1, 24},  /* rest 32: split */
      {17, 56}, /* 40 needed, rest 16: handed out whole */
      {9, 32},  /* 32 needed, rest 24 (the smallest block): split */
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.request);
    fake_port::Reset();
    void *block = pvPortMalloc(40);
    // Leaves the 56-byte block as the only free one, so the request must come from it.
    FillHeapLeaving(0);
    vPortFree(block);
    ASSERT_EQ(xPortGetFreeHeapSize(), 56U);
    EXPECT_EQ(pvPortMalloc(c.request), block);
    EXPECT_EQ(xPortGetFreeHeapSize(), 56U - c.charged);
  }
}

TEST_F(HeapTest, RequestsThatCannotBeMetCallTheHookOutsideTheLockAndReturnNull)
{
  // The second request needs 8177 + 16 = 8193 bytes, one more than the heap has. With SIZE_MAX,
  // adding the header wraps round to 15, which would pass for a small block if the sum were not
  // checked.
  const size_t requests[] = {0, HEAP_SIZE - HEADER + 1, HEAP_SIZE, SIZE_MAX};
  for (size_t request : requests) {
    SCOPED_TRACE(request);
    fake_port::Reset();
    // A value the hook must overwrite: a 0 found afterwards was recorded by the hook and is not
    // left from the reset.
    port.schedulerLockInMallocHook = 99;
    EXPECT_EQ(pvPortMalloc(request), nullptr);
    EXPECT_EQ(port.mallocFailedHooks, 1);
    EXPECT_EQ(port.schedulerLockInMallocHook, 0U);
    EXPECT_EQ(xPortGetFreeHeapSize(), HEAP_SIZE);
  }
}

TEST_F(HeapTest, ExhaustionAfterUseCallsTheHookAndKeepsTheAccounts)
{
  std::vector<void *> blocks;
  // 1000 + 16 = 1016 is a multiple of 8 already. After eight blocks 64 bytes remain, so the ninth
  // request ends the loop and makes the one hook call.
  for (void *p = pvPortMalloc(1000); p != nullptr; p = pvPortMalloc(1000)) {
    blocks.push_back(p);
  }
  EXPECT_EQ(blocks.size(), 8U); /* 8 x 1016 = 8128 bytes */
  EXPECT_EQ(port.mallocFailedHooks, 1);
  EXPECT_EQ(xPortGetFreeHeapSize(), HEAP_SIZE - 8 * 1016);
  // Freeing null must change nothing; the total at the end would show it.
  vPortFree(nullptr);
  for (void *p : blocks) {
    vPortFree(p);
  }
  EXPECT_EQ(xPortGetFreeHeapSize(), HEAP_SIZE);
}

} // namespace
