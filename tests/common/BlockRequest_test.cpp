/* The serial driver's block requests that every board's driver shares (boards/common/BlockRequest.h):
 * what a request answers, what the interrupt's side moves, and when the events come. The boards'
 * driver tests keep what their hardware adds. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BlockRequest.h"
#include "FakeKernel.h"
#include "PE_LDD.h"

namespace {

using board::BlockRequest;
using board::SerialRecord;

/* Whether the request's interrupt is kept out, as Register promises around the block and the kick. */
bool InterruptsHeldOff()
{
  return fakekernel::interruptMask.masked;
}

class BlockRequestTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    fakekernel::Reset();
    fakekernel::ResetInterruptMask();
  }
  void TearDown() override
  {
    EXPECT_FALSE(InterruptsHeldOff()) << "every request lets the interrupt in again";
  }
};

/* Register, step by step on one request: its answer, whether the kick ran, and the request after. */
TEST_F(BlockRequestTest, RegisterAnswersAndKicksOnlyAnAcceptedBlock)
{
  LDD_TData first[4] = {};
  LDD_TData second[4] = {};
  struct Step {
    const char *what;
    LDD_TData *data;
    word length;
    bool takeAll; /* before the step, the interrupt's side takes every byte pending */
    LDD_TError result;
    LDD_TData *buffer; /* the request after the step */
    word size;
  };
  const Step steps[] = {
      {"no bytes", first, 0U, false, ERR_PARAM_SIZE, nullptr, 0U},
      {"a block", first, 3U, false, ERR_OK, first, 3U},
      {"another while it is pending", second, 1U, false, ERR_BUSY, first, 3U},
      {"no bytes while pending", second, 0U, false, ERR_PARAM_SIZE, first, 3U},
      {"every byte taken, not yet sent", second, 2U, true, ERR_BUSY, first, 3U},
  };
  BlockRequest request;
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    if (s.takeAll) {
      uint8_t value = 0U;
      while (request.Take(value)) {
      }
    }
    const word doneBefore = request.done;
    unsigned kicks = 0U;
    const LDD_TError result = request.Register(s.data, s.length, [&](BlockRequest &r) {
      ++kicks;
      EXPECT_EQ(&r, &request);
      EXPECT_TRUE(InterruptsHeldOff()) << "the hardware is started with interrupts masked";
      EXPECT_EQ(r.buffer, s.data);
      EXPECT_EQ(r.size, s.length) << "the request is whole when the kick runs";
      EXPECT_EQ(r.done, 0U);
    });
    EXPECT_EQ(result, s.result);
    EXPECT_EQ(kicks, result == ERR_OK ? 1U : 0U);
    EXPECT_EQ(request.buffer, s.buffer);
    EXPECT_EQ(request.size, s.size);
    EXPECT_EQ(request.done, result == ERR_OK ? 0U : doneBefore)
        << "a refused block leaves the pending one alone";
    EXPECT_FALSE(InterruptsHeldOff());
  }
}

/* Register from either context: the mask it found is the mask it leaves, so a task's request lets
 * the interrupt in again and one made inside a handler (the shell's re-arm) unmasks nothing. */
TEST_F(BlockRequestTest, RegisterLeavesTheInterruptMaskAsItFoundIt)
{
  const struct {
    const char *what;
    bool maskedBefore;
    word length;
    bool pending;
  } cases[] = {
      {"task, accepted", false, 1U, false},   {"task, refused while pending", false, 1U, true},
      {"handler, accepted", true, 1U, false}, {"handler, refused while pending", true, 1U, true},
      {"handler, no bytes", true, 0U, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    LDD_TData byte = 0U;
    BlockRequest request;
    if (c.pending) {
      ASSERT_EQ(request.Register(&byte, 1U), ERR_OK);
    }
    fakekernel::interruptMask.masked = c.maskedBefore;
    bool maskedInKick = false;
    (void)request.Register(&byte, c.length, [&](BlockRequest &) { maskedInKick = InterruptsHeldOff(); });
    EXPECT_EQ(InterruptsHeldOff(), c.maskedBefore);
    EXPECT_EQ(maskedInKick, !c.pending && c.length != 0U) << "masked while the hardware is started";
    fakekernel::interruptMask.masked = false;
  }
}

/* Reception: bytes put into the pending block in order; the last one completes it and clears the
 * request at once; a byte with no block pending is dropped. */
TEST_F(BlockRequestTest, PutFillsTheBlockAndTheLastByteClearsTheRequest)
{
  struct Case {
    const char *what;
    word size; /* 0: no block registered */
    std::string arriving;
    std::vector<bool> completes; /* Put's answer, byte by byte */
    std::string stored;          /* the buffer after, its unused bytes '.' */
  };
  const Case cases[] = {
      {"one byte", 1U, "a", {true}, "a..."},
      {"three bytes", 3U, "xyz", {false, false, true}, "xyz."},
      {"bytes past the block", 2U, "pqr", {false, true, false}, "pq.."},
      {"nothing pending", 0U, "ab", {false, false}, "...."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LDD_TData buffer[4] = {'.', '.', '.', '.'};
    BlockRequest request;
    if (c.size != 0U) {
      ASSERT_EQ(request.Register(buffer, c.size), ERR_OK);
    }
    std::vector<bool> completes;
    for (const char ch : c.arriving) {
      completes.push_back(request.Put(static_cast<uint8_t>(ch)));
    }
    EXPECT_EQ(completes, c.completes);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer), sizeof buffer), c.stored);
    EXPECT_EQ(request.size, 0U) << "no block left pending";
    LDD_TData next = 0U;
    EXPECT_EQ(request.Register(&next, 1U), ERR_OK) << "free for the next block";
  }
}

/* Transmission: the pending block's bytes in order, each once; AllTaken from the last one on. The
 * request stays pending until the board says the last byte is with its transmitter. */
TEST_F(BlockRequestTest, TakeHandsEachByteOnceAndKeepsTheRequestUntilSent)
{
  LDD_TData text[3] = {'o', 'k', '!'};
  BlockRequest request;
  uint8_t value = 0U;
  EXPECT_TRUE(request.AllTaken()) << "none pending";
  EXPECT_FALSE(request.Take(value));
  ASSERT_EQ(request.Register(text, 3U), ERR_OK);
  std::string taken;
  std::vector<bool> allTakenAfter;
  while (request.Take(value)) {
    taken += static_cast<char>(value);
    allTakenAfter.push_back(request.AllTaken());
  }
  EXPECT_EQ(taken, "ok!");
  EXPECT_EQ(allTakenAfter, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(request.size, 3U) << "pending until sent";
  EXPECT_EQ(request.Register(text, 1U), ERR_BUSY);
}

/* The driver's record: its requests start empty, it sits at AS1's place, and each event hands back
 * the user data, once per block, after its request has been cleared, so that the event may
 * register the next block (the shell re-arms its one-byte reception there). */
TEST_F(BlockRequestTest, TheRecordRaisesEachEventOnceWithItsRequestAlreadyClear)
{
  int user = 0;
  SerialRecord *const record = board::NewSerialRecord(&user);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_AS1_ID], record);
  EXPECT_EQ(fakekernel::Allocations(), std::vector<size_t>{sizeof(SerialRecord)});
  EXPECT_EQ(record->userData, &user);
  EXPECT_EQ(record->rx.size, 0U) << "the heap's block held a pattern: the record sets every member";
  EXPECT_EQ(record->tx.size, 0U);
  EXPECT_EQ(record->rx.done, 0U);
  EXPECT_EQ(record->tx.done, 0U);

  LDD_TData in = 0U;
  std::vector<LDD_TError> rearms;
  fakekernel::Events().onReceived = [&] {
    EXPECT_FALSE(InterruptsHeldOff());
    rearms.push_back(record->rx.Register(&in, 1U));
  };
  LDD_TData out[2] = {'h', 'i'};
  std::vector<LDD_TError> resends;
  fakekernel::Events().onSent = [&] { resends.push_back(record->tx.Register(out, 1U)); };

  record->Received('x'); /* no reception pending: dropped, no event */
  EXPECT_TRUE(fakekernel::Events().received.empty());
  ASSERT_EQ(record->rx.Register(&in, 1U), ERR_OK);
  std::string got;
  for (const char ch : std::string("abc")) {
    record->Received(static_cast<uint8_t>(ch));
    got += static_cast<char>(in);
  }
  EXPECT_EQ(got, "abc");
  EXPECT_EQ(rearms, (std::vector<LDD_TError>{ERR_OK, ERR_OK, ERR_OK}));
  EXPECT_EQ(fakekernel::Events().received, (std::vector<LDD_TUserData *>(3U, &user)));

  record->Sent(); /* no send pending: no event */
  EXPECT_TRUE(fakekernel::Events().sent.empty());
  ASSERT_EQ(record->tx.Register(out, 2U), ERR_OK);
  record->Sent();
  EXPECT_EQ(fakekernel::Events().sent, std::vector<LDD_TUserData *>{&user});
  EXPECT_EQ(resends, std::vector<LDD_TError>{ERR_OK}) << "cleared before its event";
  EXPECT_EQ(record->tx.buffer, out);
  EXPECT_EQ(record->tx.size, 1U) << "the block the event registered";
  EXPECT_EQ(record->rx.size, 1U) << "the directions are independent: the last re-arm still pending";
}

} // namespace
