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

/* The kernel has one behaviour for each of these switches; no code reads them. */
static_assert(configUSE_PREEMPTION == 1, "the kernel preempts and time-slices equal priorities");
static_assert(configIDLE_SHOULD_YIELD == 1, "the idle task yields to ready tasks of its priority");
static_assert(configCHECK_FOR_STACK_OVERFLOW == 1, "the stack check compares the saved stack pointer");
static_assert(configUSE_TICK_HOOK == 1 && configUSE_IDLE_HOOK == 1 && configUSE_MALLOC_FAILED_HOOK == 1,
              "the kernel always calls its hooks");
static_assert(configUSE_TRACE_FACILITY == 1, "tasks are numbered, for the task list");
static_assert(INCLUDE_vTaskDelay == 1 && INCLUDE_vTaskSuspend == 1,
              "the kernel has vTaskDelay and suspension");
static_assert(INCLUDE_vTaskDelete == 0, "the kernel has no task deletion");
/* configKERNEL_INTERRUPT_PRIORITY is checked by the ARMv6-M boards against their core's lowest level
 * (boards/armv6m/Vectors.cpp); the host's simulated CPU has one level only. */

/* Stops the system for good: masks interrupts and spins. The end of every unrecoverable condition
 * (a failed assertion, the stop hooks). */
[[noreturn]] void FRTOS1_Halt(void);

#include "portable.h"

#endif /* FREERTOS_H_ */
