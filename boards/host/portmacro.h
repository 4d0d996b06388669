/* Kernel port of the simulated board: the types the kernel uses. The interrupt control that
 * portable.h declares is the host port's (port.cpp), over the simulated CPU's interrupt mask. */
#ifndef PORTMACRO_H_
#define PORTMACRO_H_

#include <stdint.h>

/* The same widths as on the Cortex-M0 boards: 32-bit stack words, base type and tick count. */
#define portCHAR char
#define portSTACK_TYPE uint32_t
#define portBASE_TYPE int
typedef uint32_t portTickType;

#define portSTACK_GROWTH (-1)
#define portBYTE_ALIGNMENT 8

#endif /* PORTMACRO_H_ */
