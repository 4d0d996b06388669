/* The CPU component: the nestable interrupt-masking critical section, the start-up chip settings and
 * component initialisation, and the few services every board's CPU layer provides (the functions
 * marked "Board layer"; BoardContract.h lists all a board supplies). */
#ifndef CPU_H_
#define CPU_H_

#include "PE_Types.h"

/* Nesting depth of the critical section, and the interrupt mask saved when it was entered. */
extern volatile uint8_t SR_lock;
extern volatile uint8_t SR_reg;

/* Board layer. Masks all maskable interrupts and returns the previous mask (1 when they were
 * already masked, else 0); restores a mask returned by it. Callable from any context. */
uint8_t Cpu_MaskInterrupts(void);
void Cpu_RestoreInterrupts(uint8_t mask);

/* Board layer. One pass of a busy-wait loop. On hardware it does nothing; on the simulated board
 * the CPU time passes until the next hardware event, since the firmware's own code takes none.
 * Any context: also the stop loop, entered with interrupts masked, possibly inside a handler. */
void Cpu_BusyWait(void);

/* Board layer. The chip's own register settings made at start-up before the components are
 * initialised (nothing on boards without such registers). Start-up, from PE_low_level_init. */
void Cpu_ChipSettings(void);

/* Enters the critical section: the outermost entry saves the interrupt mask and masks all
 * interrupts. Sections nest; task code and interrupt handlers may use them. */
static inline void EnterCritical(void)
{
  if (++SR_lock == 1U) {
    SR_reg = Cpu_MaskInterrupts();
  }
}

/* Leaves the critical section: the outermost exit restores the mask saved on entry. */
static inline void ExitCritical(void)
{
  if (--SR_lock == 0U) {
    Cpu_RestoreInterrupts(SR_reg);
  }
}

/* Start-up: the chip settings, then the components in their fixed order. Called once by main. */
void PE_low_level_init(void);

/* Event of the NMI handler (Sources/Events). The handler calls it, also where the event is empty
 * and cross-file optimisation would otherwise leave no call: the image check finds the call. */
#if __has_attribute(noipa) /* GCC's; the host's clang builds do not optimise across files */
__attribute__((noipa))
#endif
void Cpu_OnNMIINT(void);

#endif /* CPU_H_ */
