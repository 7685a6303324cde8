#include "platform/gui/StdCtrls.h"

#include <gtest/gtest.h>

// A deleted item takes its text and tick with it; the others keep theirs, in their order.
TEST(CheckListBox, DeleteKeepsTheOtherItemsAndTheirTicks) {
    TCheckListBox list(nullptr, nullptr);
    for (const char* item : {".txt", ".h", ".py", ".dpr"})
        list.AddItem(item);
    list.SetChecked(1, true);
    list.SetChecked(3, true);
    list.DeleteItem(2);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.ItemText(2), ".dpr");
    EXPECT_TRUE(list.Checked(2));
    EXPECT_TRUE(list.Checked(1));
    EXPECT_FALSE(list.Checked(0));
    list.DeleteItem(0);
    EXPECT_EQ(list.ItemText(0), ".h");
}
