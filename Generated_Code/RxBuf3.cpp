/* Receive ring buffer: written by the UART0 interrupt, read by the shell task. */
#include "RxBuf3.h"

#include "Cpu.h"

namespace {

/* The count reaches RxBuf3_BUF_SIZE itself, so the size must fit in the byte count. */
static_assert(RxBuf3_BUF_SIZE >= 1U && RxBuf3_BUF_SIZE <= UINT8_MAX, "ring size must fit the byte indices");

byte RxBuf3_buffer[RxBuf3_BUF_SIZE];
/* Outside the critical section RxBuf3_inIdx == (RxBuf3_outIdx + RxBuf3_inSize) mod RxBuf3_BUF_SIZE. */
byte RxBuf3_inIdx;  /* slot the next put writes */
byte RxBuf3_outIdx; /* slot the next get reads */
byte RxBuf3_inSize; /* elements held, 0 to RxBuf3_BUF_SIZE; read by the task without a lock */

/* The next slot after idx; a compare rather than a modulo, which the M0+ would do in software. */
byte NextIdx(byte idx)
{
  ++idx;
  return idx == RxBuf3_BUF_SIZE ? static_cast<byte>(0U) : idx;
}

} // namespace

void RxBuf3_Init(void)
{
  RxBuf3_inIdx = 0U;
  RxBuf3_outIdx = 0U;
  RxBuf3_inSize = 0U;
}

byte RxBuf3_Put(byte elem)
{
  byte res = ERR_OK;
  EnterCritical();
  if (RxBuf3_inSize == RxBuf3_BUF_SIZE) {
    res = ERR_TXFULL; /* the newest byte is the one lost */
  } else {
    RxBuf3_buffer[RxBuf3_inIdx] = elem;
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
  } else {
    *elemP = RxBuf3_buffer[RxBuf3_outIdx];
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
