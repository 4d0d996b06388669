/* The Cortex-M0+ core of the simulated KL25Z: Thumb execution (Unicorn), the memory map (flash, SRAM,
 * the peripheral blocks routed to their models, the system control space), the exception model
 * (stacking, EXC_RETURN, MSP/PSP, PRIMASK, the 2-bit priorities, NVIC, SCB, SysTick) and time.
 *
 * Time: every instruction costs its Cortex-M0+ cycles (thumb.h), counted per translation block at
 * the core clock the clock tree gives; sleep (WFI, WFE) jumps to the next deadline. A run never
 * passes a deadline by more than one block: Run() stops the CPU at the block where the time reaches
 * the earliest deadline (a model's, SysTick's, the caller's), lets the models act, takes the
 * interrupts that became pending, and goes on.
 *
 * Nothing is silently ignored: an access no model covers, an access to a peripheral whose clock gate
 * is off, a bus error from a model, a write to flash, a breakpoint and a lockup halt the chip with a
 * report (address, size, read or write, PC and its function from the image's symbols). */
#ifndef CHIP_CORE_H_
#define CHIP_CORE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "image.h"
#include "peripheral.h"

struct uc_struct;

namespace chip {

/* What the core needs of the peripheral side: the models for routing, their clock gates, the clock
 * tree, their deadlines and their reset. ModelsOf<P> adapts chip::Peripherals to it. */
class Models {
public:
  virtual Peripheral *Find(uint32_t address) = 0;
  virtual bool GateOn(uint32_t base) const = 0;
  virtual const Clocks &ClockTree() const = 0;
  virtual Picoseconds NextDeadline() const = 0;
  virtual void Advance() = 0;
  virtual void Reset() = 0;
  virtual ~Models() = default;
};

template <class P> class ModelsOf final : public Models {
public:
  explicit ModelsOf(P &p) : p_(p) {}
  Peripheral *Find(uint32_t address) override { return p_.Find(address); }
  bool GateOn(uint32_t base) const override { return p_.GateOn(base); }
  const Clocks &ClockTree() const override { return p_.ClockTree(); }
  Picoseconds NextDeadline() const override { return p_.NextDeadline(); }
  void Advance() override { p_.Advance(); }
  void Reset() override { p_.Reset(); }

private:
  P &p_;
};

constexpr uint32_t SRAM_BASE = 0x1FFFF000U;
constexpr uint32_t SRAM_SIZE = 16U * 1024U;

enum class Halt { NONE, FAULT, BREAKPOINT, LOCKUP };
/* How Run() ended: the time reached, the CPU gone to sleep (WFI, WFE) just now, the chip halted. */
enum class Outcome { REACHED, WAITING, HALTED };

class Core final : public Bus {
public:
  Core();
  virtual ~Core();
  Core(const Core &) = delete;
  Core &operator=(const Core &) = delete;

  /* The peripheral side (nullptr: none; the clock tree is then a fixed 48 MHz). */
  void Attach(Models *models) { models_ = models; }
  /* The flash from `image`, whose symbols name the functions in reports; `image` must outlive the core. */
  void Load(const Image &image);
  /* Power-on: time 0, the SRAM cleared, then Reset(). */
  void PowerOn();
  /* A chip reset: the core's registers, the system control space and the models as after reset,
   * MSP and PC from the vector table; the SRAM and the time kept. */
  void Reset();
  /* A bad access or an undefined instruction enters HardFault instead of halting the chip
   * (default: halt, as nothing is to be ignored). */
  void SetFaultsHalt(bool halt) { faultsHalt_ = halt; }
  /* The NMI input (the board's NMI pin): pends the NMI. */
  void PendNmi();

  /* Runs until Now() reaches `until`, the CPU starts a sleep (the next Run sleeps on) or the chip
   * halts (Report()). */
  Outcome Run(Picoseconds until);
  /* Ends the current Run() (Outcome::REACHED) at the next block, for the outside to act at once. */
  void Break();
  /* The earliest deadline of SysTick and the models. */
  Picoseconds NextEvent() const;
  Halt Halted() const { return halt_; }
  const std::string &Report() const { return report_; }
  /* The chip resets so far (the watchdog's, SYSRESETREQ) and the last one's source. */
  unsigned Resets() const { return resets_; }
  const std::string &LastReset() const { return lastReset_; }
  /* Asleep (WFI, WFE) with nothing pending that wakes the CPU. */
  bool Sleeping() const;
  uint32_t Pc() const;
  bool InterruptsMasked() const;

  uint64_t Instructions() const { return instructions_; }
  uint64_t Cycles() const { return cycles_; }
  uint64_t SleepCycles() const { return sleepCycles_; }
  uint64_t Exceptions() const { return exceptions_; }
  /* Those taken of exception number `n` (0..47). */
  uint64_t Taken(unsigned n) const { return n < 48U ? taken_[n] : 0U; }
  uint32_t Register(int uc_reg) const;
  bool ReadMemory(uint32_t address, void *bytes, size_t size) const;
  bool WriteMemory(uint32_t address, const void *bytes, size_t size);

  /* Bus */
  Picoseconds Now() const override;
  const Clocks &ClockTree() const override;
  void SetIrq(unsigned irq, bool level) override;
  void RequestReset(const char *why) override;

  /* Unicorn's callbacks (public for the C trampolines). */
  void OnBlock(uint32_t address, uint32_t size);
  void OnInterrupt(uint32_t number);
  bool OnInvalid(int type, uint64_t address, int size);
  uint64_t OnRead(uint32_t address, unsigned size);
  void OnWrite(uint32_t address, unsigned size, uint32_t value);

private:
  struct CachedCost {
    uint16_t size = 0U;
    uint16_t cycles = 0U;
    uint16_t instructions = 0U;
    uint8_t conditional = 0U;
  };
  struct SysTick {
    bool enable = false, tickint = false, coreClock = false, countflag = false;
    uint32_t reload = 0U;
    uint32_t start = 0U;    /* the counter's value at `at` */
    Picoseconds at = 0U;    /* the time of tick 0 */
    uint64_t nextZero = 0U; /* the tick at which the counter next reaches 0 (~0: none) */
  };

  /* time */
  uint64_t CyclesAt(Picoseconds t) const;
  void ClockCheck();
  void Rearm();
  void SleepTo(Picoseconds t);
  bool ServiceDeadlines(bool models);
  bool Wakes() const;
  bool SleepOn(Picoseconds until);
  void ResetIfAsked();
  void Ended(int err);
  bool Interrupted() const;

  /* exceptions */
  int Priority(unsigned exception) const;
  int ExecutionPriority(bool withPrimask) const;
  unsigned HighestPending() const;
  bool TakePending(uint32_t returnAddress);
  bool Enter(unsigned exception, uint32_t returnAddress);
  void Return(uint32_t excReturn);
  void Fault(const std::string &what, uint32_t pc);
  void Stop(Halt why, const std::string &report);
  uint32_t SitePc(uint32_t target) const;
  std::string Where(uint32_t pc) const;

  /* the system control space */
  bool ScsRead(uint32_t offset, uint32_t &value);
  bool ScsWrite(uint32_t offset, uint32_t value);
  uint32_t TickHz() const;
  uint64_t TickAt(Picoseconds t) const;
  Picoseconds TickTime(uint64_t tick) const;
  uint32_t TickValue() const;
  void TickRebase(uint32_t value);
  Picoseconds TickDeadline() const;
  void TickFire();

  bool Route(uint32_t address, unsigned size, bool write, uint32_t &value);
  void BusError(uint32_t address, unsigned size, bool write, const std::string &why);
  const uint8_t *Memory(uint32_t address, size_t size) const;
  uint32_t ReadWord(uint32_t address) const;
  void RegWrite(int reg, uint32_t value);

  std::vector<uint8_t> flash_, sram_; /* the chip's memories, mapped into the engine */
  uc_struct *uc_ = nullptr;
  Models *models_ = nullptr;
  const Image *image_ = nullptr;
  std::vector<CachedCost> costs_;
  bool faultsHalt_ = true;

  /* time */
  uint64_t cycles_ = 0U, instructions_ = 0U, sleepCycles_ = 0U, exceptions_ = 0U;
  uint64_t stopCycles_ = ~uint64_t{0};
  Picoseconds until_ = 0U;
  Picoseconds segmentAt_ = 0U; /* Now() at cycles segmentCycles_, from which hz_ holds */
  uint64_t segmentCycles_ = 0U;
  uint32_t hz_ = 48000000U;
  uint32_t lastEnd_ = 0U;
  bool lastConditional_ = false;
  uint32_t block_ = 0U, blockSize_ = 0U;

  /* exceptions */
  bool attention_ = false, sleeping_ = false, event_ = false, stopRequested_ = false, break_ = false;
  uint64_t active_ = 0U; /* by exception number */
  uint64_t taken_[48] = {};
  bool nmiPending_ = false, pendSv_ = false, pendSt_ = false;
  uint32_t irqEnabled_ = 0U, irqPending_ = 0U, irqLevel_ = 0U;
  uint8_t irqPriority_[32] = {};
  uint32_t shpr2_ = 0U, shpr3_ = 0U, vtor_ = 0U, scr_ = 0U;
  SysTick tick_;

  Halt halt_ = Halt::NONE;
  std::string report_;
  uint32_t faultPc_ = 0U; /* the instruction of the last bad access */
  bool resetRequested_ = false;
  std::string resetWhy_;
  unsigned resets_ = 0U;
  std::string lastReset_;
};

} // namespace chip

#endif /* CHIP_CORE_H_ */
