/*
 * Serves the kernel's heap calls from malloc and free. A map holds the blocks still out with their
 * sizes, which lets a test count them, check a pointer and catch a bad free; a separate list keeps
 * every size asked for.
 */
#include <stdlib.h>
#include <string.h>

#include <map>

#include "FakeKernel.h"

namespace fakekernel {

Heap heap;

namespace {

/* The blocks handed out and their sizes; those still out at exit are freed then. */
struct Blocks : std::map<void *, size_t> {
  ~Blocks() { FreeAll(); }
  void FreeAll()
  {
    for (auto &block : *this) {
      free(block.first);
    }
    clear();
  }
};
Blocks blocks;
std::vector<size_t> sizes;

} /* namespace */

void ResetHeap()
{
  // Frees blocks still out as well, so pointers obtained before the reset must not be used or
  // freed after it.
  blocks.FreeAll();
  sizes.clear();
  heap = Heap{};
}

const std::vector<size_t> &Allocations()
{
  return sizes;
}

unsigned OutstandingBlocks()
{
  return static_cast<unsigned>(blocks.size());
}

bool IsBlock(const void *p, size_t size)
{
  const auto block = blocks.find(const_cast<void *>(p));
  return block != blocks.end() && block->second == size;
}

} /* namespace fakekernel */

using fakekernel::blocks;
using fakekernel::heap;

void *pvPortMalloc(size_t xWantedSize)
{
  // Logged before the outcome is known, so refused requests are listed too.
  fakekernel::sizes.push_back(xWantedSize);
  // Runs before fails is read, so the hook can still make this very request fail.
  if (heap.during) {
    heap.during();
  }
  if (heap.fails) {
    return nullptr;
  }
  void *const p = malloc(xWantedSize == 0U ? 1U : xWantedSize);
  // The block is filled with a non-zero pattern, so code that counts on cleared memory shows
  // itself.
  memset(p, 0xA5, xWantedSize);
  blocks[p] = xWantedSize;
  heap.freeBytes -= xWantedSize;
  return p;
}

void vPortFree(void *pv)
{
  const auto block = blocks.find(pv);
  if (block == blocks.end()) {
    abort(); /* freeing what was never handed out */
  }
  heap.freeBytes += block->second;
  blocks.erase(block);
  free(pv);
}

size_t xPortGetFreeHeapSize(void)
{
  return heap.freeBytes;
}
