/* Events of the application: the RTOS hooks the kernel calls and the NMI event of the CPU
 * component. Their declarations are the components' own (FRTOS1.h, Cpu.h). */
#ifndef EVENTS_H_
#define EVENTS_H_

#include "Cpu.h"
#include "FRTOS1.h"

#endif /* EVENTS_H_ */
