#include "probe.h"

#include "Cpu.h"
#include "FSSH1.h"
#include "LEDR.h"
#include "RxBuf3.h"
#include "TmDt1.h"
#include "sim/machine.h"

/* The first command group's entry and its wrapper: inside the firmware image the calls go to the
 * wrapper (host_image in boards/host/CMakeLists.txt, ld's --wrap at the image's own link), which
 * calls the entry by its name. */
extern "C" byte __wrap__Z17LEDR_ParseCommandPKhPbPK15FSSH1_StdIOType(const unsigned char *cmd, bool *handled,
                                                                     FSSH1_ConstStdIOTypePtr io);

namespace board {
namespace probe {

namespace {

class FirmwareProbe final : public sim::Probe {
public:
  bool ReadClock(sim::FirmwareClock &clock) override
  {
    if (!Readable()) {
      return false;
    }
    DATEREC date{};
    TIMEREC time{};
    (void)TmDt1_GetDate(&date);
    (void)TmDt1_GetTime(&time);
    clock = sim::FirmwareClock{date.Year, date.Month, date.Day, time.Hour, time.Min, time.Sec, time.Sec100};
    return true;
  }

  unsigned ReceiveBufferFill() override { return RxBuf3_NofElements(); }

private:
  /* No critical section open, the mask clear and nothing pending: the firmware is between steps. */
  static bool Readable()
  {
    const sim::Machine &machine = sim::TheMachine();
    return (SR_lock == 0U) && !machine.Masked() && !machine.AnyPending() && !machine.InHandler();
  }
};

/* Outside the firmware image: the probe stays over power-ups. */
FirmwareProbe theProbe;

} // namespace

void Receive(SerialRecord &record, uint8_t value)
{
  const BlockRequest &rx = record.rx;
  if ((rx.size == 0U) || (rx.done + 1U != rx.size)) {
    record.Received(value);
    return;
  }
  /* The byte completes the pending block: the firmware's event takes it. */
  const LDD_TData *const block = rx.buffer;
  const word size = rx.size;
  const unsigned held = RxBuf3_NofElements();
  record.Received(value);
  const unsigned kept = RxBuf3_NofElements() - held;
  sim::Machine &machine = sim::TheMachine();
  for (word i = 0U; i < size; ++i) {
    const uint8_t each = block[i];
    const bool stored = i < kept;
    machine.Tell(
        [each, stored](sim::Listener &listener, sim::Cycles at) { listener.HandedOver(each, stored, at); });
  }
}

} // namespace probe
} // namespace board

sim::Board &sim::NativeBoard(void (*reset)())
{
  Machine &machine = TheMachine();
  machine.SetFirmware(reset, &board::probe::theProbe);
  return machine;
}

byte __wrap__Z17LEDR_ParseCommandPKhPbPK15FSSH1_StdIOType(const unsigned char *cmd, bool *handled,
                                                          FSSH1_ConstStdIOTypePtr io)
{
  const char *const text = reinterpret_cast<const char *>(cmd);
  sim::TheMachine().Tell([text](sim::Listener &listener, sim::Cycles at) { listener.Offered(text, at); });
  return LEDR_ParseCommand(cmd, handled, io);
}
