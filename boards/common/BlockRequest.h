/* The serial driver AS1's block requests, the part that every board's driver shares: a block
 * registered by task code, then moved byte by byte by the UART0 interrupt, and the events. The
 * board's driver keeps the hardware: what starts a transmission, the data register, the interrupt
 * enables, and when a byte counts as handed to its transmitter. */
#ifndef BOARDS_COMMON_BLOCKREQUEST_H_
#define BOARDS_COMMON_BLOCKREQUEST_H_

#include <stdint.h>

#include "AS1.h"
#include "DeviceRecord.h"
#include "FreeRTOS.h"
#include "PE_LDD.h"

namespace board {

/* One direction's block: the caller's buffer, its size and the bytes moved so far. Size 0: none
 * pending. Task code changes it only through Register; the rest is the interrupt's. */
struct BlockRequest {
  LDD_TData *buffer = nullptr;
  word size = 0U;
  word done = 0U;

  /* ERR_PARAM_SIZE for length 0, ERR_BUSY while a block is pending, else ERR_OK: the block is
   * registered and kick(*this) starts the hardware, both with interrupts masked, so the interrupt
   * never sees a request half written. Task or interrupt context (the reception is re-armed from
   * its own event): the kernel's interrupt mask is saved and restored, so a caller that found
   * interrupts masked keeps them so, and none is unmasked inside a handler. */
  template <typename Kick> LDD_TError Register(LDD_TData *data, word length, Kick kick)
  {
    if (length == 0U) {
      return ERR_PARAM_SIZE;
    }
    LDD_TError result = ERR_BUSY;
    const auto mask = portSET_INTERRUPT_MASK_FROM_ISR();
    if (size == 0U) {
      buffer = data;
      done = 0U;
      size = length; /* last: what the interrupt tests */
      kick(*this);
      result = ERR_OK;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
    return result;
  }

  LDD_TError Register(LDD_TData *data, word length)
  {
    return Register(data, length, [](BlockRequest &) {});
  }

  /* Reception: stores value as the next byte of the pending block. True when that completed it; the
   * request is then cleared already, so its event may register the next. False while bytes are
   * still due, and when none is pending (the byte is discarded). Interrupt context. */
  bool Put(uint8_t value)
  {
    if (size == 0U) {
      return false;
    }
    buffer[done] = value;
    if (++done != size) {
      return false;
    }
    size = 0U;
    return true;
  }

  /* Transmission: the next byte of the pending block into value, counted as handed over. False once
   * every byte has been, and when none is pending. Interrupt context, or the kick. */
  bool Take(uint8_t &value)
  {
    if (done >= size) {
      return false;
    }
    value = buffer[done];
    ++done;
    return true;
  }

  /* Every byte of the block has been taken (true as well when none is pending). */
  bool AllTaken() const { return done >= size; }
};

/* The driver's record: the user data its events hand back, and one request per direction. */
struct SerialRecord {
  LDD_TUserData *userData = nullptr;
  BlockRequest rx;
  BlockRequest tx;

  /* A byte received without a line error: into the pending reception; AS1_OnBlockReceived once that
   * block is full. Interrupt context. */
  void Received(uint8_t value)
  {
    if (rx.Put(value)) {
      AS1_OnBlockReceived(userData);
    }
  }

  /* A received byte was lost to a line error or an overrun: AS1_OnError. Interrupt context. */
  void LineError() const { AS1_OnError(userData); }

  /* The pending send's last byte is with the transmitter: clears the request, then AS1_OnBlockSent,
   * which may register the next. Nothing when no send is pending. Interrupt context. */
  void Sent()
  {
    if (tx.size != 0U) {
      tx.size = 0U;
      AS1_OnBlockSent(userData);
    }
  }
};

/* Takes the driver's record from the RTOS heap into PE_LDD_DeviceDataList, with no request
 * pending. Task context, before the UART0 interrupt is enabled. */
inline SerialRecord *NewSerialRecord(LDD_TUserData *userData)
{
  return NewRecord(PE_LDD_COMPONENT_AS1_ID, SerialRecord{userData, BlockRequest{}, BlockRequest{}});
}

} // namespace board

#endif /* BOARDS_COMMON_BLOCKREQUEST_H_ */
