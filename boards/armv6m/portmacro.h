/* Kernel port for ARMv6-M (Cortex-M0, M0+): the types the kernel uses. The interrupt control that
 * portable.h declares is in port.cpp; the context switch is in portasm.S. */
#ifndef PORTMACRO_H_
#define PORTMACRO_H_

#include <stdint.h>

#define portCHAR char
#define portSTACK_TYPE uint32_t
/* A macro, not a typedef: the kernel writes `unsigned portBASE_TYPE`. */
#define portBASE_TYPE long
typedef uint32_t portTickType;

#define portSTACK_GROWTH (-1)
/* The procedure call standard wants the stack 8-byte aligned at every public interface. */
#define portBYTE_ALIGNMENT 8

#endif /* PORTMACRO_H_ */
