/* The RTOS heap: best fit from a free list sorted by size; freed blocks are never merged. */
#include <stddef.h>
#include <stdint.h>

#include <new>

#include "FRTOS1.h"
#include "FreeRTOS.h"
#include "task.h"
#include "task_internal.h"

namespace {

/* Every block starts with this header; a free block's header links it into the free list. */
struct BlockLink {
  BlockLink *pxNextFreeBlock;
  size_t xBlockSize; /* bytes of the whole block, its header included */
};

constexpr size_t heapSTRUCT_SIZE = 16U; /* the header's room on every board, 64-bit hosts included */
constexpr size_t heapBYTE_ALIGNMENT = 8U;
/* The smallest block a request can make: a header and one aligned unit. A smaller rest of a block
 * is handed out with it rather than split off. */
constexpr size_t heapMINIMUM_BLOCK_SIZE = heapSTRUCT_SIZE + heapBYTE_ALIGNMENT;

static_assert(sizeof(BlockLink) <= heapSTRUCT_SIZE, "the header fits its room");
static_assert(heapSTRUCT_SIZE % heapBYTE_ALIGNMENT == 0U, "data after the header stays aligned");
static_assert(configTOTAL_HEAP_SIZE % heapBYTE_ALIGNMENT == 0U, "the heap is whole aligned units");

alignas(heapBYTE_ALIGNMENT) uint8_t ucHeap[configTOTAL_HEAP_SIZE];

BlockLink *pxFreeList = nullptr; /* ascending xBlockSize, so the first block that fits fits best */
size_t xFreeBytesRemaining = configTOTAL_HEAP_SIZE;
bool xHeapHasBeenInitialised = false;

/* Puts a free block into the list before the first block at least as large. */
void prvInsertBlockIntoFreeList(BlockLink *pxBlock)
{
  BlockLink **ppxPosition = &pxFreeList;
  while ((*ppxPosition != nullptr) && ((*ppxPosition)->xBlockSize < pxBlock->xBlockSize)) {
    ppxPosition = &(*ppxPosition)->pxNextFreeBlock;
  }
  pxBlock->pxNextFreeBlock = *ppxPosition;
  *ppxPosition = pxBlock;
}

BlockLink *prvMakeBlock(void *pvAddress, size_t xBlockSize)
{
  return new (pvAddress) BlockLink{nullptr, xBlockSize};
}

void prvHeapInit()
{
  pxFreeList = nullptr;
  prvInsertBlockIntoFreeList(prvMakeBlock(ucHeap, configTOTAL_HEAP_SIZE));
  xFreeBytesRemaining = configTOTAL_HEAP_SIZE;
  xHeapHasBeenInitialised = true;
}

/* The block of size xBlockSize taken out of the free list, split when its rest can be a block of
 * its own; NULL when no free block is large enough. */
BlockLink *prvTakeBestFit(size_t xBlockSize)
{
  BlockLink **ppxPosition = &pxFreeList;
  while ((*ppxPosition != nullptr) && ((*ppxPosition)->xBlockSize < xBlockSize)) {
    ppxPosition = &(*ppxPosition)->pxNextFreeBlock;
  }
  BlockLink *const pxBlock = *ppxPosition;
  if (pxBlock == nullptr) {
    return nullptr;
  }
  *ppxPosition = pxBlock->pxNextFreeBlock;
  if ((pxBlock->xBlockSize - xBlockSize) >= heapMINIMUM_BLOCK_SIZE) {
    uint8_t *const pucRest = reinterpret_cast<uint8_t *>(pxBlock) + xBlockSize;
    prvInsertBlockIntoFreeList(prvMakeBlock(pucRest, pxBlock->xBlockSize - xBlockSize));
    pxBlock->xBlockSize = xBlockSize;
  }
  return pxBlock;
}

} // namespace

void *pvPortMalloc(size_t xWantedSize)
{
  void *pvReturn = nullptr;
  vTaskSuspendAll();
  if (!xHeapHasBeenInitialised) {
    prvHeapInit();
  }
  /* The size test comes first, so the rounding below cannot overflow. */
  if ((xWantedSize > 0U) && (xWantedSize <= (configTOTAL_HEAP_SIZE - heapSTRUCT_SIZE))) {
    const size_t xBlockSize =
        (xWantedSize + heapSTRUCT_SIZE + (heapBYTE_ALIGNMENT - 1U)) & ~(heapBYTE_ALIGNMENT - 1U);
    BlockLink *const pxBlock = prvTakeBestFit(xBlockSize);
    if (pxBlock != nullptr) {
      xFreeBytesRemaining -= pxBlock->xBlockSize;
      pvReturn = reinterpret_cast<uint8_t *>(pxBlock) + heapSTRUCT_SIZE;
    }
  }
  (void)xTaskResumeAll();
  if (pvReturn == nullptr) {
    /* Outside the lock: the hook may stop the system or, in a test, return. */
    FRTOS1_vApplicationMallocFailedHook();
  }
  return pvReturn;
}

void vPortFree(void *pv)
{
  if (pv == nullptr) {
    return;
  }
  void *const pvHeader = static_cast<uint8_t *>(pv) - heapSTRUCT_SIZE;
  BlockLink *const pxBlock = std::launder(static_cast<BlockLink *>(pvHeader));
  vTaskSuspendAll();
  prvInsertBlockIntoFreeList(pxBlock);
  xFreeBytesRemaining += pxBlock->xBlockSize;
  (void)xTaskResumeAll();
}

size_t xPortGetFreeHeapSize(void)
{
  return xFreeBytesRemaining;
}

void vPortResetHeapForTest(void)
{
  pxFreeList = nullptr;
  xFreeBytesRemaining = configTOTAL_HEAP_SIZE;
  xHeapHasBeenInitialised = false;
}
