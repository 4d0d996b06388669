/* The kernel's lists: circular and doubly linked, closed by an end marker that holds the largest
 * item value, with a current position for round-robin walks. The lists take no lock of their own:
 * callers hold the kernel's critical section or its scheduler lock, or run with interrupts masked. */
#ifndef LIST_H_
#define LIST_H_

#include <stddef.h>

#include <type_traits>

#include "FreeRTOS.h"

struct xLIST;

/* The linking part of an item; on its own it is a list's end marker. */
struct xMINI_LIST_ITEM {
  portTickType xItemValue; /* the sort key of vListInsert (a task's wake-up tick) */
  xMINI_LIST_ITEM *pxNext;
  xMINI_LIST_ITEM *pxPrevious;
};
typedef xMINI_LIST_ITEM xMiniListItem;

/* An item of a list. Its link comes first, so a link that is not an end marker is its item. */
struct xLIST_ITEM {
  xMiniListItem xLink;
  void *pvOwner;      /* the object the item stands for (a task's TCB) */
  xLIST *pvContainer; /* the list holding the item, NULL when in none */
};
typedef xLIST_ITEM xListItem;

struct xLIST {
  unsigned portBASE_TYPE uxNumberOfItems;
  xMiniListItem *pxIndex; /* current position; the end marker right after initialisation */
  xMiniListItem xListEnd; /* value portMAX_DELAY, so a sorted insert always stops before it */
};
typedef xLIST xList;

static_assert(std::is_standard_layout<xListItem>::value && offsetof(xListItem, xLink) == 0,
              "an item's link must convert to the item");

/* Empties pxList; its current position is the end marker. */
void vListInitialise(xList *pxList);
/* Marks an item as belonging to no list. */
void vListInitialiseItem(xListItem *pxItem);
/* Puts pxNewListItem in ascending order of xItemValue, after the items of the same value. */
void vListInsert(xList *pxList, xListItem *pxNewListItem);

/* The list steps the tick and the switch take, inline there. */
#define listFORCE_INLINE inline __attribute__((always_inline))

/* Links pxItem in right after pxPosition and counts it in pxList. */
static listFORCE_INLINE void vListLinkAfter(xList *pxList, xMiniListItem *pxPosition, xListItem *pxItem)
{
  xMiniListItem *const pxLink = &pxItem->xLink;
  xMiniListItem *const pxNext = pxPosition->pxNext;
  pxLink->pxPrevious = pxPosition;
  pxLink->pxNext = pxNext;
  pxNext->pxPrevious = pxLink;
  pxPosition->pxNext = pxLink;
  pxItem->pvContainer = pxList;
  ++pxList->uxNumberOfItems;
}

/* Puts pxNewListItem just before the current position: of all items it is reached last by the
 * next-entry step (round robin among equal priorities). */
void vListInsertEnd(xList *pxList, xListItem *pxNewListItem);
/* Takes pxItemToRemove out of its list. When it was the current position, the position moves back
 * to the previous entry, so the next step reaches the item that followed the removed one. */
void vListRemove(xListItem *pxItemToRemove);

/* The item whose link this is; only for links that are not an end marker. */
static inline xListItem *pxListItemOfLink(xMiniListItem *pxLink)
{
  return reinterpret_cast<xListItem *>(pxLink);
}

/* The next-entry step: moves the current position one entry forward, skipping the end marker, and
 * returns the owner of the item there (NULL for an empty list). */
static inline void *pvListGetOwnerOfNextEntry(xList *pxList)
{
  xMiniListItem *pxNext = pxList->pxIndex->pxNext;
  if (pxNext == &pxList->xListEnd) {
    pxNext = pxNext->pxNext;
  }
  pxList->pxIndex = pxNext;
  return (pxNext == &pxList->xListEnd) ? nullptr : pxListItemOfLink(pxNext)->pvOwner;
}

/* listGET_OWNER_OF_NEXT_ENTRY(pxTCB, pxList): the next-entry step, storing the owner in pxTCB. */
template <typename OwnerPointer>
static inline void vListGetOwnerOfNextEntry(OwnerPointer &pxOwner, xList *pxList)
{
  pxOwner = static_cast<std::remove_cv_t<OwnerPointer>>(pvListGetOwnerOfNextEntry(pxList));
}
#define listGET_OWNER_OF_NEXT_ENTRY(pxTCB, pxList) vListGetOwnerOfNextEntry((pxTCB), (pxList))

/* The owner of the first item after the end marker (the earliest wake-up of a sorted list); the
 * list must not be empty. */
#define listGET_OWNER_OF_HEAD_ENTRY(pxList) (pxListItemOfLink((pxList)->xListEnd.pxNext)->pvOwner)

#define listSET_LIST_ITEM_OWNER(pxListItem, pxOwner) ((pxListItem)->pvOwner = (pxOwner))
#define listSET_LIST_ITEM_VALUE(pxListItem, xValue) ((pxListItem)->xLink.xItemValue = (xValue))
#define listGET_LIST_ITEM_VALUE(pxListItem) ((pxListItem)->xLink.xItemValue)
#define listLIST_IS_EMPTY(pxList) ((pxList)->uxNumberOfItems == 0U)
#define listCURRENT_LIST_LENGTH(pxList) ((pxList)->uxNumberOfItems)
#define listIS_CONTAINED_WITHIN(pxList, pxListItem) ((pxListItem)->pvContainer == (pxList))

#endif /* LIST_H_ */
