/* The kernel's lists. */
#include "list.h"

void vListInitialise(xList *pxList)
{
  pxList->xListEnd.xItemValue = portMAX_DELAY;
  // Linking the end marker to itself lets insertion and removal work on an empty list without null
  // checks.
  pxList->xListEnd.pxNext = &pxList->xListEnd;
  pxList->xListEnd.pxPrevious = &pxList->xListEnd;
  pxList->pxIndex = &pxList->xListEnd;
  pxList->uxNumberOfItems = 0U;
}

void vListInitialiseItem(xListItem *pxItem)
{
  pxItem->pvContainer = nullptr;
}

void vListInsert(xList *pxList, xListItem *pxNewListItem)
{
  const portTickType xValue = pxNewListItem->xLink.xItemValue;
  xMiniListItem *pxPosition = &pxList->xListEnd;
  if (xValue == portMAX_DELAY) {
    /* Equal to the end marker's own value: the search below would never stop. */
    pxPosition = pxList->xListEnd.pxPrevious;
  } else {
    // With 10, 20 and 30 in the list, a new 20 passes the old 20 and lands before 30.
    while (pxPosition->pxNext->xItemValue <= xValue) {
      pxPosition = pxPosition->pxNext;
    }
  }
  vListLinkAfter(pxList, pxPosition, pxNewListItem);
}

void vListInsertEnd(xList *pxList, xListItem *pxNewListItem)
{
  // While pxIndex is the end marker, this spot is the tail of the list.
  vListLinkAfter(pxList, pxList->pxIndex->pxPrevious, pxNewListItem);
}

void vListRemove(xListItem *pxItemToRemove)
{
  // The item must be in a list, since its container and links are followed here.
  xList *const pxList = pxItemToRemove->pvContainer;
  xMiniListItem *const pxLink = &pxItemToRemove->xLink;
  xMiniListItem *const pxNext = pxLink->pxNext;
  xMiniListItem *const pxPrevious = pxLink->pxPrevious;
  pxNext->pxPrevious = pxPrevious;
  pxPrevious->pxNext = pxNext;
  if (pxList->pxIndex == pxLink) {
    // If the only item goes, its previous entry is the end marker, so the position returns there.
    pxList->pxIndex = pxPrevious;
  }
  pxItemToRemove->pvContainer = nullptr;
  --pxList->uxNumberOfItems;
}
