#include "chip/uart0.h"

namespace chip {

namespace {

constexpr uint32_t BDH = 0U, BDL = 1U, C1 = 2U, C2 = 3U, S1 = 4U, S2 = 5U, C3 = 6U, D = 7U, MA1 = 8U,
                   MA2 = 9U, C4 = 10U, C5 = 11U;

constexpr uint8_t BDH_LBKDIE = 0x80U, BDH_RXEDGIE = 0x40U, BDH_SBNS = 0x20U, BDH_SBR = 0x1FU;
constexpr uint8_t C1_LOOPS = 0x80U, C1_M = 0x10U, C1_ILT = 0x04U, C1_PE = 0x02U, C1_PT = 0x01U;
constexpr uint8_t C2_TIE = 0x80U, C2_TCIE = 0x40U, C2_RIE = 0x20U, C2_ILIE = 0x10U, C2_TE = 0x08U,
                  C2_RE = 0x04U, C2_RWU = 0x02U, C2_SBK = 0x01U;
constexpr uint8_t S1_TDRE = 0x80U, S1_TC = 0x40U, S1_RDRF = 0x20U, S1_IDLE = 0x10U;
constexpr uint8_t S1_W1C = 0x1FU;      /* IDLE, OR, NF, FE, PF */
constexpr uint8_t S2_REFUSED = 0x32U;  /* MSBF, RXINV, LBKDE */
constexpr uint8_t S2_WRITABLE = 0x0CU; /* RWUID, BRK13 */
constexpr uint8_t S2_RAF = 0x01U;
constexpr uint8_t C3_TXINV = 0x10U;
constexpr uint8_t C3_ERROR_ENABLES = 0x0FU; /* ORIE, NEIE, FEIE, PEIE: the flags OR, NF, FE, PF */
constexpr uint8_t C4_REFUSED = 0xE0U;       /* MAEN1, MAEN2, M10 */
constexpr uint8_t C4_OSR = 0x1FU;
constexpr uint8_t C5_REFUSED = 0xA0U;  /* TDMAE, RDMAE */
constexpr uint8_t C5_WRITABLE = 0x03U; /* BOTHEDGE, RESYNCDIS */

} // namespace

void Uart0::Reset()
{
  bdh_ = c1_ = c2_ = c3_ = s2_ = ma1_ = ma2_ = c5_ = 0U;
  bdl_ = 0x04U;
  c4_ = 0x0FU; /* 16x oversampling */
  sbr_ = 4U;
  txData_ = rxData_ = flags_ = 0U;
  txFull_ = preamble_ = false;
  txReadyAt_ = 0U;
  tx_.Clear();
  rx_.Clear();
  outsideReceiver_.Restart(bus_.Now());
  receiver_.Restart(bus_.Now());
  idleAt_ = NEVER;
  irq_ = false;
  bus_.SetIrq(IRQ, false);
}

Format Uart0::UartFormat() const
{
  const unsigned osr = Field(c4_, C4_OSR);
  Format format;
  /* An oversampling ratio below 4 (OSR 0 .. 2) is invalid: the UART then oversamples 16 times. */
  format.rate = BitRate{uint64_t{osr < 3U ? 16U : osr + 1U} * sbr_, clockHz_};
  format.parity = (c1_ & C1_PE) != 0U;
  format.odd = (c1_ & C1_PT) != 0U;
  format.stopBits = (bdh_ & BDH_SBNS) != 0U ? 2U : 1U;
  return format;
}

Format Uart0::LineFormat() const
{
  Format format;
  format.rate = lineRate_;
  return format;
}

uint8_t Uart0::Status1() const
{
  const bool tc = !txFull_ && !preamble_ && bus_.Now() >= tx_.FreeAt();
  return static_cast<uint8_t>((txFull_ ? 0U : S1_TDRE) | (tc ? S1_TC : 0U) | flags_);
}

void Uart0::StartTransmit()
{
  const Picoseconds now = bus_.Now();
  const Format format = UartFormat();
  if ((c2_ & C2_TE) == 0U || !format.rate.Valid() || now < tx_.FreeAt()) {
    return;
  }
  /* The shifter takes what waits as it frees, even if the time is seen a little later. */
  const Picoseconds start = txReadyAt_ > tx_.FreeAt() ? txReadyAt_ : tx_.FreeAt();
  if (preamble_) {
    tx_.Append(IdleFrame(format, start)); /* setting TE sends an idle character first */
    preamble_ = false;
    txReadyAt_ = start;
  } else if (txFull_) {
    tx_.Append(Encode(txData_, format, start));
    txFull_ = false;
  } else {
    return;
  }
  outsideReceiver_.Look(tx_, LineFormat(), 0U, true);
}

void Uart0::LookOnRx()
{
  if ((c2_ & C2_RE) == 0U) {
    rx_.Forget(bus_.Now()); /* the receiver is off: what passes is lost */
    return;
  }
  const Format format = UartFormat();
  /* Three samples in the middle of each bit, one oversampling clock apart. */
  receiver_.Look(rx_, format, format.rate.Valid() ? BitRate{sbr_, clockHz_}.Edge(1U) : 0U, false);
}

Picoseconds Uart0::NextDeadline() const
{
  Picoseconds next = outsideReceiver_.Due();
  const auto earlier = [&next](Picoseconds at) { next = at < next ? at : next; };
  if ((c2_ & C2_RE) != 0U) {
    earlier(receiver_.Due());
  }
  earlier(idleAt_);
  /* the shifter's end: the next byte or preamble goes out, TC sets */
  if (tx_.FreeAt() > bus_.Now() ||
      ((txFull_ || preamble_) && (c2_ & C2_TE) != 0U && UartFormat().rate.Valid())) {
    earlier(tx_.FreeAt() > bus_.Now() ? tx_.FreeAt() : bus_.Now());
  }
  return next;
}

/* The outside end's receiver: a byte off TX. */
bool Uart0::TakeTransmitted()
{
  if (outsideReceiver_.Due() > bus_.Now()) {
    return false;
  }
  LineByte byte;
  Picoseconds lastLowEnd = 0U;
  if (outsideReceiver_.Take(tx_, byte, lastLowEnd)) {
    taps_.Transmitted(byte);
  }
  tx_.Forget(outsideReceiver_.From());
  outsideReceiver_.Look(tx_, LineFormat(), 0U, true);
  return true;
}

/* UART0's receiver: a byte off RX into D, or an overrun. */
bool Uart0::TakeReceived()
{
  if ((c2_ & C2_RE) == 0U || receiver_.Due() > bus_.Now()) {
    return false;
  }
  const Picoseconds edge = receiver_.Edge();
  const Format format = receiver_.FormatInUse();
  LineByte byte;
  Picoseconds lastLowEnd = 0U;
  if (receiver_.Take(rx_, byte, lastLowEnd)) {
    if ((flags_ & S1_RDRF) != 0U) {
      flags_ |= LINE_OR; /* the byte completed with the last one still unread: it is lost */
      byte.errors = LINE_OR;
    } else {
      rxData_ = byte.data;
      flags_ |= static_cast<uint8_t>(S1_RDRF | byte.errors);
    }
    taps_.Received(byte);
    /* IDLE once the line has stayed high a whole frame: counted from the stop bit (ILT) or from
     * the last low bit after the start bit. */
    const Picoseconds frame = format.rate.Edge(format.Bits());
    idleAt_ = ((c1_ & C1_ILT) != 0U ? edge + frame : lastLowEnd) + frame;
  }
  rx_.Forget(receiver_.From());
  LookOnRx();
  return true;
}

bool Uart0::TakeIdle()
{
  if (idleAt_ > bus_.Now()) {
    return false;
  }
  if (receiver_.Edge() >= idleAt_) {
    flags_ |= S1_IDLE; /* no start bit came before */
  }
  idleAt_ = NEVER;
  return true;
}

void Uart0::Advance()
{
  for (bool again = true; again;) {
    const Picoseconds freeAt = tx_.FreeAt();
    if (bus_.Now() >= freeAt) {
      StartTransmit();
    }
    again = TakeTransmitted();
    again = TakeReceived() || again;
    again = TakeIdle() || again || tx_.FreeAt() != freeAt;
  }
  Update();
}

void Uart0::Update()
{
  const uint8_t s1 = Status1();
  const uint8_t enables =
      static_cast<uint8_t>((c2_ & (C2_TIE | C2_TCIE | C2_RIE | C2_ILIE)) | (c3_ & C3_ERROR_ENABLES));
  const bool level = (s1 & enables) != 0U; /* each enable sits at its flag's position in S1 */
  if (level != irq_) {
    irq_ = level;
    bus_.SetIrq(IRQ, level);
  }
}

void Uart0::SetClock(uint32_t hz)
{
  if (hz == clockHz_) {
    return;
  }
  Advance();
  clockHz_ = hz;
  LookOnRx();
  StartTransmit();
  Update();
}

void Uart0::SetLineRate(const BitRate &rate)
{
  lineRate_ = rate;
  outsideReceiver_.Look(tx_, LineFormat(), 0U, true);
}

void Uart0::Inject(const uint8_t *bytes, unsigned size)
{
  const Picoseconds now = bus_.Now();
  for (unsigned i = 0U; i < size; ++i) {
    const Picoseconds free = rx_.FreeAt();
    rx_.Append(Encode(bytes[i], LineFormat(), free > now ? free : now));
  }
  LookOnRx();
}

bool Uart0::ReadReg(uint32_t reg, uint8_t &value)
{
  switch (reg) {
  case BDH:
    value = bdh_;
    break;
  case BDL:
    value = bdl_;
    break;
  case C1:
    value = c1_;
    break;
  case C2:
    value = c2_;
    break;
  case S1:
    value = Status1();
    break;
  case S2: {
    const bool active = (c2_ & C2_RE) != 0U && receiver_.Edge() <= bus_.Now();
    value = static_cast<uint8_t>(s2_ | (active ? S2_RAF : 0U));
    break;
  }
  case C3:
    value = c3_;
    break;
  case D:
    value = rxData_;
    flags_ &= static_cast<uint8_t>(~S1_RDRF); /* reading D takes the byte */
    Update();
    break;
  case MA1:
    value = ma1_;
    break;
  case MA2:
    value = ma2_;
    break;
  case C4:
    value = c4_;
    break;
  case C5:
    value = c5_;
    break;
  default:
    return false;
  }
  return true;
}

bool Uart0::WriteReg(uint32_t reg, uint8_t value)
{
  switch (reg) {
  case BDH:
    if ((value & (BDH_LBKDIE | BDH_RXEDGIE)) != 0U) {
      return false;
    }
    bdh_ = value;
    break;
  case BDL:
    bdl_ = value;
    sbr_ = static_cast<uint16_t>(((bdh_ & BDH_SBR) << 8U) | bdl_);
    break;
  case C1:
    if ((value & (C1_LOOPS | C1_M)) != 0U) {
      return false;
    }
    c1_ = value;
    break;
  case C2: {
    if ((value & (C2_RWU | C2_SBK)) != 0U) {
      return false;
    }
    const uint8_t turnedOn = static_cast<uint8_t>(value & ~c2_);
    const uint8_t turnedOff = static_cast<uint8_t>(c2_ & ~value);
    c2_ = value;
    if ((turnedOn & C2_TE) != 0U) {
      preamble_ = true;
      txReadyAt_ = bus_.Now();
    }
    if ((turnedOff & C2_TE) != 0U) {
      preamble_ = false; /* a frame on its way still finishes */
    }
    if (((turnedOn | turnedOff) & C2_RE) != 0U) {
      receiver_.Restart(bus_.Now());
      idleAt_ = NEVER;
    }
    break;
  }
  case S1:
    flags_ &= static_cast<uint8_t>(~(value & S1_W1C));
    break;
  case S2:
    if ((value & S2_REFUSED) != 0U) {
      return false;
    }
    s2_ = static_cast<uint8_t>(value & S2_WRITABLE); /* LBKDIF and RXEDGIF (write 1 to clear) never set */
    break;
  case C3:
    if ((value & C3_TXINV) != 0U) {
      return false;
    }
    c3_ = value;
    break;
  case D:
    if (!txFull_) {
      txReadyAt_ = bus_.Now();
    }
    txData_ = value; /* a write while TDRE is clear replaces the waiting byte */
    txFull_ = true;
    break;
  case MA1:
    ma1_ = value;
    break;
  case MA2:
    ma2_ = value;
    break;
  case C4:
    if ((value & C4_REFUSED) != 0U) {
      return false;
    }
    c4_ = value;
    break;
  case C5:
    if ((value & C5_REFUSED) != 0U) {
      return false;
    }
    c5_ = static_cast<uint8_t>(value & C5_WRITABLE);
    break;
  default:
    return false;
  }
  StartTransmit();
  LookOnRx();
  Update();
  return true;
}

} // namespace chip
