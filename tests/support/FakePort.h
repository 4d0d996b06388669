/* A kernel port for host tests. Tasks never run: the test plays the CPU, taking the tick and the
 * pended task switch when it chooses, and calls the kernel "as the current task" in between. */
#ifndef TEST_SUPPORT_FAKE_PORT_H_
#define TEST_SUPPORT_FAKE_PORT_H_

#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "task.h"
#include "task_internal.h"

namespace fake_port {

/* Thrown by the fakes whose real counterparts never return (the CPU's wait, the stop loop). */
struct IdleWaitReached {};
struct BusyWaitReached {};

struct CreatedTask {
  pdTASK_CODE code;
  void *parameters;
  portSTACK_TYPE *top; /* as given to pxPortInitialiseStack */
};

struct PortState {
  bool switchPending = false;
  int schedulerStarts = 0;
  bool maskedAtSchedulerStart = false;
  std::vector<CreatedTask> created;
  /* Hooks. */
  int tickHooks = 0;
  int tickHooksMasked = 0;        /* of them, calls made with interrupts masked */
  int tickHooksSwitchPending = 0; /* of them, calls made with a task switch already pended */
  int idleHooks = 0;
  int idleHooksSwitchPending = 0; /* of them, calls made with a task switch already pended */
  int mallocFailedHooks = 0;
  unsigned long schedulerLockInMallocHook = 0;
  int stackOverflowHooks = 0;
  xTaskHandle overflowTask = nullptr;
  std::string overflowName;
  /* CPU layer. */
  int busyWaits = 0;
  bool maskedAtBusyWait = false;
};

extern PortState port;

/* Forgets every task, the heap and the port's records. */
void Reset();

/* The SysTick interrupt, then the switch it pends (PendSV runs right after it on the board). */
void Tick();
/* Runs the pended switch, if any, as PendSV would: vTaskSwitchContext with interrupts masked. */
bool TakePendingSwitch();

/* Creates a task of the given priority and stack depth in words. */
xTaskHandle Create(const char *name, unsigned priority, unsigned short depth = 100);
/* The TCB behind a handle. */
tskTCB *Tcb(xTaskHandle handle);
std::string CurrentName();

} // namespace fake_port

#endif /* TEST_SUPPORT_FAKE_PORT_H_ */
