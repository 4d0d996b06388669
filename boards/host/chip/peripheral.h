/* The simulated KL25Z chip that runs the product image unmodified: the interface between its core
 * (Thumb execution, the exception model, the memory map, time) and its peripheral models (SIM, MCG
 * with OSC0, the watchdog, the ports, UART0, the timers, GPIO).
 *
 * Each peripheral model owns a block of the address space. The core routes every access inside a
 * block to its model, at the offset from the block's base, with the access's size (1, 2 or 4
 * bytes). A model answers false for an access the chip would refuse with a bus error (an offset no
 * register of the model covers, a size the register does not take, a peripheral whose clock gate is
 * off); the core then stops the run with a report, as the chip would fault. The clock gates are
 * the SIM model's: before it routes an access the core asks it whether the block's gate is on
 * (`Sim::GateOn(base)`, true for a block that has no gate), so no other model checks its gate.
 *
 * Time is the chip's virtual time in picoseconds from power-on (`Picoseconds`): the core advances it
 * by the executed instructions at the current core clock, and jumps it to the next deadline while
 * the CPU sleeps (WFI). A model that needs to act at a time (a byte's stop bit, a counter overflow, a
 * lock delay, a watchdog timeout) says so through NextDeadline(); the core calls Advance() once the
 * time has reached it, and after every access of the model (a register write may move a deadline).
 * Models are deterministic functions of their accesses and of the time: the same run twice gives the
 * same bytes.
 *
 * Interrupt requests are levels: a model calls Bus::SetIrq(irq, level) whenever its request line
 * changes, and the core's NVIC pends the interrupt while the level is high and it is enabled. */
#ifndef CHIP_PERIPHERAL_H_
#define CHIP_PERIPHERAL_H_

#include <stdint.h>

namespace chip {

using Picoseconds = uint64_t;
constexpr Picoseconds NEVER = ~Picoseconds{0};
constexpr Picoseconds PS_PER_SECOND = 1000000000000ULL;

/* The clocks of the chip as the SIM and MCG models set them, in Hz (0: the clock is off). */
struct Clocks {
  uint32_t core = 0U;   /* core and system clock: MCGOUTCLK / (OUTDIV1 + 1) */
  uint32_t bus = 0U;    /* bus and flash clock: core / (OUTDIV4 + 1) */
  uint32_t mcgOut = 0U; /* MCGOUTCLK */
  uint32_t mcgFll = 0U; /* MCGFLLCLK */
  uint32_t mcgPll = 0U; /* MCGPLLCLK */
  uint32_t mcgIr = 0U;  /* MCGIRCLK, when enabled */
  uint32_t oscEr = 0U;  /* OSCERCLK, when enabled */
  uint32_t lpo = 1000U; /* the 1 kHz low-power oscillator */
};

/* What a model reaches of the rest of the chip. The core implements it. */
class Bus {
public:
  virtual Picoseconds Now() const = 0;
  virtual const Clocks &ClockTree() const = 0;
  /* The level of interrupt request `irq` (0..31, the NVIC's numbering). */
  virtual void SetIrq(unsigned irq, bool level) = 0;
  /* A reset of the whole chip requested by a model (the watchdog's timeout): the core performs it
   * before the next instruction. `why` names the source for the run's report. */
  virtual void RequestReset(const char *why) = 0;

protected:
  ~Bus() = default;
};

class Peripheral {
public:
  virtual ~Peripheral() = default;
  /* The peripheral's name as the reference manual gives it ("UART0", "TPM2", "SIM"). */
  virtual const char *Name() const = 0;
  virtual uint32_t Base() const = 0;
  virtual uint32_t Size() const = 0;
  /* The state after a power-on reset, every register at its reset value. */
  virtual void Reset() = 0;
  /* One access at `offset` from Base(); false: the chip answers with a bus error. */
  virtual bool Read(uint32_t offset, unsigned size, uint32_t &value) = 0;
  virtual bool Write(uint32_t offset, unsigned size, uint32_t value) = 0;
  /* The earliest time the model must act at (NEVER: none), and its acting once Now() reached it. */
  virtual Picoseconds NextDeadline() const { return NEVER; }
  virtual void Advance() {}
};

} // namespace chip

#endif /* CHIP_PERIPHERAL_H_ */
