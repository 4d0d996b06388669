/* The critical section's nesting and saved mask (Cpu.h), for a test that links the CPU layer's fake
 * without the firmware's start-up (Generated_Code/Cpu.cpp, which defines them on a board). */
#include "Cpu.h"

volatile uint8_t SR_lock;
volatile uint8_t SR_reg;
