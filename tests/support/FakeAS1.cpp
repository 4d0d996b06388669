#include "FakeAS1.h"

#include "FSSH1.h"
#include "FakeCpu.h"
#include "PE_Error.h"

namespace fake_as1 {

unsigned initCalls;
bool initWithNull;
bool foreignRecord;
bool sizeNotOne;
bool rxArmed;
unsigned receiveRefusals;
unsigned receiveCalls;
std::vector<unsigned char> wire;
unsigned sendRefusals;
unsigned sendDelay;
unsigned sendCalls;
unsigned sentEvents;
bool txPending;
std::vector<bool> sentFlagAtRequest;

namespace {

int record; /* the driver's record: only its address matters */
LDD_TData *rxBuffer;
LDD_TData *txBuffer;
unsigned txCountdown;

void CompleteSend()
{
  wire.push_back(*txBuffer); /* read at the end, as the hardware reads the caller's buffer */
  txPending = false;
  sentEvents++;
  AS1_OnBlockSent(nullptr);
}

void Advance()
{
  if (txPending && --txCountdown == 0U) {
    CompleteSend();
  }
}

/* The driver's answer to a request: ERR_PARAM_SIZE for size 0, ERR_BUSY while refusing or while a
 * request of that direction is pending, else ERR_OK. */
LDD_TError Admit(LDD_TDeviceData *dev, word size, unsigned &refusals, bool pending)
{
  if (dev != &record) {
    foreignRecord = true;
  }
  if (size != 1U) {
    sizeNotOne = true;
  }
  if (size == 0U) {
    return ERR_PARAM_SIZE;
  }
  if (refusals > 0U) {
    refusals--;
    return ERR_BUSY;
  }
  return pending ? ERR_BUSY : ERR_OK;
}

} /* namespace */

void Reset()
{
  initCalls = 0U;
  initWithNull = true;
  foreignRecord = false;
  sizeNotOne = false;
  rxArmed = false;
  receiveRefusals = 0U;
  receiveCalls = 0U;
  wire.clear();
  sendRefusals = 0U;
  sendDelay = 0U;
  sendCalls = 0U;
  sentEvents = 0U;
  txPending = false;
  sentFlagAtRequest.clear();
  rxBuffer = nullptr;
  txBuffer = nullptr;
  txCountdown = 0U;
  fake_cpu::state.onBusyWait = Advance;
}

bool Receive(unsigned char byte)
{
  if (!rxArmed) {
    return false;
  }
  *rxBuffer = byte;
  rxArmed = false; /* the driver clears the finished request before its event */
  AS1_OnBlockReceived(nullptr);
  return true;
}

void LineError()
{
  AS1_OnError(nullptr);
}

} /* namespace fake_as1 */

using namespace fake_as1;

LDD_TDeviceData *AS1_Init(LDD_TUserData *UserDataPtr)
{
  initCalls++;
  if (UserDataPtr != nullptr) {
    initWithNull = false;
  }
  rxArmed = false;
  txPending = false;
  return &record;
}

LDD_TError AS1_ReceiveBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  receiveCalls++;
  const LDD_TError res = Admit(DeviceDataPtr, Size, receiveRefusals, rxArmed);
  if (res != ERR_OK) {
    return res;
  }
  rxBuffer = BufferPtr;
  rxArmed = true;
  return ERR_OK;
}

LDD_TError AS1_SendBlock(LDD_TDeviceData *DeviceDataPtr, LDD_TData *BufferPtr, word Size)
{
  sendCalls++;
  const LDD_TError res = Admit(DeviceDataPtr, Size, sendRefusals, txPending);
  if (res != ERR_OK) {
    return res;
  }
  sentFlagAtRequest.push_back(FSSH1_SentFlag != 0U);
  txBuffer = BufferPtr;
  txPending = true;
  txCountdown = sendDelay;
  if (txCountdown == 0U) {
    CompleteSend();
  }
  return ERR_OK;
}
