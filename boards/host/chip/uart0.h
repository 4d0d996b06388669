/* UART0, the KL25's low-power UART: the baud rate is the UART0 clock / ((OSR + 1) x SBR), the
 * status flags clear by writing 1 (IDLE, OR, NF, FE, PF), RDRF by reading D, TDRE and TC by writing
 * D. Its TX and RX lines reach the outside end, which sends and receives 8N1 at its own rate. The
 * model has 8-bit frames with or without parity and one or two stop bits; a write that turns on
 * what it lacks (9- and 10-bit frames, loop mode, wake-up, breaks, inversion, match addresses,
 * DMA, break detection, edge interrupts) is refused, so the run stops there. */
#ifndef CHIP_UART0_H_
#define CHIP_UART0_H_

#include <stdint.h>

#include "chip/line.h"
#include "chip/registers.h"

namespace chip {

class Uart0 final : public Block8 {
public:
  static constexpr uint32_t BASE = 0x4006A000U;
  static constexpr unsigned IRQ = 12U;
  /* Told of each byte the outside end read off TX, and of each byte UART0 sampled off RX. */
  class Taps {
  public:
    virtual void Transmitted(const LineByte &byte) = 0;
    virtual void Received(const LineByte &byte) = 0;

  protected:
    ~Taps() = default;
  };

  Uart0(Bus &bus, Taps &taps) : bus_(bus), taps_(taps) { Reset(); }
  const char *Name() const override { return "UART0"; }
  uint32_t Base() const override { return BASE; }
  uint32_t Size() const override { return 0x0CU; }
  void Reset() override;
  Picoseconds NextDeadline() const override;
  void Advance() override;

  /* The UART0 clock (SIM SOPT2 UART0SRC, 0 while off or its gate is off). */
  void SetClock(uint32_t hz);
  /* The outside end: its bit rate, and bytes it sends now, after those already on their way. */
  void SetLineRate(const BitRate &rate);
  void Inject(const uint8_t *bytes, unsigned size);
  /* RDRF: a received byte waits in D. */
  bool ReceiveFull() const { return (flags_ & 0x20U) != 0U; }
  /* Not TC: a byte or the preamble in the shifter or waiting for it. */
  bool Transmitting() const { return txFull_ || preamble_ || bus_.Now() < tx_.FreeAt(); }
  const Wire &Tx() const { return tx_; }
  const Wire &Rx() const { return rx_; }

private:
  bool ReadReg(uint32_t reg, uint8_t &value) override;
  bool WriteReg(uint32_t reg, uint8_t value) override;
  Format UartFormat() const;
  Format LineFormat() const;
  uint8_t Status1() const;
  void StartTransmit();
  bool TakeTransmitted();
  bool TakeReceived();
  bool TakeIdle();
  void LookOnRx();
  void Update();

  Bus &bus_;
  Taps &taps_;
  uint8_t bdh_ = 0U, bdl_ = 0U, c1_ = 0U, c2_ = 0U, c3_ = 0U, s2_ = 0U, ma1_ = 0U, ma2_ = 0U, c4_ = 0U,
          c5_ = 0U;
  uint16_t sbr_ = 0U; /* the divisor in use: BDH's half takes effect with the write of BDL */
  uint32_t clockHz_ = 0U;
  BitRate lineRate_{1252U, 48000000U};
  /* transmitter */
  uint8_t txData_ = 0U;
  bool txFull_ = false;
  bool preamble_ = false;
  Picoseconds txReadyAt_ = 0U; /* when the waiting byte or preamble was queued */
  Wire tx_;
  Receiver outsideReceiver_;
  /* receiver */
  uint8_t rxData_ = 0U;
  uint8_t flags_ = 0U; /* RDRF, IDLE, OR, NF, FE, PF as in S1 */
  Wire rx_;
  Receiver receiver_;
  Picoseconds idleAt_ = NEVER;
  bool irq_ = false;
};

} // namespace chip

#endif /* CHIP_UART0_H_ */
