/*
 * Runs a firmware image on a Cortex-M0+ by letting Unicorn execute the instructions and modelling
 * the rest here: time, exceptions, the interrupt controller, SysTick and the routing of register
 * accesses to the peripheral models. Run is the outer loop: it applies a requested reset, serves
 * due deadlines, sleeps or takes a pending exception, then starts Unicorn until a hook stops it.
 * OnBlock charges each block's cycles, and simulated time is derived from that count. Code that
 * changes what may be pending sets attention_, which makes the next block look for an exception to
 * enter. An image must be loaded before PowerOn, which reads the stack pointer and entry point
 * from its first two words.
 */
#include "core.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "thumb.h"

namespace chip {
namespace {

/* Time products (picoseconds times hertz) need more than 64 bits. */
__extension__ typedef unsigned __int128 U128;

constexpr uint32_t PERIPHERALS = 0x40000000U; /* AIPS: the peripheral bridge's slots */
constexpr uint32_t PERIPHERALS_SIZE = 0x80000U;
constexpr uint32_t GPIO = 0x400FF000U;
constexpr uint32_t IOPORT = 0xF8000000U; /* the single-cycle GPIO port */
constexpr uint32_t PAGE = 0x1000U;
constexpr uint32_t SCS = 0xE000E000U;   /* the system control space */
constexpr uint32_t UNTIL = 0xFFFFFFFEU; /* an address no code reaches: runs end by a stop */
constexpr uint16_t WFI = 0xBF30U, WFE = 0xBF20U;

// The numbers serve three ways: as the IPSR value, as the index into the vector table and as the
// bit in active_. IRQ 5 is exception 21, so its vector lies 84 bytes into the table.
constexpr unsigned NMI = 2U, HARD_FAULT = 3U, SVCALL = 11U, PENDSV = 14U, SYSTICK = 15U, IRQ0 = 16U;
constexpr uint32_t EXC_RETURN_HANDLER = 0xFFFFFFF1U, EXC_RETURN_THREAD_MSP = 0xFFFFFFF9U,
                   EXC_RETURN_THREAD_PSP = 0xFFFFFFFDU;
constexpr uint32_t XPSR_T = 1U << 24U, XPSR_ALIGNED = 1U << 9U, CONTROL_SPSEL = 2U;

/* Unicorn's exception numbers (its ARM target's). */
constexpr uint32_t EXCP_UDEF = 1U, EXCP_SWI = 2U, EXCP_BKPT = 7U, EXCP_EXCEPTION_EXIT = 8U;

/* System control space offsets. */
enum : uint32_t {
  SYST_CSR = 0x010U,
  SYST_RVR = 0x014U,
  SYST_CVR = 0x018U,
  SYST_CALIB = 0x01CU,
  NVIC_ISER = 0x100U,
  NVIC_ICER = 0x180U,
  NVIC_ISPR = 0x200U,
  NVIC_ICPR = 0x280U,
  NVIC_IPR0 = 0x400U,
  NVIC_IPR7 = 0x41CU,
  SCB_CPUID = 0xD00U,
  SCB_ICSR = 0xD04U,
  SCB_VTOR = 0xD08U,
  SCB_AIRCR = 0xD0CU,
  SCB_SCR = 0xD10U,
  SCB_CCR = 0xD14U,
  SCB_SHPR2 = 0xD1CU,
  SCB_SHPR3 = 0xD20U,
};
constexpr uint32_t CPUID_M0PLUS = 0x410CC601U; /* ARM Cortex-M0+ r0p1 */
constexpr uint32_t CCR_FIXED = 0x208U;         /* STKALIGN, UNALIGN_TRP */
constexpr uint32_t AIRCR_VECTKEY = 0x05FAU, AIRCR_VECTKEYSTAT = 0xFA05U, AIRCR_SYSRESETREQ = 4U;
constexpr uint32_t ICSR_NMIPENDSET = 1U << 31U, ICSR_PENDSVSET = 1U << 28U, ICSR_PENDSVCLR = 1U << 27U,
                   ICSR_PENDSTSET = 1U << 26U, ICSR_PENDSTCLR = 1U << 25U, ICSR_ISRPENDING = 1U << 22U;
constexpr uint32_t CSR_ENABLE = 1U, CSR_TICKINT = 2U, CSR_CLKSOURCE = 4U, CSR_COUNTFLAG = 1U << 16U;
constexpr uint32_t SCR_SLEEPONEXIT = 2U, SCR_WRITABLE = 0x16U; /* SLEEPONEXIT, SLEEPDEEP, SEVONPEND */
/* The SysTick calibration value: no reference clock figure given (TENMS 0, SKEW). */
constexpr uint32_t CALIB = 0x40000000U;
// Marks a SysTick that will not reach zero; TickDeadline turns it into NEVER.
constexpr uint64_t NO_TICK = ~uint64_t{0};

// The user pointer is the `this` that the constructor gave Unicorn with each hook and window.
Core *Of(void *user)
{
  return static_cast<Core *>(user);
}

void BlockHook(uc_engine *, uint64_t address, uint32_t size, void *user)
{
  Of(user)->OnBlock(static_cast<uint32_t>(address), size);
}
void InterruptHook(uc_engine *, uint32_t number, void *user)
{
  Of(user)->OnInterrupt(number);
}
bool InvalidHook(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user)
{
  return Of(user)->OnInvalid(type, address, size);
}
/* One pair of trampolines per memory-mapped window, its base address in the template. */
template <uint32_t BASE> uint64_t MmioRead(uc_engine *, uint64_t offset, unsigned size, void *user)
{
  // Unicorn hands over the offset inside the window; adding BASE restores the full address that
  // OnRead and Route compare against.
  return Of(user)->OnRead(BASE + static_cast<uint32_t>(offset), size);
}
template <uint32_t BASE>
void MmioWrite(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user)
{
  Of(user)->OnWrite(BASE + static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
}
template <uint32_t BASE> void MapWindow(uc_engine *uc, uint32_t size, Core *core)
{
  uc_mmio_map(uc, BASE, size, MmioRead<BASE>, core, MmioWrite<BASE>, core);
}

std::string Hex8(uint32_t value)
{
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

const char *ExceptionName(unsigned n)
{
  static const char *const NAMES[16] = {"thread mode", "Reset", "NMI",    "HardFault", "4",  "5",
                                        "6",           "7",     "8",      "9",         "10", "SVCall",
                                        "12",          "13",    "PendSV", "SysTick"};
  return n < 16U ? NAMES[n] : "IRQ";
}

std::string ExceptionText(unsigned n)
{
  return n < 16U ? ExceptionName(n) : "IRQ " + std::to_string(n - IRQ0);
}

// Stands in for the models' clock tree while no models are attached, so that the time arithmetic
// has a frequency to divide by.
Clocks FixedClocks()
{
  Clocks c;
  c.core = 48000000U;
  c.bus = 24000000U;
  return c;
}

} // namespace

// The flash starts as 0xFF, its erased state. Thumb instructions start at even addresses, so one
// cost entry per halfword covers each possible block start.
Core::Core() : flash_(FLASH_SIZE, 0xFFU), sram_(SRAM_SIZE, 0U), costs_(FLASH_SIZE / 2U)
{
  uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_);
  // The CPU model has to be chosen before another call makes Unicorn set up the CPU.
  uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0);
  /* The memories are ours: the exception frames, the vectors and the code's costs are read and
   * written in place. No code runs from the SRAM, so writes there need not reach translated code. */
  uc_mem_map_ptr(uc_, 0U, FLASH_SIZE, UC_PROT_READ | UC_PROT_EXEC, flash_.data());
  uc_mem_map_ptr(uc_, SRAM_BASE, SRAM_SIZE, UC_PROT_ALL, sram_.data());
  /* One exit address for good: uc_emu_start does not rebuild its set of exits at every start. */
  uint64_t exit = UNTIL;
  uc_ctl_exits_enable(uc_);
  uc_ctl_set_exits(uc_, &exit, 1U);
  MapWindow<PERIPHERALS>(uc_, PERIPHERALS_SIZE, this);
  MapWindow<GPIO>(uc_, PAGE, this);
  MapWindow<IOPORT>(uc_, PAGE, this);
  MapWindow<SCS>(uc_, PAGE, this);
  uc_hook hook = 0U;
  // A range whose begin (1) is above its end (0) tells Unicorn to apply the hook to all addresses.
  uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(BlockHook), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(InterruptHook), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(InvalidHook), this, 1, 0);
}

Core::~Core()
{
  // The engine is closed in the destructor's body, while flash_ and sram_, which it has mapped,
  // still exist.
  uc_close(uc_);
}

// Keeps a pointer to the image for Where, so the image must outlive its use here, and its flash
// must fit in FLASH_SIZE. Registers and SRAM stay as they were until PowerOn or Reset.
void Core::Load(const Image &image)
{
  image_ = &image;
  std::fill(flash_.begin(), flash_.end(), uint8_t{0xFFU});
  std::copy(image.Flash().begin(), image.Flash().end(), flash_.begin());
  // Translations and block costs both derive from the old flash bytes; leaving either in place
  // would run or charge code that has been replaced.
  uc_ctl_remove_cache(uc_, 0U, FLASH_SIZE);
  std::fill(costs_.begin(), costs_.end(), CachedCost{});
}

/* ---- time ---- */

const Clocks &Core::ClockTree() const
{
  static const Clocks FIXED = FixedClocks();
  return models_ != nullptr ? models_->ClockTree() : FIXED;
}

// Time is the start of the current segment, a stretch with one core frequency, plus the cycles run
// since, rounded down to a picosecond. At 48 MHz one cycle gives 20833 ps and 48 cycles give
// exactly 1000000 ps.
Picoseconds Core::Now() const
{
  return segmentAt_ +
         static_cast<Picoseconds>(static_cast<U128>(cycles_ - segmentCycles_) * PS_PER_SECOND / hz_);
}

// The inverse of Now, rounded up so that Now has reached `t` once the returned count is reached.
// At 48 MHz, 20833 ps gives 1 cycle but 20834 ps gives 2. Times at or before the segment's start
// give the segment's first cycle.
uint64_t Core::CyclesAt(Picoseconds t) const
{
  if (t == NEVER) {
    return ~uint64_t{0};
  }
  if (t <= segmentAt_) {
    return segmentCycles_;
  }
  const auto span = static_cast<U128>(t - segmentAt_) * hz_;
  return segmentCycles_ + static_cast<uint64_t>((span + PS_PER_SECOND - 1U) / PS_PER_SECOND);
}

// Starts a new time segment when the core frequency changes, so that cycles already run keep the
// length they had. A frequency of 0 is ignored, because hz_ is a divisor.
void Core::ClockCheck()
{
  const uint32_t hz = ClockTree().core;
  if (hz != hz_ && hz != 0U) {
    // Both values are read before hz_ changes, as each is computed from the old frequency.
    const uint32_t value = TickValue();
    const Picoseconds now = Now();
    segmentAt_ = now;
    segmentCycles_ = cycles_;
    hz_ = hz;
    if (tick_.enable && tick_.coreClock) {
      TickRebase(value);
    }
  }
}

Picoseconds Core::NextEvent() const
{
  Picoseconds next = TickDeadline();
  if (models_ != nullptr) {
    next = std::min(next, models_->NextDeadline());
  }
  return next;
}

/* The block hook stops the CPU at the first block that starts at or after this. */
void Core::Rearm()
{
  // The limit is a snapshot: whatever moves a deadline or the clock during a run must call this
  // again, or the CPU would run past the new deadline.
  stopCycles_ = CyclesAt(std::min(NextEvent(), until_));
}

void Core::SleepTo(Picoseconds t)
{
  // The max keeps time from running backwards when `t` has already passed. Skipped cycles go into
  // cycles_ as well as sleepCycles_, so Now moves on through sleep.
  const uint64_t target = std::max(CyclesAt(t), cycles_);
  sleepCycles_ += target - cycles_;
  cycles_ = target;
}

/* Lets every model and SysTick act whose deadline the time has reached; true if any did. */
bool Core::ServiceDeadlines(bool models)
{
  // With `models` false SysTick alone is brought up to date, as the SysTick register accesses need
  // in the middle of a block.
  bool acted = false;
  // Acting on one deadline can make another due, so the loop repeats until a round finds none.
  // Time stands still here, and the bound turns a deadline that stays due into a halt instead of
  // an endless loop.
  for (unsigned round = 0U; round < 1000U; ++round) {
    const Picoseconds now = Now();
    bool any = false;
    if (models && models_ != nullptr && models_->NextDeadline() <= now) {
      models_->Advance();
      ClockCheck();
      any = true;
    }
    if (TickDeadline() <= now) {
      TickFire();
      any = true;
    }
    if (!any) {
      return acted;
    }
    acted = true;
  }
  Stop(Halt::FAULT, "a deadline at " + std::to_string(Now()) + " ps does not move after its model acted");
  return acted;
}

/* ---- the run ---- */

/* A pending exception that would preempt (PRIMASK aside) ends a sleep. */
bool Core::Wakes() const
{
  // PRIMASK is left out, so an interrupt ends WFI even while masked; the code after WFI then runs
  // first, and the handler waits until PRIMASK is cleared.
  const unsigned pending = HighestPending();
  return pending != 0U && Priority(pending) < ExecutionPriority(false);
}

bool Core::Sleeping() const
{
  return sleeping_ && !Wakes();
}

uint32_t Core::Pc() const
{
  return Register(UC_ARM_REG_PC);
}

bool Core::InterruptsMasked() const
{
  return (Register(UC_ARM_REG_PRIMASK) & 1U) != 0U;
}

/* What ended uc_emu_start when no stop of ours did: a fault, or WFI/WFE. */
void Core::Ended(int err)
{
  // After WFI or WFE the PC already points past the instruction, which is why the halfword before
  // it is examined below.
  const uint32_t at = Register(UC_ARM_REG_PC);
  if (err == UC_ERR_INSN_INVALID || err == UC_ERR_EXCEPTION) {
    Fault("undefined instruction", at);
    return;
  }
  if (err != UC_ERR_OK) {
    /* a memory fault: OnInvalid described it and, without the halt, left it for HardFault */
    Fault(report_, faultPc_);
    return;
  }
  uint16_t last = 0U;
  ReadMemory(at - 2U, &last, 2U);
  // WFE sleeps only if no event is recorded. A recorded one, set by exception entry or return, is
  // used up and execution goes straight on.
  if (last == WFI || (last == WFE && !event_)) {
    sleeping_ = true;
  } else if (last == WFE) {
    event_ = false;
  } else {
    Stop(Halt::FAULT, "the CPU stopped at " + Where(at) + " for no known reason");
  }
}

void Core::Break()
{
  // break_ outlives the stop itself: Run sees it on its next pass, clears it and returns REACHED.
  break_ = true;
  stopRequested_ = true;
  uc_emu_stop(uc_);
}

// Tells Run that a stop asked for here ended the emulation. Ended must then be skipped, as it
// would take the stop for a sleep or a fault.
bool Core::Interrupted() const
{
  return halt_ != Halt::NONE || resetRequested_ || stopRequested_;
}

/* The CPU asleep: time jumps to the next deadline or to `until`; false while it sleeps on. */
bool Core::SleepOn(Picoseconds until)
{
  // Time advances by one event at most per call. When that event does not wake the CPU the result
  // is false, and Run comes round again until `until` is reached.
  if (!Wakes()) {
    SleepTo(std::min(NextEvent(), until));
    ServiceDeadlines(true);
    if (!Wakes()) {
      return false;
    }
  }
  sleeping_ = false;
  return true;
}

/* A reset a model or SYSRESETREQ asked for, done before the next instruction. */
void Core::ResetIfAsked()
{
  if (resetRequested_) {
    resetRequested_ = false;
    // Counted here and not in Reset, so the reset that PowerOn performs is not included.
    ++resets_;
    lastReset_ = resetWhy_;
    Reset();
  }
}

// Returns REACHED at `until` or after Break, HALTED once a halt is recorded, and WAITING as soon
// as WFI or WFE puts the CPU to sleep. WAITING comes before any sleep time has passed; the next
// call takes the sleep up from there.
Outcome Core::Run(Picoseconds until)
{
  until_ = until;
  while (halt_ == Halt::NONE) {
    ResetIfAsked();
    ServiceDeadlines(true);
    // SleepOn moves time, so it is called only when neither a halt nor a break is waiting.
    const bool awake = halt_ == Halt::NONE && !break_ && (!sleeping_ || SleepOn(until));
    if (halt_ != Halt::NONE) {
      break;
    }
    if (break_ || Now() >= until) {
      break_ = false;
      return Outcome::REACHED;
    }
    if (!awake) {
      continue;
    }
    // Serving deadlines or waking may have left an exception pending; entering it now makes the
    // emulation start in its handler.
    TakePending(Register(UC_ARM_REG_PC));
    if (halt_ != Halt::NONE) {
      break;
    }
    Rearm();
    // Cleared just before the start, so that Interrupted reports on this stretch and not on an
    // earlier stop.
    stopRequested_ = false;
    // Bit 0 of the start address selects Thumb state; the PC register reads back without it.
    const uc_err err = uc_emu_start(uc_, Register(UC_ARM_REG_PC) | 1U, UNTIL, 0, 0);
    if (!Interrupted()) {
      Ended(err);
      if (sleeping_) {
        return Outcome::WAITING;
      }
    }
  }
  return Outcome::HALTED;
}

// The first reason wins: a later call still stops Unicorn but leaves halt_ and report_ as they
// are, so the report names the original cause.
void Core::Stop(Halt why, const std::string &report)
{
  if (halt_ == Halt::NONE) {
    halt_ = why;
    report_ = report;
  }
  stopRequested_ = true;
  uc_emu_stop(uc_);
}

std::string Core::Where(uint32_t pc) const
{
  std::string text = "PC " + Hex8(pc);
  const std::string function = image_ != nullptr ? image_->FunctionAt(pc) : std::string();
  if (!function.empty()) {
    text += " (" + function + ")";
  }
  return text;
}

// Unicorn calls this before the block executes, and the whole cost is charged at once. A register
// access inside the block therefore sees the time of the block's end.
void Core::OnBlock(uint32_t address, uint32_t size)
{
  if (cycles_ >= stopCycles_ || attention_) {
    if (cycles_ >= stopCycles_ || resetRequested_ || halt_ != Halt::NONE) {
      stopRequested_ = true;
      uc_emu_stop(uc_);
      return;
    }
    // Cleared before the look, since TakePending sets it again when PRIMASK is what holds the
    // exception back.
    attention_ = false;
    /* The PC register is not brought up to date at a block's start: the block's address is the
     * return address. */
    if (TakePending(address)) {
      return; /* the handler runs first: this block has not run */
    }
  }
  // The charged cost assumed a taken branch, which takes one cycle more than falling through. The
  // next block starting exactly where the last one ended shows that the branch was not taken.
  if (lastConditional_ && address == lastEnd_) {
    --cycles_; /* the conditional branch before fell through */
  }
  CachedCost cost;
  // The size must match as well, because blocks of different lengths can start at the same
  // address. A block at 0x100 uses entry 128.
  if (address < FLASH_SIZE && address + size <= FLASH_SIZE && costs_[address / 2U].size == size) {
    cost = costs_[address / 2U];
  } else {
    uint8_t code[1024];
    const uint32_t n = std::min<uint32_t>(size, sizeof code);
    ReadMemory(address, code, n);
    const BlockCost c = CostOf(code, n);
    cost.size = static_cast<uint16_t>(size);
    cost.cycles = static_cast<uint16_t>(c.cycles);
    cost.instructions = static_cast<uint16_t>(c.instructions);
    cost.conditional = c.lastConditional ? 1U : 0U;
    // costs_ covers the flash alone, so a block outside it is worked out again each time it runs.
    if (address < FLASH_SIZE && address + size <= FLASH_SIZE) {
      costs_[address / 2U] = cost;
    }
  }
  cycles_ += cost.cycles;
  instructions_ += cost.instructions;
  lastEnd_ = address + size;
  lastConditional_ = cost.conditional != 0U;
  // Kept for SitePc, which searches this block for the instruction behind a refused access.
  block_ = address;
  blockSize_ = size;
}

/* ---- exceptions ---- */

int Core::Priority(unsigned exception) const
{
  // A lower number is more urgent. Configurable priorities keep the top two bits of their byte,
  // giving 0, 64, 128 or 192. With shpr3_ at 0x80400000, SysTick has 128 and PendSV 64.
  switch (exception) {
  case NMI:
    return -2;
  case HARD_FAULT:
    return -1;
  case SVCALL:
    return static_cast<int>(shpr2_ >> 24U) & 0xC0;
  case PENDSV:
    return static_cast<int>(shpr3_ >> 16U) & 0xC0;
  case SYSTICK:
    return static_cast<int>(shpr3_ >> 24U) & 0xC0;
  default:
    // 256 is below every configurable priority, the same level that ExecutionPriority gives to
    // thread mode.
    return exception >= IRQ0 ? irqPriority_[exception - IRQ0] & 0xC0 : 256;
  }
}

int Core::ExecutionPriority(bool withPrimask) const
{
  // Takes the most urgent of the active exceptions, clearing the lowest set bit of the copy each
  // turn. With SysTick active at 128 and an IRQ at 64 the result is 64; PRIMASK raises it to 0,
  // which NMI and HardFault still beat.
  int priority = 256;
  for (uint64_t active = active_; active != 0U; active &= active - 1U) {
    priority = std::min(priority, Priority(static_cast<unsigned>(__builtin_ctzll(active))));
  }
  if (withPrimask && priority > 0 && (Register(UC_ARM_REG_PRIMASK) & 1U) != 0U) {
    priority = 0;
  }
  return priority;
}

/* The pending exception that would be taken first, 0 for none. An interrupt's request line keeps it
 * pending while high, except while its handler is active. */
unsigned Core::HighestPending() const
{
  unsigned best = 0U;
  // 512 is above anything Priority returns, so the first candidate is accepted.
  int bestPriority = 512;
  auto consider = [&](unsigned n) {
    // The comparison is strict, so on equal priority the candidate offered first stays. The calls
    // below run in ascending exception number, which gives ties to the lower number as the
    // architecture requires.
    if (Priority(n) < bestPriority) {
      best = n;
      bestPriority = Priority(n);
    }
  };
  if (nmiPending_) {
    consider(NMI);
  }
  if (pendSv_) {
    consider(PENDSV);
  }
  if (pendSt_) {
    consider(SYSTICK);
  }
  // Leaves out lines whose handler is running. If the line is still high when the handler returns,
  // the interrupt counts as pending again.
  const uint32_t activeIrqs = static_cast<uint32_t>(active_ >> IRQ0);
  for (uint32_t irqs = (irqPending_ | (irqLevel_ & ~activeIrqs)) & irqEnabled_; irqs != 0U;
       irqs &= irqs - 1U) {
    consider(IRQ0 + static_cast<unsigned>(__builtin_ctz(irqs)));
  }
  return best;
}

// True means that the registers now point at the handler and `returnAddress` is in its frame, so
// the caller must not go on with the interrupted code.
bool Core::TakePending(uint32_t returnAddress)
{
  const unsigned pending = HighestPending();
  if (pending == 0U) {
    return false;
  }
  // Equal priority does not preempt. Wakes ignores PRIMASK, so attention_ stays set just when
  // PRIMASK is the obstacle, as no hook reports its clearing. An exception held back by a running
  // handler needs no polling: Return sets attention_ when that handler ends.
  if (Priority(pending) >= ExecutionPriority(true)) {
    /* masked: look again at every block while PRIMASK may be the only reason */
    attention_ = Wakes();
    return false;
  }
  return Enter(pending, returnAddress);
}

uint32_t Core::Register(int reg) const
{
  uint32_t value = 0U;
  uc_reg_read(uc_, reg, &value);
  return value;
}

void Core::RegWrite(int reg, uint32_t value)
{
  uc_reg_write(uc_, reg, &value);
}

bool Core::ReadMemory(uint32_t address, void *bytes, size_t size) const
{
  const uint8_t *const at = Memory(address, size);
  if (at != nullptr) {
    std::memcpy(bytes, at, size);
    return true;
  }
  return uc_mem_read(uc_, address, bytes, size) == UC_ERR_OK;
}

bool Core::WriteMemory(uint32_t address, const void *bytes, size_t size)
{
  // Unsigned subtraction wraps for addresses below SRAM_BASE, so one comparison checks both ends.
  // The size is compared with the room left instead of being added to the address, which could
  // overflow. Other addresses, the flash included, go through Unicorn.
  uint8_t *const at = address - SRAM_BASE < SRAM_SIZE && size <= SRAM_BASE + SRAM_SIZE - address
                          ? sram_.data() + (address - SRAM_BASE)
                          : nullptr;
  if (at != nullptr) {
    std::memcpy(at, bytes, size);
    return true;
  }
  return uc_mem_write(uc_, address, bytes, size) == UC_ERR_OK;
}

/* The flash's or the SRAM's bytes at [address, address + size), nullptr outside them. */
const uint8_t *Core::Memory(uint32_t address, size_t size) const
{
  if (address < FLASH_SIZE && size <= FLASH_SIZE - address) {
    return flash_.data() + address;
  }
  if (address - SRAM_BASE < SRAM_SIZE && size <= SRAM_BASE + SRAM_SIZE - address) {
    return sram_.data() + (address - SRAM_BASE);
  }
  return nullptr;
}

uint32_t Core::ReadWord(uint32_t address) const
{
  // The bytes are copied as they lie in memory, which needs a little-endian host like the core.
  uint32_t value = 0U;
  ReadMemory(address, &value, 4U);
  return value;
}

namespace {
// True if a whole 32-byte exception frame fits at `sp`; the highest address accepted is 32 bytes
// below the SRAM's end.
bool InSram(uint32_t sp)
{
  return sp >= SRAM_BASE && sp - SRAM_BASE <= SRAM_SIZE - 32U;
}
// The order of the first six frame words is fixed by the architecture, and Enter and Return both
// rely on it. The return address and xPSR follow as words 6 and 7.
const int FRAME_REGS[6] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                           UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
} // namespace

/* Exception entry: the 8-word frame on the current stack (8-byte aligned, the realignment noted in
 * the stacked xPSR), handler mode on the main stack, LR the EXC_RETURN that leads back. */
bool Core::Enter(unsigned exception, uint32_t returnAddress)
{
  const uint32_t ipsr = Register(UC_ARM_REG_IPSR) & 0x3FU;
  const uint32_t control = Register(UC_ARM_REG_CONTROL);
  // Handler mode uses the main stack whatever CONTROL says, so SPSEL counts only when IPSR is 0.
  const bool processStack = ipsr == 0U && (control & CONTROL_SPSEL) != 0U;
  const uint32_t msp = Register(UC_ARM_REG_MSP);
  const uint32_t psp = Register(UC_ARM_REG_PSP);
  uint32_t sp = processStack ? psp : msp;
  uint32_t xpsr = (Register(UC_ARM_REG_XPSR) & 0xF0000000U) | XPSR_T | ipsr;
  // With SP at 0x20001004 the padding gives 0x20001000 and the frame starts at 0x20000FE0. Bit 9
  // of the stacked xPSR records the 4 extra bytes, so Return adds 32 + 4 and arrives at 0x20001004
  // again.
  if ((sp & 4U) != 0U) {
    sp -= 4U;
    xpsr |= XPSR_ALIGNED;
  }
  sp -= 32U;
  const uint32_t vector = ReadWord((vtor_ & ~0x7FU) + 4U * exception);
  // Both checks come before the first write, so a lockup leaves the registers and the stack as
  // they were for the report.
  if (!InSram(sp) || (sp & 3U) != 0U) {
    Stop(Halt::LOCKUP, "lockup: entering " + ExceptionText(exception) + ", the stack pointer " + Hex8(sp) +
                           " is outside the SRAM");
    return false;
  }
  if ((vector & 1U) == 0U) {
    Stop(Halt::LOCKUP, "lockup: the vector of " + ExceptionText(exception) + " is " + Hex8(vector) +
                           ", without the Thumb bit");
    return false;
  }
  uint32_t frame[8];
  for (int i = 0; i < 6; ++i) {
    frame[i] = Register(FRAME_REGS[i]);
  }
  frame[6] = returnAddress & ~1U;
  frame[7] = xpsr;
  WriteMemory(sp, frame, sizeof frame);
  RegWrite(UC_ARM_REG_IPSR, exception);
  // Only the stack that took the frame moves; the other pointer is written back unchanged.
  RegWrite(UC_ARM_REG_MSP, processStack ? msp : sp);
  RegWrite(UC_ARM_REG_PSP, processStack ? sp : psp);
  RegWrite(UC_ARM_REG_LR, ipsr != 0U     ? EXC_RETURN_HANDLER
                          : processStack ? EXC_RETURN_THREAD_PSP
                                         : EXC_RETURN_THREAD_MSP);
  RegWrite(UC_ARM_REG_PC, vector | 1U);
  active_ |= uint64_t{1} << exception;
  ++exceptions_;
  ++taken_[exception];
  // Entry uses up the pending state. HardFault and SVCall have none, being entered directly. For
  // an IRQ the latched request is cleared, while a line that is still high stays in irqLevel_.
  if (exception == NMI) {
    nmiPending_ = false;
  } else if (exception == PENDSV) {
    pendSv_ = false;
  } else if (exception == SYSTICK) {
    pendSt_ = false;
  } else if (exception >= IRQ0) {
    irqPending_ &= ~(1U << (exception - IRQ0));
  }
  // Exception entry sets the event register, so a later WFE does not sleep the first time.
  event_ = true;
  sleeping_ = false;
  return true;
}

/* Exception return: EXC_RETURN in the PC leaves the active exception for the mode and stack it names,
 * the frame unstacked and the realignment undone. */
void Core::Return(uint32_t excReturn)
{
  const uint32_t ipsr = Register(UC_ARM_REG_IPSR) & 0x3FU;
  if (excReturn != EXC_RETURN_HANDLER && excReturn != EXC_RETURN_THREAD_MSP &&
      excReturn != EXC_RETURN_THREAD_PSP) {
    Fault("exception return with EXC_RETURN " + Hex8(excReturn), excReturn);
    return;
  }
  // IPSR names the handler that is ending; dropping its bit lowers the execution priority to that
  // of whatever it interrupted.
  active_ &= ~(uint64_t{1} << ipsr);
  const bool processStack = excReturn == EXC_RETURN_THREAD_PSP;
  const uint32_t msp = Register(UC_ARM_REG_MSP);
  const uint32_t psp = Register(UC_ARM_REG_PSP);
  const uint32_t sp = processStack ? psp : msp;
  if (!InSram(sp)) {
    Stop(Halt::LOCKUP, "lockup: returning from " + ExceptionText(ipsr) + ", the stack pointer " + Hex8(sp) +
                           " is outside the SRAM");
    return;
  }
  uint32_t frame[8];
  ReadMemory(sp, frame, sizeof frame);
  const uint32_t after = sp + 32U + ((frame[7] & XPSR_ALIGNED) != 0U ? 4U : 0U);
  const uint32_t control = Register(UC_ARM_REG_CONTROL);
  // Returning to a handler restores the interrupted handler's number from the frame; thread mode
  // is number 0.
  RegWrite(UC_ARM_REG_IPSR, excReturn == EXC_RETURN_HANDLER ? frame[7] & 0x3FU : 0U);
  RegWrite(UC_ARM_REG_CONTROL, processStack ? control | CONTROL_SPSEL : control & ~CONTROL_SPSEL);
  RegWrite(UC_ARM_REG_MSP, processStack ? msp : after);
  RegWrite(UC_ARM_REG_PSP, processStack ? after : psp);
  for (int i = 0; i < 6; ++i) {
    RegWrite(FRAME_REGS[i], frame[i]);
  }
  RegWrite(UC_ARM_REG_XPSR_NZCVQ, frame[7] & 0xF8000000U);
  RegWrite(UC_ARM_REG_PC, frame[6] | 1U);
  event_ = true;
  attention_ = true; /* what this handler held back may be taken now */
  // Sleeps only on the way back to thread mode, not to an interrupted handler. Setting
  // stopRequested_ keeps Run from calling Ended, so the loop goes on to SleepOn without returning
  // WAITING.
  if (excReturn != EXC_RETURN_HANDLER && (scr_ & SCR_SLEEPONEXIT) != 0U) {
    sleeping_ = true;
    stopRequested_ = true;
    uc_emu_stop(uc_);
  }
}

/* A synchronous fault at `pc`: HardFault, a lockup inside HardFault or NMI, or (the default) a halt. */
void Core::Fault(const std::string &what, uint32_t pc)
{
  const std::string report = what + " at " + Where(pc);
  // In this mode HardFault is not entered, so the report names the faulting instruction instead of
  // wherever a handler ends up.
  if (faultsHalt_) {
    Stop(Halt::FAULT, report);
    return;
  }
  // A negative priority means that NMI or HardFault is active, and HardFault cannot preempt
  // either. PRIMASK is left out because it does not mask HardFault.
  if (ExecutionPriority(false) < 0) {
    Stop(Halt::LOCKUP, "lockup: " + report + " in " + ExceptionText(Register(UC_ARM_REG_IPSR) & 0x3FU));
    return;
  }
  report_ = report;
  // The faulting instruction's own address is stacked, so a handler that simply returns would run
  // it again.
  Enter(HARD_FAULT, pc);
}

void Core::OnInterrupt(uint32_t number)
{
  const uint32_t pc = Register(UC_ARM_REG_PC);
  switch (number) {
  case EXCP_EXCEPTION_EXIT:
    // The PC is reported with bit 0 clear while EXC_RETURN values are odd: 0xFFFFFFF8 becomes
    // 0xFFFFFFF9.
    Return(pc | 1U);
    break;
  case EXCP_SWI:
    // SVC is synchronous and cannot wait as pending, so one that may not preempt becomes a fault.
    // The PC is already past the 2-byte instruction: it serves as the return address, and the
    // fault is reported 2 bytes earlier.
    if (Priority(SVCALL) < ExecutionPriority(true)) {
      Enter(SVCALL, pc);
    } else {
      Fault("SVC with SVCall masked or lower than the running priority", pc - 2U);
    }
    break;
  case EXCP_BKPT: {
    uint16_t bkpt = 0U;
    // Here the PC still points at the BKPT itself, whose low byte is its operand: 0xBEAB is
    // reported as BKPT 0xAB.
    ReadMemory(pc, &bkpt, 2U);
    char text[16];
    std::snprintf(text, sizeof text, "BKPT 0x%02X", bkpt & 0xFFU);
    Stop(Halt::BREAKPOINT, std::string(text) + " at " + Where(pc) + " in " +
                               ExceptionText(Register(UC_ARM_REG_IPSR) & 0x3FU) +
                               ": no debugger to take it, the chip stops");
    break;
  }
  case EXCP_UDEF:
    Fault("undefined instruction", pc);
    break;
  default:
    Fault("CPU exception " + std::to_string(number), pc);
    break;
  }
}

// Gives AccessSite the current registers, with the block's start as the PC, and the block's code
// to find the instruction that accesses `target`. With no block recorded, or its code unreadable,
// the PC register is used instead.
uint32_t Core::SitePc(uint32_t target) const
{
  uint32_t regs[16];
  for (int i = 0; i < 13; ++i) {
    regs[i] = Register(UC_ARM_REG_R0 + i);
  }
  regs[13] = Register(UC_ARM_REG_SP);
  regs[14] = Register(UC_ARM_REG_LR);
  regs[15] = block_;
  uint8_t code[1024];
  const uint32_t n = std::min<uint32_t>(blockSize_, sizeof code);
  if (n == 0U || !ReadMemory(block_, code, n)) {
    return Register(UC_ARM_REG_PC);
  }
  return AccessSite(code, n, block_, regs, target);
}

// Returning false makes Unicorn give up the access and end with a memory error. Unless the run was
// halted here, Ended then raises the fault from report_ and faultPc_.
bool Core::OnInvalid(int type, uint64_t address, int size)
{
  const auto a = static_cast<uint32_t>(address);
  if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
    faultPc_ = a;
    report_ = "instruction fetch from " + Hex8(a) + ", which no memory covers";
  } else {
    const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
    // The flash is mapped without write permission, so a store to it arrives here and gets its own
    // explanation.
    const bool flash = a < FLASH_SIZE;
    BusError(a, static_cast<unsigned>(size), write,
             flash ? "the flash is written only through its controller"
                   : "no memory or peripheral covers it");
  }
  return false;
}

void Core::BusError(uint32_t address, unsigned size, bool write, const std::string &why)
{
  faultPc_ = SitePc(address);
  const std::string what = std::string("bus fault: ") + (write ? "write" : "read") + " of " +
                           std::to_string(size) + (size == 1U ? " byte " : " bytes ") +
                           (write ? "to " : "from ") + Hex8(address) + ": " + why;
  // Without faultsHalt_ the text is left without a location, because Fault appends it when Ended
  // passes report_ on.
  if (faultsHalt_) {
    Stop(Halt::FAULT, what + ", at " + Where(faultPc_));
  } else {
    report_ = what;
  }
}

/* ---- the peripheral blocks and the system control space ---- */

bool Core::Route(uint32_t address, unsigned size, bool write, uint32_t &value)
{
  // The wrapping subtraction sends addresses below SCS past PAGE as well, so one comparison
  // selects the window.
  if (address - SCS < PAGE) {
    if (size != 4U) {
      BusError(address, size, write, "the system control space takes word accesses only");
      return false;
    }
    const bool ok = write ? ScsWrite(address - SCS, value) : ScsRead(address - SCS, value);
    if (!ok) {
      BusError(address, size, write, "no system control register there");
    }
    return ok;
  }
  Peripheral *model = models_ != nullptr ? models_->Find(address) : nullptr;
  if (model == nullptr) {
    BusError(address, size, write, "no peripheral model covers it");
    return false;
  }
  // Checked before the model is called, so an access with the clock gate off leaves the model's
  // state alone.
  if (!models_->GateOn(model->Base())) {
    BusError(address, size, write, std::string("the clock gate of ") + model->Name() + " is off");
    return false;
  }
  const uint32_t offset = address - model->Base();
  const bool ok = write ? model->Write(offset, size, value) : model->Read(offset, size, value);
  if (!ok) {
    char text[64];
    std::snprintf(text, sizeof text, " refuses it (offset 0x%X)", offset);
    BusError(address, size, write, model->Name() + std::string(text));
    return false;
  }
  // A register access can change the clock tree or move a model's deadline, so the frequency is
  // checked first and the stop point is then computed from it.
  ClockCheck();
  Rearm();
  return true;
}

uint64_t Core::OnRead(uint32_t address, unsigned size)
{
  uint32_t value = 0U;
  // The rest of a block may still run after a halt. Its accesses no longer reach the models, and
  // reads give 0.
  if (halt_ == Halt::NONE) {
    Route(address, size, false, value);
  }
  return value;
}

void Core::OnWrite(uint32_t address, unsigned size, uint32_t value)
{
  if (halt_ == Halt::NONE) {
    Route(address, size, true, value);
  }
}

void Core::SetIrq(unsigned irq, bool level)
{
  // Only the line's level is recorded. A falling line withdraws the request, but a pending bit set
  // through NVIC_ISPR stays until the handler is entered or NVIC_ICPR clears it.
  const uint32_t bit = 1U << (irq & 31U);
  irqLevel_ = level ? irqLevel_ | bit : irqLevel_ & ~bit;
  if (level) {
    attention_ = true;
  }
}

void Core::PendNmi()
{
  nmiPending_ = true;
  attention_ = true;
}

void Core::RequestReset(const char *why)
{
  // Only noted here, since the call can come from inside uc_emu_start. Run performs the reset
  // after the emulation has returned.
  resetRequested_ = true;
  resetWhy_ = why;
  stopRequested_ = true;
  uc_emu_stop(uc_);
}

bool Core::ScsRead(uint32_t offset, uint32_t &value)
{
  if (offset >= NVIC_IPR0 && offset <= NVIC_IPR7) {
    // Each register packs four one-byte priorities, the lowest IRQ in the lowest byte: offset
    // 0x404 holds IRQs 4 to 7.
    const unsigned first = offset - NVIC_IPR0;
    value = 0U;
    for (unsigned i = 0U; i < 4U; ++i) {
      value |= static_cast<uint32_t>(irqPriority_[first + i]) << (8U * i);
    }
    return true;
  }
  const uint32_t activeIrqs = static_cast<uint32_t>(active_ >> IRQ0);
  switch (offset) {
  case SYST_CSR:
    // A zero crossing that the charged cycles have already passed must show in COUNTFLAG, though
    // no stop has served it yet.
    ServiceDeadlines(false);
    value = (tick_.enable ? CSR_ENABLE : 0U) | (tick_.tickint ? CSR_TICKINT : 0U) |
            (tick_.coreClock ? CSR_CLKSOURCE : 0U) | (tick_.countflag ? CSR_COUNTFLAG : 0U);
    tick_.countflag = false; /* read to clear */
    return true;
  case SYST_RVR:
    value = tick_.reload;
    return true;
  case SYST_CVR:
    value = TickValue();
    return true;
  case SYST_CALIB:
    value = CALIB;
    return true;
  case NVIC_ISER:
  case NVIC_ICER:
    value = irqEnabled_;
    return true;
  case NVIC_ISPR:
  case NVIC_ICPR:
    value = irqPending_ | (irqLevel_ & ~activeIrqs);
    return true;
  case SCB_CPUID:
    value = CPUID_M0PLUS;
    return true;
  case SCB_ICSR: {
    // The most urgent pending exception goes in from bit 12, whether or not it is masked: SysTick,
    // 15, appears as 0xF000.
    const unsigned pending = HighestPending();
    const uint32_t irqs = (irqPending_ | (irqLevel_ & ~activeIrqs)) & irqEnabled_;
    value = (nmiPending_ ? ICSR_NMIPENDSET : 0U) | (pendSv_ ? ICSR_PENDSVSET : 0U) |
            (pendSt_ ? ICSR_PENDSTSET : 0U) | (irqs != 0U ? ICSR_ISRPENDING : 0U) | (pending << 12U) |
            (Register(UC_ARM_REG_IPSR) & 0x3FU);
    return true;
  }
  case SCB_VTOR:
    value = vtor_;
    return true;
  case SCB_AIRCR:
    value = AIRCR_VECTKEYSTAT << 16U;
    return true;
  case SCB_SCR:
    value = scr_;
    return true;
  case SCB_CCR:
    value = CCR_FIXED;
    return true;
  case SCB_SHPR2:
    value = shpr2_;
    return true;
  case SCB_SHPR3:
    value = shpr3_;
    return true;
  default:
    return false;
  }
}

bool Core::ScsWrite(uint32_t offset, uint32_t value)
{
  // A write here can enable, pend or reprioritise an exception, so the next block looks again.
  attention_ = true;
  if (offset >= NVIC_IPR0 && offset <= NVIC_IPR7) {
    for (unsigned i = 0U; i < 4U; ++i) {
      irqPriority_[offset - NVIC_IPR0 + i] = static_cast<uint8_t>((value >> (8U * i)) & 0xC0U);
    }
    return true;
  }
  switch (offset) {
  case SYST_CSR: {
    // Elapsed zeros are served and the count is read under the old settings; the counter then
    // carries on from that value under the new ones.
    ServiceDeadlines(false);
    const uint32_t current = TickValue();
    tick_.enable = (value & CSR_ENABLE) != 0U;
    tick_.tickint = (value & CSR_TICKINT) != 0U;
    tick_.coreClock = (value & CSR_CLKSOURCE) != 0U;
    TickRebase(current);
    // Route returns early for this window and does not call Rearm, so the SysTick writes do it
    // themselves.
    Rearm();
    return true;
  }
  case SYST_RVR:
    ServiceDeadlines(false);
    {
      const uint32_t current = TickValue();
      // The reload value has 24 bits. The running count is kept, so the new value takes effect at
      // the next wrap.
      tick_.reload = value & 0xFFFFFFU;
      TickRebase(current);
    }
    Rearm();
    return true;
  case SYST_CVR: /* any write clears the counter and COUNTFLAG */
    tick_.countflag = false;
    TickRebase(0U);
    Rearm();
    return true;
  case SYST_CALIB:
  case SCB_CPUID:
  case SCB_CCR:
    return true; /* read-only */
  case NVIC_ISER:
    // Ones act and zeros leave the other interrupts alone, so software needs no read-modify-write.
    irqEnabled_ |= value;
    return true;
  case NVIC_ICER:
    irqEnabled_ &= ~value;
    return true;
  case NVIC_ISPR:
    irqPending_ |= value;
    return true;
  case NVIC_ICPR:
    irqPending_ &= ~value;
    return true;
  case SCB_ICSR:
    nmiPending_ = nmiPending_ || (value & ICSR_NMIPENDSET) != 0U;
    // If both the set and the clear bit are written, set wins.
    if ((value & ICSR_PENDSVSET) != 0U) {
      pendSv_ = true;
    } else if ((value & ICSR_PENDSVCLR) != 0U) {
      pendSv_ = false;
    }
    if ((value & ICSR_PENDSTSET) != 0U) {
      pendSt_ = true;
    } else if ((value & ICSR_PENDSTCLR) != 0U) {
      pendSt_ = false;
    }
    return true;
  case SCB_VTOR:
    // The vector table is aligned to 128 bytes, so the low seven bits read back as 0.
    vtor_ = value & ~0x7FU;
    return true;
  case SCB_AIRCR:
    if ((value >> 16U) == AIRCR_VECTKEY && (value & AIRCR_SYSRESETREQ) != 0U) {
      RequestReset("SYSRESETREQ");
    }
    return true; /* without the key the write is ignored, as the architecture says */
  case SCB_SCR:
    scr_ = value & SCR_WRITABLE;
    return true;
  case SCB_SHPR2:
    shpr2_ = value & 0xC0000000U;
    return true;
  case SCB_SHPR3:
    shpr3_ = value & 0xC0C00000U;
    return true;
  default:
    return false;
  }
}

/* ---- SysTick: counts down at the core clock, or at the core clock / 16 (the KL25's reference) ---- */

uint32_t Core::TickHz() const
{
  return tick_.coreClock ? hz_ : hz_ / 16U;
}

// Whole ticks passed since tick_.at, rounded down.
uint64_t Core::TickAt(Picoseconds t) const
{
  if (t <= tick_.at) {
    return 0U;
  }
  return static_cast<uint64_t>(static_cast<U128>(t - tick_.at) * TickHz() / PS_PER_SECOND);
}

// Rounded up so that TickAt of the result is `tick` again. At 3 MHz tick 1 falls at 333334 ps;
// 333333 ps would still count as tick 0 and the deadline would come too early.
Picoseconds Core::TickTime(uint64_t tick) const
{
  const auto span = static_cast<U128>(tick) * PS_PER_SECOND;
  return tick_.at + static_cast<Picoseconds>((span + TickHz() - 1U) / TickHz());
}

uint32_t Core::TickValue() const
{
  if (!tick_.enable) {
    return tick_.start;
  }
  // Counts down from start to 0, then wraps to reload on the next tick. With start 2 and reload 3
  // the values are 2, 1, 0, 3, 2, 1, 0. With reload 0 the counter stays at 0.
  const uint64_t n = TickAt(Now());
  if (n <= tick_.start) {
    return static_cast<uint32_t>(tick_.start - n);
  }
  if (tick_.reload == 0U) {
    return 0U;
  }
  const uint64_t r = (n - tick_.start) % (static_cast<uint64_t>(tick_.reload) + 1U);
  return r == 0U ? 0U : static_cast<uint32_t>(tick_.reload + 1U - r);
}

/* The counter holds `value` now: tick 0 is the last tick edge, and the next zero follows. */
void Core::TickRebase(uint32_t value)
{
  const Picoseconds now = Now();
  if (tick_.enable && TickHz() != 0U) {
    // Going back to the last tick edge keeps the part of a tick already passed. At 3 MHz with
    // tick_.at at 0, a call at 500000 ps sets it to 333334, so the next tick is still due near
    // 666667 ps and not a full tick from now.
    tick_.at = TickTime(TickAt(now));
  } else {
    tick_.at = now;
  }
  tick_.start = value;
  if (!tick_.enable) {
    tick_.nextZero = NO_TICK;
  } else if (value != 0U) {
    tick_.nextZero = value;
  } else {
    // From 0 the first tick loads reload, and reload more ticks lead to zero. With reload 47999
    // that is 48000 ticks, or 1 ms at 48 MHz.
    tick_.nextZero = tick_.reload == 0U ? NO_TICK : static_cast<uint64_t>(tick_.reload) + 1U;
  }
}

Picoseconds Core::TickDeadline() const
{
  return tick_.nextZero == NO_TICK || !tick_.enable ? NEVER : TickTime(tick_.nextZero);
}

void Core::TickFire()
{
  // COUNTFLAG records the zero even with the interrupt off, so software can poll it.
  tick_.countflag = true;
  if (tick_.tickint) {
    pendSt_ = true;
    attention_ = true;
  }
  // Later zeros are counted in ticks from the same tick_.at, so the rounding of single deadlines
  // does not add up.
  tick_.nextZero = tick_.reload == 0U ? NO_TICK : tick_.nextZero + tick_.reload + 1U;
}

/* ---- reset ---- */

void Core::PowerOn()
{
  // Unlike Reset, this also clears the SRAM, the counters and the time. Code after a plain reset
  // finds its SRAM as it was, and time goes on.
  std::fill(sram_.begin(), sram_.end(), uint8_t{0U});
  cycles_ = instructions_ = sleepCycles_ = exceptions_ = 0U;
  std::fill(std::begin(taken_), std::end(taken_), uint64_t{0});
  segmentAt_ = 0U;
  segmentCycles_ = 0U;
  // Needed before Reset, whose ClockCheck and Now divide by hz_.
  hz_ = 48000000U;
  // Cleared before Reset, which may halt at once on a bad reset vector; Stop would not record that
  // over an older halt.
  halt_ = Halt::NONE;
  report_.clear();
  resets_ = 0U;
  lastReset_.clear();
  Reset();
}

void Core::Reset()
{
  if (models_ != nullptr) {
    models_->Reset();
  }
  // Comes after the models' reset to pick up the clock they now run at, and before SysTick is
  // given its new starting time.
  ClockCheck();
  active_ = 0U;
  nmiPending_ = pendSv_ = pendSt_ = false;
  // irqLevel_ is not cleared: it mirrors the request lines as SetIrq last drove them, not a state
  // of the interrupt controller.
  irqEnabled_ = irqPending_ = 0U;
  std::fill(std::begin(irqPriority_), std::end(irqPriority_), uint8_t{0});
  shpr2_ = shpr3_ = vtor_ = scr_ = 0U;
  tick_ = SysTick{};
  tick_.nextZero = NO_TICK;
  tick_.at = Now();
  sleeping_ = event_ = attention_ = false;
  // Otherwise a first block starting at lastEnd_ would be credited a cycle for a branch from
  // before the reset.
  lastConditional_ = false;
  RegWrite(UC_ARM_REG_IPSR, 0U);
  RegWrite(UC_ARM_REG_CONTROL, 0U);
  RegWrite(UC_ARM_REG_PRIMASK, 0U);
  for (int i = 0; i < 13; ++i) {
    RegWrite(UC_ARM_REG_R0 + i, 0U);
  }
  RegWrite(UC_ARM_REG_XPSR_NZCVQ, 0U);
  RegWrite(UC_ARM_REG_PSP, 0U);
  // The first vector word is the initial main stack pointer, the second the entry point. Both are
  // read from address 0, where the table lies after a reset because vtor_ is 0.
  RegWrite(UC_ARM_REG_MSP, ReadWord(0U) & ~3U);
  RegWrite(UC_ARM_REG_LR, 0xFFFFFFFFU);
  const uint32_t entry = ReadWord(4U);
  RegWrite(UC_ARM_REG_PC, entry | 1U);
  if ((entry & 1U) == 0U) {
    Stop(Halt::LOCKUP, "lockup: the reset vector " + Hex8(entry) + " has no Thumb bit");
  }
}

} // namespace chip
