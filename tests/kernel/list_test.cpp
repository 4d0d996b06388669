/* The kernel's lists: walk order of the next-entry step, its current position, sorted insertion. */
#include <gtest/gtest.h>

#include <string>

#include "list.h"

namespace {

/* Four items owned by the letters 'A' to 'D', in a fresh list. */
class ListTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    vListInitialise(&list);
    for (int i = 0; i < 4; ++i) {
      vListInitialiseItem(&items[i]);
      listSET_LIST_ITEM_OWNER(&items[i], &names[i]);
    }
  }

  xListItem &Item(char name) { return items[name - 'A']; }

  /* The owners reached by n next-entry steps. */
  std::string Walk(int n)
  {
    std::string order;
    for (int i = 0; i < n; ++i) {
      const char *owner = nullptr;
      listGET_OWNER_OF_NEXT_ENTRY(owner, &list);
      order += (owner == nullptr) ? '-' : *owner;
    }
    return order;
  }

  /* The owners in link order from the end marker, without moving the current position. */
  std::string Contents()
  {
    std::string order;
    for (xMiniListItem *link = list.xListEnd.pxNext; link != &list.xListEnd; link = link->pxNext) {
      order += *static_cast<const char *>(pxListItemOfLink(link)->pvOwner);
    }
    return order;
  }

  xList list{};
  xListItem items[4]{};
  char names[4] = {'A', 'B', 'C', 'D'};
};

TEST_F(ListTest, NextEntryStepCyclesOverTheItemsAndSkipsTheEndMarker)
{
  EXPECT_EQ(Walk(1), "-") << "an empty list has no owner";
  vListInsertEnd(&list, &Item('A'));
  vListInsertEnd(&list, &Item('B'));
  vListInsertEnd(&list, &Item('C'));
  EXPECT_EQ(listCURRENT_LIST_LENGTH(&list), 3U);
  EXPECT_EQ(Walk(7), "ABCABCA");
  EXPECT_EQ(list.pxIndex, &Item('A').xLink) << "the current position is the last item reached";
}

TEST_F(ListTest, InsertEndPutsTheItemJustBeforeTheCurrentPosition)
{
  vListInsertEnd(&list, &Item('A'));
  vListInsertEnd(&list, &Item('B'));
  vListInsertEnd(&list, &Item('C'));
  EXPECT_EQ(Walk(2), "AB");
  vListInsertEnd(&list, &Item('D'));
  EXPECT_EQ(Contents(), "ADBC");
  EXPECT_EQ(Walk(4), "CADB") << "the new item comes last of all, right before the current one again";
}

TEST_F(ListTest, SortedInsertOrdersByValueKeepingArrivalOrderAmongEqualValues)
{
  const struct {
    char name;
    portTickType value;
  } inserts[] = {{'A', 30U}, {'B', portMAX_DELAY}, {'C', 10U}, {'D', 10U}};
  for (const auto &insert : inserts) {
    listSET_LIST_ITEM_VALUE(&Item(insert.name), insert.value);
    vListInsert(&list, &Item(insert.name));
  }
  EXPECT_EQ(Contents(), "CDAB");
  EXPECT_EQ(*static_cast<const char *>(listGET_OWNER_OF_HEAD_ENTRY(&list)), 'C');
  EXPECT_TRUE(listIS_CONTAINED_WITHIN(&list, &Item('B')));
}

TEST_F(ListTest, RemovingTheCurrentItemLeavesTheWalkOnTheItemAfterIt)
{
  for (char name : std::string("ABCD")) {
    vListInsertEnd(&list, &Item(name));
  }
  EXPECT_EQ(Walk(2), "AB");
  vListRemove(&Item('B'));
  EXPECT_EQ(Item('B').pvContainer, nullptr);
  EXPECT_EQ(listCURRENT_LIST_LENGTH(&list), 3U);
  EXPECT_EQ(Walk(3), "CDA");

  vListRemove(&Item('C')); /* not the current position: the walk goes on from there */
  EXPECT_EQ(Walk(3), "DAD");
  vListRemove(&Item('A'));
  vListRemove(&Item('D'));
  EXPECT_TRUE(listLIST_IS_EMPTY(&list));
  EXPECT_EQ(Walk(1), "-");
}

} // namespace
