/*
 * Feeds board events to replaceable observers and an output buffer, and inspects the FreeRTOS
 * lists directly through the kernel's own variables. Install() must come before Settled(), which
 * dereferences the board pointer stored there. KernelProblem() and Tasks() share CheckList(),
 * which both validates a list and collects the tasks in it. The first stops at the first problem
 * found, while the second ignores the verdict and uses only the collected tasks.
 */
#include "board_watch.h"

#include <algorithm>
#include <set>

#include "FreeRTOS.h"
#include "outside/quiet.h"
#include "task.h"
#include "task_internal.h"

namespace watch {
namespace {

std::string output;
sim::Board *watched = nullptr;
// Looked up at each event rather than bound in Install(), so an observer can be set, swapped or
// cleared at any time without registering a listener again.
void (*receiveObserver)(uint8_t byte, bool stored) = nullptr;
void (*commandObserver)(const std::string &cmd) = nullptr;

struct FirmwareEvents : sim::Listener {
  void HandedOver(uint8_t byte, bool stored, sim::Cycles) override
  {
    if (receiveObserver != nullptr) {
      receiveObserver(byte, stored);
    }
  }
  void Offered(const char *cmd, sim::Cycles) override
  {
    if (commandObserver != nullptr) {
      commandObserver(cmd);
    }
  }
} firmwareEvents;

// Kept apart from FirmwareEvents so that Install() can leave output uncollected, and the string
// does not grow, while the observers still work.
struct OutputTap : sim::Listener {
  void Sent(uint8_t byte, sim::Cycles) override { output += static_cast<char>(byte); }
} outputTap;

std::string Name(const tskTCB *tcb)
{
  return std::string(reinterpret_cast<const char *>(tcb->pcTaskName));
}

/* Walks one list; adds its owners to `owners`. "" or the problem. */
std::string CheckList(const char *name, xList *list, bool sorted, std::vector<const tskTCB *> &owners)
{
  // The end marker is a list member without owner or container fields, so the walk has to stop at
  // it before the cast to xListItem below.
  const xMiniListItem *end = &list->xListEnd;
  if (end->xItemValue != portMAX_DELAY) {
    return std::string(name) + ": end marker value changed";
  }
  bool indexFound = list->pxIndex == end;
  unsigned n = 0;
  portTickType last = 0;
  const xMiniListItem *link = end->pxNext;
  for (; link != end; link = link->pxNext) {
    // Bounds the walk if damaged links form a ring that misses the end marker: the 17th item ends
    // it.
    if (++n > 16U) {
      return std::string(name) + ": does not close";
    }
    if (link->pxPrevious->pxNext != link || link->pxNext->pxPrevious != link) {
      return std::string(name) + ": links do not agree both ways";
    }
    const xListItem *item = reinterpret_cast<const xListItem *>(link);
    if (item->pvContainer != list || item->pvOwner == nullptr) {
      return std::string(name) + ": an item names another list or no owner";
    }
    // Equal wake-up times pass, since two tasks may wake on the same tick: 5, 5, 9 is in order, 5,
    // 9, 7 is not.
    if (sorted && n > 1U && link->xItemValue < last) {
      return std::string(name) + ": not in wake-up order";
    }
    last = link->xItemValue;
    // The list's index may rest on the end marker or on an item, so it is compared at each step
    // and judged only after the full walk.
    indexFound = indexFound || list->pxIndex == link;
    owners.push_back(static_cast<const tskTCB *>(item->pvOwner));
  }
  if (n != list->uxNumberOfItems) {
    return std::string(name) + ": " + std::to_string(n) + " items, count says " +
           std::to_string(list->uxNumberOfItems);
  }
  if (!indexFound) {
    return std::string(name) + ": current position outside the list";
  }
  return "";
}

} // namespace

void Install(sim::Board &board, bool captureOutput)
{
  watched = &board;
  board.AddListener(&firmwareEvents);
  if (captureOutput) {
    board.AddListener(&outputTap);
  }
}

bool Settled()
{
  return outside::Quiet(*watched);
}

const std::string &Output()
{
  // A live reference: the text grows as the board sends more and empties on ClearOutput(), so copy
  // it to keep a snapshot.
  return output;
}
void ClearOutput()
{
  output.clear();
}

void SetReceiveObserver(void (*observer)(uint8_t byte, bool stored))
{
  receiveObserver = observer;
}
void SetCommandObserver(void (*observer)(const std::string &cmd))
{
  commandObserver = observer;
}

std::string KernelProblem()
{
  if (xSchedulerRunning != pdTRUE) {
    return "scheduler not running";
  }
  if (uxSchedulerSuspended != 0U) {
    return "scheduler left locked";
  }
  std::vector<const tskTCB *> owners;
  for (unsigned p = 0; p < configMAX_PRIORITIES; p++) {
    // Owners accumulate over all lists; this marks where the current list's tasks begin, so only
    // they are compared with priority p.
    const size_t before = owners.size();
    const std::string name = "ready list " + std::to_string(p);
    std::string problem = CheckList(name.c_str(), &pxReadyTasksLists[p], false, owners);
    if (!problem.empty()) {
      return problem;
    }
    for (size_t i = before; i < owners.size(); i++) {
      if (owners[i]->uxPriority != p) {
        return Name(owners[i]) + " of priority " + std::to_string(owners[i]->uxPriority) + " in " + name;
      }
    }
  }
  // The kernel swaps these two pointers when the tick count overflows, so either pairing is valid,
  // but both naming the same list is not.
  if (!((pxDelayedTaskList == &xDelayedTaskList1 && pxOverflowDelayedTaskList == &xDelayedTaskList2) ||
        (pxDelayedTaskList == &xDelayedTaskList2 && pxOverflowDelayedTaskList == &xDelayedTaskList1))) {
    return "delayed list pointers do not name the two delayed lists";
  }
  for (const auto &l : {std::make_pair("delayed list 1", &xDelayedTaskList1),
                        std::make_pair("delayed list 2", &xDelayedTaskList2),
                        std::make_pair("suspended list", &xSuspendedTaskList)}) {
    // Only the delayed lists are ordered by wake-up time; the suspended list has no order to
    // check.
    std::string problem = CheckList(l.first, l.second, l.second != &xSuspendedTaskList, owners);
    if (!problem.empty()) {
      return problem;
    }
  }
  // The set drops repeats: owners A, B, C, B give 3 distinct against 4 collected.
  std::set<const tskTCB *> distinct(owners.begin(), owners.end());
  if (distinct.size() != owners.size()) {
    return "a task is in two lists";
  }
  if (owners.size() != 3U || uxCurrentNumberOfTasks != 3U) {
    return std::to_string(owners.size()) + " tasks in the lists, " + std::to_string(uxCurrentNumberOfTasks) +
           " counted; the firmware has 3";
  }
  const auto *running = reinterpret_cast<const tskTCB *>(pxCurrentTCB);
  if (distinct.count(running) == 0U) {
    return "the running task is in no list";
  }
  // A running task stays in its ready list under FreeRTOS, so its container must be the list of
  // its own priority.
  if (running->xGenericListItem.pvContainer != &pxReadyTasksLists[running->uxPriority]) {
    return "the running task " + Name(running) + " is not ready";
  }
  for (const tskTCB *tcb : owners) {
    // The running task is skipped because its saved stack pointer is stale: the kernel writes it
    // only when switching away.
    if (tcb != running && tcb->pxTopOfStack <= tcb->pxStack) {
      return Name(tcb) + ": saved stack pointer at or below its stack's start";
    }
  }
  return "";
}

std::vector<TaskFigure> Tasks()
{
  // A damaged list contributes just the tasks met before its first problem, so the result is
  // complete only when KernelProblem() returns "".
  std::vector<const tskTCB *> owners;
  for (unsigned p = 0; p < configMAX_PRIORITIES; p++) {
    (void)CheckList("", &pxReadyTasksLists[p], false, owners);
  }
  (void)CheckList("", &xDelayedTaskList1, true, owners);
  (void)CheckList("", &xDelayedTaskList2, true, owners);
  (void)CheckList("", &xSuspendedTaskList, false, owners);
  std::vector<TaskFigure> tasks;
  for (const tskTCB *tcb : owners) {
    const auto *p = reinterpret_cast<const uint8_t *>(tcb->pxStack);
    size_t n = 0;
    while (p[n] == tskSTACK_FILL_BYTE) {
      n++;
    }
    tasks.push_back(
        {Name(tcb), static_cast<unsigned>(tcb->uxPriority), static_cast<unsigned>(tcb->uxTCBNumber), n});
  }
  // Lists are visited by state and priority, so sorting by task number keeps the order the same
  // whichever list a task is in.
  std::sort(tasks.begin(), tasks.end(),
            [](const TaskFigure &a, const TaskFigure &b) { return a.number < b.number; });
  return tasks;
}

} // namespace watch
