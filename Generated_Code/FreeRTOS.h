/* The kernel's base header: its settings, the port's types and the common definitions. */
#ifndef FREERTOS_H_
#define FREERTOS_H_

#include <stddef.h>
#include <stdint.h>

#include "portmacro.h" /* the board's port: types and interrupt control */

#include "FreeRTOSConfig.h"

typedef void (*pdTASK_CODE)(void *pvParameters);

#define pdTRUE ((portBASE_TYPE)1)
#define pdFALSE ((portBASE_TYPE)0)
#define pdPASS (pdTRUE)
#define pdFAIL (pdFALSE)
#define errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY (-1)

#define portTICK_RATE_MS ((portTickType)1000 / configTICK_RATE_HZ) /* 10 */
#define portMAX_DELAY ((portTickType)0xFFFFFFFFUL)

static_assert(configUSE_16_BIT_TICKS == 0, "the tick count is 32 bits");
static_assert(1000 % configTICK_RATE_HZ == 0, "whole milliseconds per tick");

/* Stops the system for good: masks interrupts and spins. The end of every unrecoverable condition
 * (a failed assertion, the stop hooks). */
[[noreturn]] void FRTOS1_Halt(void);

#include "portable.h"

#endif /* FREERTOS_H_ */
