/* What a board supplies to the firmware, all of it. The firmware (Sources/, Generated_Code/) is the
 * same on every board; a board (boards/<board>/) implements the entries below and nothing else of
 * the firmware differs. The declarations stay in the driver instance headers named after their
 * components (Cpu.h, portable.h, RTOSTICKLDD1.h, AS1.h, PwmLdd1-3.h), which this header includes;
 * here each entry says from which context it is called, and the board's constants are checked
 * against the kernel's settings at compile time (Cpu.cpp includes this header, so every board's
 * build runs the checks).
 *
 * Contexts:
 *   start-up   from reset until the first task runs: one thread of control on the main stack, no
 *              maskable interrupt source enabled; the scheduler start masks interrupts, and they
 *              stay masked until the first task starts.
 *   task       a task's code; interrupts unmasked except inside a critical section.
 *   interrupt  an exception handler. UART0, SysTick and PendSV share the lowest priority, so none
 *              of them preempts another.
 *   any        all three.
 *
 * 1. Constants: Board.h, on the board's include path, defines
 *      BOARD_CORE_CLOCK_HZ   the core clock after start-up
 *      BOARD_TICK_COUNTS     clocks of the tick timer per kernel tick (1 / configTICK_RATE_HZ)
 *    and the board's own facts (baud divisors, pins), which only the board's drivers read. No
 *    firmware source uses them.
 *
 * 2. CPU layer (Cpu.h):
 *      Cpu_MaskInterrupts, Cpu_RestoreInterrupts   any: the mask of EnterCritical/ExitCritical
 *      Cpu_BusyWait       any: one pass of a polling loop (the shell's wait for a sent byte, and
 *                         the stop loop, which a hook may enter inside a handler, interrupts masked)
 *      Cpu_ChipSettings   start-up, from PE_low_level_init before the components
 *
 * 3. The kernel's port (portmacro.h for the types, portable.h for the functions):
 *      pxPortAllocateStack, pxPortInitialiseStack    start-up, task (xTaskCreate)
 *      xPortStartScheduler   start-up, interrupts masked; starts the tick and the first task
 *      vPortEnterCritical, vPortExitCritical         task
 *      vPortYield            task, interrupt: pends the switch, taken out of every handler
 *      vPortDisableInterrupts, vPortEnableInterrupts, ulPortSetInterruptMask,
 *      vPortClearInterruptMask                       any
 *      vPortIdleWait         task (the idle task)
 *    The port calls the kernel's vTaskSwitchContext from its switch, with interrupts masked. The heap
 *    (pvPortMalloc) is the firmware's own (heap_2), not the board's.
 *
 * 4. Tick driver (RTOSTICKLDD1.h):
 *      RTOSTICKLDD1_Init, RTOSTICKLDD1_Enable         start-up (xPortStartScheduler)
 *    then calls RTOSTICKLDD1_OnCounterRestart (the firmware's) once per kernel tick, interrupt.
 *
 * 5. Serial driver (AS1.h):
 *      AS1_Init            task (the shell task, once)
 *      AS1_ReceiveBlock, AS1_SendBlock    task or interrupt: the shell re-arms its one-byte
 *                          reception inside AS1_OnBlockReceived, in the UART0 interrupt. A request
 *                          is registered with interrupts masked and leaves the mask as it found it,
 *                          so it never unmasks inside a handler.
 *    then calls AS1_OnBlockReceived and AS1_OnBlockSent (the firmware's), interrupt.
 *
 * 6. PWM drivers (PwmLdd1.h to PwmLdd3.h):
 *      PwmLdd<n>_Init      start-up
 *      PwmLdd<n>_SetRatio16   start-up, task
 *
 * 7. Start-up and the exception vectors:
 *      the reset entry     sets the stack pointer, calls __init_hardware (clocks, before any
 *                          variable has its value), zeroes the uninitialised data, copies the
 *                          initialised data, runs the static constructors and calls main. On the
 *                          host the simulator calls main, compiled as PE_main, on its simulated CPU.
 *      the vectors         NMI calls Cpu_OnNMIINT (the firmware's) and returns; SVCall and PendSV go
 *                          to the port, SysTick to the tick driver, UART0 to the serial driver; every
 *                          other, HardFault included, executes BKPT 255 and returns.
 *
 * A new board is a folder boards/<board>/ with its Board.h, its drivers and a CMakeLists.txt that
 * builds ${FIRMWARE_SOURCES} with them, named in the top CMakeLists.txt. A Cortex-M0/M0+ board links
 * boards/armv6m (the port, the tick driver, the CPU layer's masking, the start-up and the vector
 * table) and adds only its linker script, __init_hardware, Cpu_ChipSettings, AS1 and PwmLdd1-3
 * (boards/armv6m/README.md).
 */
#ifndef BOARDCONTRACT_H_
#define BOARDCONTRACT_H_

#include "AS1.h"
#include "Board.h"
#include "Cpu.h"
#include "FreeRTOS.h"
#include "PwmLdd1.h"
#include "PwmLdd2.h"
#include "PwmLdd3.h"
#include "RTOSTICKLDD1.h"

#ifndef BOARD_CORE_CLOCK_HZ
#error "the board's Board.h defines BOARD_CORE_CLOCK_HZ"
#endif
#ifndef BOARD_TICK_COUNTS
#error "the board's Board.h defines BOARD_TICK_COUNTS"
#endif

static_assert(BOARD_TICK_COUNTS * configTICK_RATE_HZ == BOARD_CORE_CLOCK_HZ,
              "the board's tick counts make one kernel tick of its core clock");

#endif /* BOARDCONTRACT_H_ */
