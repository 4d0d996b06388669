/* The kernel's lists. */
#include "list.h"

void vListInitialise(xList *pxList)
{
  pxList->xListEnd.xItemValue = portMAX_DELAY;
  pxList->xListEnd.pxNext = &pxList->xListEnd;
  pxList->xListEnd.pxPrevious = &pxList->xListEnd;
  pxList->pxIndex = &pxList->xListEnd;
  pxList->uxNumberOfItems = 0U;
}

void vListInitialiseItem(xListItem *pxItem)
{
  pxItem->pvContainer = nullptr;
}

namespace {

/* Links pxItem in right after pxPosition and counts it in pxList. */
void prvLinkAfter(xList *pxList, xMiniListItem *pxPosition, xListItem *pxItem)
{
  xMiniListItem *const pxLink = &pxItem->xLink;
  pxLink->pxPrevious = pxPosition;
  pxLink->pxNext = pxPosition->pxNext;
  pxPosition->pxNext->pxPrevious = pxLink;
  pxPosition->pxNext = pxLink;
  pxItem->pvContainer = pxList;
  ++pxList->uxNumberOfItems;
}

} // namespace

void vListInsertEnd(xList *pxList, xListItem *pxNewListItem)
{
  prvLinkAfter(pxList, pxList->pxIndex->pxPrevious, pxNewListItem);
}

void vListInsert(xList *pxList, xListItem *pxNewListItem)
{
  const portTickType xValue = pxNewListItem->xLink.xItemValue;
  xMiniListItem *pxPosition = &pxList->xListEnd;
  if (xValue == portMAX_DELAY) {
    /* Equal to the end marker's own value: the search below would never stop. */
    pxPosition = pxList->xListEnd.pxPrevious;
  } else {
    while (pxPosition->pxNext->xItemValue <= xValue) {
      pxPosition = pxPosition->pxNext;
    }
  }
  prvLinkAfter(pxList, pxPosition, pxNewListItem);
}

void vListRemove(xListItem *pxItemToRemove)
{
  xList *const pxList = pxItemToRemove->pvContainer;
  xMiniListItem *const pxLink = &pxItemToRemove->xLink;
  pxLink->pxNext->pxPrevious = pxLink->pxPrevious;
  pxLink->pxPrevious->pxNext = pxLink->pxNext;
  if (pxList->pxIndex == pxLink) {
    pxList->pxIndex = pxLink->pxPrevious;
  }
  pxItemToRemove->pvContainer = nullptr;
  --pxList->uxNumberOfItems;
}
