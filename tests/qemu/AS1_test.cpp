// The QEMU board's serial driver over a fake nRF51 UART block: request codes, the critical section,
// reception and transmission byte by byte through the interrupt, and the events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AS1.h"
#include "CoreRegs.h"
#include "FreeRTOS.h"
#include "PE_LDD.h"
#include "nrf51.h"

extern "C" void AS1_Interrupt(void);

namespace {

nrf51::Uart fakeUart;
alignas(8) unsigned char heap[256];
size_t heapUsed;
int criticalDepth;
int criticalEntries;
uint32_t txdAtCriticalExit; // what TXD held when the last critical section ended
std::vector<std::pair<unsigned, uint8_t>> nvicEnabled;

struct Events {
  std::vector<LDD_TUserData *> received;
  std::vector<LDD_TUserData *> sent;
  // Run inside the event, as the serial channel re-arms its one-byte reception there.
  LDD_TData rearmByte = 0;
  bool rearm = false;
  LDD_TError rearmResult = 0xFF;
} events;

LDD_TDeviceData *device;

} // namespace

namespace nrf51 {
Uart *const uart0 = &fakeUart;
}

namespace armv6m {
void NvicEnable(unsigned irq, uint8_t priority)
{
  nvicEnabled.emplace_back(irq, priority);
}
} // namespace armv6m

extern "C" {
void *pvPortMalloc(size_t size)
{
  void *p = heap + heapUsed;
  heapUsed += (size + 7U) & ~size_t{7U};
  return heapUsed <= sizeof heap ? p : nullptr;
}
void vPortEnterCritical(void)
{
  ++criticalDepth;
  ++criticalEntries;
}
void vPortExitCritical(void)
{
  --criticalDepth;
  txdAtCriticalExit = fakeUart.TXD;
}
}

void AS1_OnBlockReceived(LDD_TUserData *UserDataPtr)
{
  EXPECT_EQ(criticalDepth, 0);
  events.received.push_back(UserDataPtr);
  if (events.rearm) {
    events.rearmResult = AS1_ReceiveBlock(device, &events.rearmByte, 1U);
  }
}

void AS1_OnBlockSent(LDD_TUserData *UserDataPtr)
{
  events.sent.push_back(UserDataPtr);
}

namespace {

int userData; // the address handed back in the events

class QemuAS1Test : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::memset(&fakeUart, 0, sizeof fakeUart);
    heapUsed = 0U;
    criticalDepth = criticalEntries = 0;
    txdAtCriticalExit = 0U;
    nvicEnabled.clear();
    events = Events{};
    std::memset(PE_LDD_DeviceDataList, 0, sizeof PE_LDD_DeviceDataList);
    device = AS1_Init(&userData);
  }

  // One received byte as the UART presents it: RXD loaded, RXDRDY raised, the interrupt taken.
  static void Receive(uint8_t ch, bool lineError = false)
  {
    fakeUart.RXD = ch;
    fakeUart.EVENTS_RXDRDY = 1U;
    fakeUart.EVENTS_ERROR = lineError ? 1U : 0U;
    AS1_Interrupt();
    EXPECT_EQ(fakeUart.EVENTS_RXDRDY, 0U) << "the event is cleared, or the interrupt would repeat";
  }

  // The transmitter has sent the byte in TXD: TXDRDY raised, the interrupt taken. Returns what the
  // driver wrote to TXD next (its old value when it wrote nothing).
  static uint8_t TransmitterReady()
  {
    fakeUart.TXD = 0U;
    fakeUart.EVENTS_TXDRDY = 1U;
    AS1_Interrupt();
    EXPECT_EQ(fakeUart.EVENTS_TXDRDY, 0U);
    return static_cast<uint8_t>(fakeUart.TXD);
  }
};

TEST_F(QemuAS1Test, InitSetsUpTheUartAndItsInterrupt)
{
  EXPECT_EQ(PE_LDD_DeviceDataList[PE_LDD_COMPONENT_AS1_ID], device);
  EXPECT_GT(heapUsed, 0U) << "the record comes from the RTOS heap";
  EXPECT_EQ(fakeUart.ENABLE, nrf51::UART_ENABLE_ENABLED);
  EXPECT_EQ(fakeUart.BAUDRATE, 0x009D5000U) << "38400 baud";
  EXPECT_EQ(fakeUart.CONFIG, 0U) << "8N1 without flow control";
  EXPECT_EQ(fakeUart.PSELTXD, 24U);
  EXPECT_EQ(fakeUart.PSELRXD, 25U);
  EXPECT_EQ(fakeUart.INTENSET, (1U << 2) | (1U << 7)) << "RXDRDY and TXDRDY, no error interrupt";
  EXPECT_EQ(fakeUart.TASKS_STARTRX, 1U);
  EXPECT_EQ(fakeUart.TASKS_STARTTX, 1U);
  ASSERT_EQ(nvicEnabled.size(), 1U);
  EXPECT_EQ(nvicEnabled[0].first, 2U) << "UART0 is the nRF51's IRQ 2";
  EXPECT_EQ(nvicEnabled[0].second, 0xC0U) << "the lowest priority, shared with SysTick and PendSV";
}

TEST_F(QemuAS1Test, RequestCodes)
{
  using Request = LDD_TError (*)(LDD_TDeviceData *, LDD_TData *, word);
  const struct {
    const char *name;
    Request request;
  } cases[] = {{"receive", AS1_ReceiveBlock}, {"send", AS1_SendBlock}};
  LDD_TData buf[2] = {'x', 'y'}; // read and written until the requests complete below
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request(device, buf, 0U), ERR_PARAM_SIZE);
    EXPECT_EQ(c.request(device, buf, 1U), ERR_OK);
    EXPECT_EQ(c.request(device, buf, 1U), ERR_BUSY);
    EXPECT_EQ(c.request(device, buf, 2U), ERR_BUSY);
    EXPECT_EQ(criticalDepth, 0);
  }
  // The two directions are independent: both pending now; each completes and frees its own.
  Receive('a');
  EXPECT_EQ(events.received.size(), 1U);
  LDD_TData b = 0;
  EXPECT_EQ(AS1_ReceiveBlock(device, &b, 1U), ERR_OK);
  EXPECT_EQ(AS1_SendBlock(device, &b, 1U), ERR_BUSY);
  (void)TransmitterReady();
  EXPECT_EQ(AS1_SendBlock(device, &b, 1U), ERR_OK);
}

TEST_F(QemuAS1Test, RequestsAreRegisteredInsideTheKernelsCriticalSection)
{
  LDD_TData rx = 0;
  LDD_TData tx[] = {'T'};
  ASSERT_EQ(AS1_ReceiveBlock(device, &rx, 1U), ERR_OK);
  EXPECT_EQ(criticalEntries, 1);
  ASSERT_EQ(AS1_SendBlock(device, tx, 1U), ERR_OK);
  EXPECT_EQ(criticalEntries, 2);
  EXPECT_EQ(txdAtCriticalExit, 'T') << "the first byte is handed over before the section ends";
}

TEST_F(QemuAS1Test, ReceptionFillsTheBlockThenRaisesTheEventOnce)
{
  LDD_TData buf[4] = {0, 0, 0, '#'};
  ASSERT_EQ(AS1_ReceiveBlock(device, buf, 3U), ERR_OK);
  Receive('a');
  Receive('b');
  EXPECT_TRUE(events.received.empty());
  Receive('c');
  ASSERT_EQ(events.received.size(), 1U);
  EXPECT_EQ(events.received[0], &userData);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 4), "abc#");
  // No reception pending: the byte is lost.
  Receive('d');
  EXPECT_EQ(events.received.size(), 1U);
  EXPECT_EQ(buf[3], '#');
}

TEST_F(QemuAS1Test, LineErrorsAreDiscardedAndCleared)
{
  LDD_TData ch = 0;
  ASSERT_EQ(AS1_ReceiveBlock(device, &ch, 1U), ERR_OK);
  fakeUart.ERRORSRC = 0U;
  Receive('?', true);
  EXPECT_TRUE(events.received.empty());
  EXPECT_EQ(fakeUart.EVENTS_ERROR, 0U);
  EXPECT_EQ(fakeUart.ERRORSRC, 0xFU) << "every cause written back as 1: cleared";
  Receive('k');
  ASSERT_EQ(events.received.size(), 1U);
  EXPECT_EQ(ch, 'k');
}

TEST_F(QemuAS1Test, TheEventMayRearmTheReception)
{
  LDD_TData first = 0;
  events.rearm = true;
  ASSERT_EQ(AS1_ReceiveBlock(device, &first, 1U), ERR_OK);
  Receive('1');
  EXPECT_EQ(events.rearmResult, ERR_OK) << "the request is cleared before the event runs";
  Receive('2');
  EXPECT_EQ(first, '1');
  EXPECT_EQ(events.rearmByte, '2');
  EXPECT_EQ(events.received.size(), 2U);
}

TEST_F(QemuAS1Test, TransmissionOneByteEachReadyEventThenTheEventOnce)
{
  LDD_TData text[] = {'o', 'k', '\n'};
  ASSERT_EQ(AS1_SendBlock(device, text, 3U), ERR_OK);
  EXPECT_EQ(fakeUart.TXD, 'o');
  EXPECT_EQ(TransmitterReady(), 'k');
  EXPECT_EQ(TransmitterReady(), '\n');
  EXPECT_TRUE(events.sent.empty());
  EXPECT_EQ(TransmitterReady(), 0U) << "nothing more to send";
  ASSERT_EQ(events.sent.size(), 1U);
  EXPECT_EQ(events.sent[0], &userData);
  // A ready event with nothing pending (the transmitter was idle) sends nothing, signals nothing.
  EXPECT_EQ(TransmitterReady(), 0U);
  EXPECT_EQ(events.sent.size(), 1U);
}

} // namespace
