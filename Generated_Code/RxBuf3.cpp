/* Receive ring buffer: written by the UART0 interrupt, read by the shell task. */
#include "RxBuf3.h"

#include "Cpu.h"

namespace {

/* The count reaches RxBuf3_BUF_SIZE itself, so the size must fit in the byte count. */
static_assert(RxBuf3_BUF_SIZE >= 1U && RxBuf3_BUF_SIZE <= UINT8_MAX, "ring size must fit the byte indices");
/* One bit per slot in each word of marks. */
static_assert(RxBuf3_BUF_SIZE <= 32U, "the marks hold one bit per slot in 32 bits");

byte RxBuf3_buffer[RxBuf3_BUF_SIZE];
/* Outside the critical section RxBuf3_inIdx == (RxBuf3_outIdx + RxBuf3_inSize) mod RxBuf3_BUF_SIZE. */
byte RxBuf3_inIdx;  /* slot the next put writes */
byte RxBuf3_outIdx; /* slot the next get reads */
byte RxBuf3_inSize; /* elements held, 0 to RxBuf3_BUF_SIZE; read by the task without a lock */

/* Bit n set: slot n carries the mark. Written with the slot's byte, read with it. */
uint32_t RxBuf3_lostBits;
uint32_t RxBuf3_lineStartBits;
byte RxBuf3_nextMarks;    /* the marks the next stored element gets (interrupt side) */
byte RxBuf3_lastGetMarks; /* the marks of the element the last get took (task side) */

/* The next slot after idx; a compare rather than a modulo, which the M0+ would do in software. */
byte NextIdx(byte idx)
{
  ++idx;
  return idx == RxBuf3_BUF_SIZE ? static_cast<byte>(0U) : idx;
}

uint32_t SlotBit(byte idx)
{
  return static_cast<uint32_t>(1UL << idx);
}

uint32_t WithBit(uint32_t bits, uint32_t bit, bool on)
{
  return on ? (bits | bit) : (bits & ~bit);
}

bool Has(byte marks, byte mark)
{
  return (marks & mark) != 0U;
}

/* The marks stored with slot idx. */
byte SlotMarks(byte idx)
{
  const uint32_t bit = SlotBit(idx);
  return static_cast<byte>(((RxBuf3_lostBits & bit) != 0U ? RxBuf3_MARK_LOST : 0U) |
                           ((RxBuf3_lineStartBits & bit) != 0U ? RxBuf3_MARK_LINE_START : 0U));
}

} // namespace

void RxBuf3_Init(void)
{
  RxBuf3_inIdx = 0U;
  RxBuf3_outIdx = 0U;
  RxBuf3_inSize = 0U;
  RxBuf3_nextMarks = 0U;
  RxBuf3_lastGetMarks = 0U;
}

byte RxBuf3_Put(byte elem)
{
  byte res = ERR_OK;
  EnterCritical();
  if (RxBuf3_inSize == RxBuf3_BUF_SIZE) {
    res = ERR_TXFULL; /* the newest byte is the one lost; the next one stored says so */
    RxBuf3_nextMarks = static_cast<byte>(RxBuf3_nextMarks | RxBuf3_MARK_LOST);
  } else {
    const uint32_t bit = SlotBit(RxBuf3_inIdx);
    RxBuf3_buffer[RxBuf3_inIdx] = elem;
    RxBuf3_lostBits = WithBit(RxBuf3_lostBits, bit, Has(RxBuf3_nextMarks, RxBuf3_MARK_LOST));
    RxBuf3_lineStartBits = WithBit(RxBuf3_lineStartBits, bit, Has(RxBuf3_nextMarks, RxBuf3_MARK_LINE_START));
    RxBuf3_nextMarks = 0U;
    ++RxBuf3_inSize;
    RxBuf3_inIdx = NextIdx(RxBuf3_inIdx);
  }
  ExitCritical();
  return res;
}

byte RxBuf3_Get(byte *elemP)
{
  byte res = ERR_OK;
  EnterCritical();
  if (RxBuf3_inSize == 0U) {
    res = ERR_RXEMPTY;
    RxBuf3_lastGetMarks = 0U;
  } else {
    *elemP = RxBuf3_buffer[RxBuf3_outIdx];
    RxBuf3_lastGetMarks = SlotMarks(RxBuf3_outIdx);
    --RxBuf3_inSize;
    RxBuf3_outIdx = NextIdx(RxBuf3_outIdx);
  }
  ExitCritical();
  return res;
}

byte RxBuf3_NofElements(void)
{
  return RxBuf3_inSize; /* one byte read: atomic, at worst one arrival behind */
}

void RxBuf3_MarkLineStart(void)
{
  EnterCritical();
  RxBuf3_nextMarks = RxBuf3_MARK_LINE_START;
  ExitCritical();
}

void RxBuf3_MarkLost(void)
{
  EnterCritical();
  RxBuf3_nextMarks = static_cast<byte>(RxBuf3_nextMarks | RxBuf3_MARK_LOST);
  ExitCritical();
}

void RxBuf3_ForgetLost(void)
{
  EnterCritical();
  RxBuf3_nextMarks = static_cast<byte>(RxBuf3_nextMarks & ~RxBuf3_MARK_LOST);
  ExitCritical();
}

byte RxBuf3_MarksOfLastGet(void)
{
  return RxBuf3_lastGetMarks;
}

byte RxBuf3_MarksOfOldest(void)
{
  EnterCritical();
  const byte marks = RxBuf3_inSize == 0U ? static_cast<byte>(0U) : SlotMarks(RxBuf3_outIdx);
  ExitCritical();
  return marks;
}

byte RxBuf3_TakeLineStart(void)
{
  byte marks = 0U;
  EnterCritical();
  if (RxBuf3_inSize == 0U && Has(RxBuf3_nextMarks, RxBuf3_MARK_LINE_START)) {
    marks = RxBuf3_nextMarks;
    RxBuf3_nextMarks = 0U;
  }
  ExitCritical();
  return marks;
}
