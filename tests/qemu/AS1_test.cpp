/* The QEMU board's serial driver on the fake chip's nRF51 UART0: its set-up, its critical sections,
 * and reception and transmission byte by byte through the interrupt, with the
 * events. Register values are written out here as the nRF51 reference manual gives them. */
#include <gtest/gtest.h>

#include <string>

#include "AS1.h"
#include "ArmCore.h"
#include "FakeChip.h"
#include "FakeKernel.h"
#include "Handlers.h"
#include "PE_LDD.h"

namespace {

using fake_chip::chip;

class QemuAS1Test : public ::testing::Test {
protected:
  void SetUp() override
  {
    fake_chip::Reset();
    fakekernel::Reset();
    fake_chip::SetCriticalProbe([] { return armv6m::fake::primask != 0U; });
    /* Priorities of IRQs 0, 1 and 3, beside UART0's in the same word, must survive its set-up. */
    chip.nvic.IPR[0].poke(0x40008040U);
    device_ = AS1_Init(&userData_);
  }

  /* One received byte as the UART presents it: RXD loaded, RXDRDY raised, the interrupt taken. */
  static void Receive(uint8_t ch, bool lineError = false)
  {
    chip.nrfUart0.RXD.poke(ch);
    chip.nrfUart0.EVENTS_RXDRDY.poke(1U);
    chip.nrfUart0.EVENTS_ERROR.poke(lineError ? 1U : 0U);
    AS1_Interrupt();
    EXPECT_EQ(chip.nrfUart0.EVENTS_RXDRDY.peek(), 0U)
        << "the event is cleared, or the interrupt would repeat";
  }

  /* The transmitter has sent the byte in TXD: TXDRDY raised, the interrupt taken. Returns what the
   * driver wrote to TXD next (0 when it wrote nothing). */
  static uint8_t TransmitterReady()
  {
    chip.nrfUart0.TXD.poke(0U);
    chip.nrfUart0.EVENTS_TXDRDY.poke(1U);
    AS1_Interrupt();
    EXPECT_EQ(chip.nrfUart0.EVENTS_TXDRDY.peek(), 0U);
    return static_cast<uint8_t>(chip.nrfUart0.TXD.peek());
  }

  int userData_ = 0; /* the address handed back in the events */
  LDD_TDeviceData *device_ = nullptr;
};

TEST_F(QemuAS1Test, InitSetsUpTheUartAndItsInterruptAtTheLowestPriority)
{
  const nrf51::Uart &uart = chip.nrfUart0;
  EXPECT_EQ(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_AS1_ID], device_);
  EXPECT_FALSE(fakekernel::Allocations().empty()) << "the record comes from the RTOS heap";
  EXPECT_EQ(uart.ENABLE.peek(), 4U);
  EXPECT_EQ(uart.BAUDRATE.peek(), 0x009D5000U) << "38400 baud";
  EXPECT_EQ(uart.CONFIG.peek(), 0U) << "8N1 without flow control";
  EXPECT_EQ(uart.PSELTXD.peek(), 24U) << "P0.24";
  EXPECT_EQ(uart.PSELRXD.peek(), 25U) << "P0.25";
  EXPECT_EQ(uart.INTENSET.peek(), (1U << 2) | (1U << 7)) << "RXDRDY and TXDRDY, no error interrupt";
  EXPECT_EQ(uart.TASKS_STARTRX.peek(), 1U);
  EXPECT_EQ(uart.TASKS_STARTTX.peek(), 1U);

  /* QEMU clears the interrupt enables when ENABLE is written: ENABLE comes first. */
  const auto writeTo = [](const void *cell) {
    return fake_chip::Find([cell](const fake_chip::Access &a) { return a.write && a.cell == cell; });
  };
  EXPECT_LT(writeTo(&chip.nrfUart0.ENABLE), writeTo(&chip.nrfUart0.INTENSET));

  EXPECT_EQ(chip.nvic.IPR[0].peek(), 0x40C08040U) << "IRQ 2 at 0xC0, its neighbours kept";
  const auto enables = fake_chip::WritesTo(&chip.nvic.ISER);
  ASSERT_FALSE(enables.empty());
  EXPECT_EQ(enables.back(), 1UL << 2) << "UART0 is the nRF51's IRQ 2";
}

TEST_F(QemuAS1Test, ASendHandsItsFirstByteOverInsideTheCriticalSection)
{
  LDD_TData tx[] = {'T'};
  const size_t from = fake_chip::Log().size();
  ASSERT_EQ(AS1_SendBlock(device_, tx, 1U), ERR_OK);
  const size_t txd = fake_chip::Find(
      [](const fake_chip::Access &a) { return a.write && a.cell == &chip.nrfUart0.TXD && a.value == 'T'; },
      from);
  ASSERT_LT(txd, fake_chip::Log().size()) << "the first byte goes to TXD at once";
  EXPECT_TRUE(fake_chip::Log()[txd].inCritical) << "so the TXDRDY event never sees the request half set";
  EXPECT_EQ(armv6m::fake::primask, 0U);
}

/* The reception is re-armed from its own event, inside the UART interrupt: a request saves the mask
 * and restores it, so one made with interrupts masked leaves them masked, and none unmasks a section
 * it did not open. */
TEST_F(QemuAS1Test, ARequestRestoresTheInterruptMaskItFound)
{
  using Request = LDD_TError (*)(LDD_TDeviceData *, LDD_TData *, word);
  const struct {
    const char *name;
    Request request;
  } cases[] = {{"receive", AS1_ReceiveBlock}, {"send", AS1_SendBlock}};
  LDD_TData buf[1] = {'m'};
  for (const auto &c : cases) {
    for (const uint32_t found : {1U, 0U}) {
      SCOPED_TRACE(std::string(c.name) + (found != 0U ? ", masked" : ", unmasked"));
      armv6m::fake::primask = found;
      EXPECT_EQ(c.request(device_, buf, 1U), found != 0U ? ERR_OK : ERR_BUSY);
      EXPECT_EQ(armv6m::fake::primask, found) << "accepted";
      EXPECT_EQ(c.request(device_, buf, 1U), ERR_BUSY);
      EXPECT_EQ(armv6m::fake::primask, found) << "refused";
      EXPECT_EQ(c.request(device_, buf, 0U), ERR_PARAM_SIZE);
      EXPECT_EQ(armv6m::fake::primask, found) << "refused for its size";
    }
  }
}

TEST_F(QemuAS1Test, ReceptionFillsTheBlockThenRaisesTheEventOnce)
{
  LDD_TData buf[4] = {0, 0, 0, '#'};
  ASSERT_EQ(AS1_ReceiveBlock(device_, buf, 3U), ERR_OK);
  Receive('a');
  Receive('b');
  EXPECT_TRUE(fakekernel::Events().received.empty());
  Receive('c');
  ASSERT_EQ(fakekernel::Events().received.size(), 1U);
  EXPECT_EQ(fakekernel::Events().received[0], &userData_);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 4), "abc#");
  /* No reception pending: the byte is lost. */
  Receive('d');
  EXPECT_EQ(fakekernel::Events().received.size(), 1U);
  EXPECT_EQ(buf[3], '#');
}

TEST_F(QemuAS1Test, EveryKindOfLineErrorDropsItsByteTellsOfItAndIsCleared)
{
  struct Case {
    const char *what;
    uint32_t errorSource; /* ERRORSRC: the cause the UART reports */
  };
  const Case cases[] = {
      {"overrun", 0x1U}, {"parity", 0x2U}, {"framing", 0x4U}, {"break", 0x8U}, {"framing and break", 0xCU},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    LDD_TData ch = 0;
    ASSERT_EQ(AS1_ReceiveBlock(device_, &ch, 1U), ERR_OK);
    chip.nrfUart0.ERRORSRC.poke(c.errorSource);
    Receive('?', true);
    EXPECT_EQ(fakekernel::Events().order, "e") << "the byte is not delivered; the loss is told";
    ASSERT_EQ(fakekernel::Events().errors.size(), 1U);
    EXPECT_EQ(fakekernel::Events().errors[0], &userData_);
    EXPECT_EQ(chip.nrfUart0.EVENTS_ERROR.peek(), 0U);
    EXPECT_EQ(chip.nrfUart0.ERRORSRC.peek(), 0xFU) << "every cause written back as 1: cleared";
    Receive('k');
    EXPECT_EQ(fakekernel::Events().order, "er");
    EXPECT_EQ(ch, 'k');
  }
}

TEST_F(QemuAS1Test, TransmissionOneByteEachReadyEventThenTheEventOnce)
{
  LDD_TData text[] = {'o', 'k', '\n'};
  ASSERT_EQ(AS1_SendBlock(device_, text, 3U), ERR_OK);
  EXPECT_EQ(chip.nrfUart0.TXD.peek(), 'o');
  EXPECT_EQ(TransmitterReady(), 'k');
  EXPECT_EQ(TransmitterReady(), '\n');
  EXPECT_TRUE(fakekernel::Events().sent.empty());
  EXPECT_EQ(TransmitterReady(), 0U) << "nothing more to send";
  ASSERT_EQ(fakekernel::Events().sent.size(), 1U);
  EXPECT_EQ(fakekernel::Events().sent[0], &userData_);
  /* A ready event with nothing pending (the transmitter was idle) sends nothing, signals nothing. */
  EXPECT_EQ(TransmitterReady(), 0U);
  EXPECT_EQ(fakekernel::Events().sent.size(), 1U);
}

} // namespace
