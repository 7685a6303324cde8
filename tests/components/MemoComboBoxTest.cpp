/*
 * Checks how the combo box keeps its history and how its item index follows the edit text. Record
 * is tested from a table: each case fills a fresh box, then takes its uses in turn, comparing
 * history, text and index after each Record, so one use starts from what the last one left. Other
 * tests drive TComboBox with keys, picks and list calls, and play the loading sequence of
 * BeginLoading, setters and Loaded.
 */
#include "components/MemoComboBox.h"

#include <QCompleter>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// What the user does before the search command files the text.
enum class How { Type, Pick, Again };
struct Use {
    How how;
    std::string text;               // typed text (Type)
    int index = 0;                  // picked item (Pick)
    std::vector<std::string> after; // the history after Record
};

// The start items go into the list directly, without Record, so they may outnumber maxMemory. The
// name becomes part of the test's name and must be unique.
struct RecordCase {
    const char* name;
    int maxMemory;
    std::vector<std::string> start;
    std::vector<Use> uses;
};

// With a limit, the expected lists follow from putting the new text first and, if the count then
// exceeds maxMemory, removing index maxMemory - 1. With 3, typing d gives d, c, b, a; index 2 is
// b, which leaves d, c, a. With 1, that index is the new text itself, so a stays.
const RecordCase recordCases[] = {
    {"NoLimitKeepsNewestFirst",
     0,
     {},
     {{How::Type, "foo", 0, {"foo"}},
      {How::Type, "bar", 0, {"bar", "foo"}},
      {How::Pick, "", 1, {"foo", "bar"}},
      {How::Again, "", 0, {"foo", "bar"}},
      {How::Type, "Foo", 0, {"Foo", "foo", "bar"}},
      {How::Type, "new", 0, {"new", "Foo", "foo", "bar"}}}},
    // Typing exactly an older item reports it selected, so it moves to the top.
    {"TypedOlderItemMovesUp", 0, {"bar", "foo"}, {{How::Type, "foo", 0, {"foo", "bar"}}}},
    {"EmptyTextIsFiled", 0, {"a"}, {{How::Type, "", 0, {"", "a"}}}},
    {"MaxMemoryThreeDropsTheLastPlaceWithin",
     3,
     {},
     {{How::Type, "a", 0, {"a"}},
      {How::Type, "b", 0, {"b", "a"}},
      {How::Type, "c", 0, {"c", "b", "a"}},
      {How::Type, "d", 0, {"d", "c", "a"}},
      {How::Type, "e", 0, {"e", "d", "a"}}}},
    {"MaxMemoryOneKeepsTheOldItem",
     1,
     {},
     {{How::Type, "a", 0, {"a"}}, {How::Type, "b", 0, {"a"}}}},
    {"OneItemPerRecordOverTheLimit",
     2,
     {"x1", "x2", "x3", "x4"},
     {{How::Type, "n", 0, {"n", "x2", "x3", "x4"}}, {How::Type, "m", 0, {"m", "x2", "x3", "x4"}}}},
    {"NegativeMaxMemoryIsNoLimit", -1, {"a", "b"}, {{How::Type, "c", 0, {"c", "a", "b"}}}},
};

std::vector<std::string> history(const TComboBox& box) {
    return box.Items().Items();
}

// A pick from the drop-down list, as Qt reports it.
void pick(TComboBox& box, int index) {
    box.setCurrentIndex(index);
    // Setting the index from code does not emit activated, so the signal is sent by hand, after
    // the index has changed.
    emit box.activated(index);
}

void type(TComboBox& box, const std::string& text) {
    // Clearing first makes the typed text replace the old one. Keys arrive one by one, so the box
    // passes through f and fo before foo.
    box.lineEdit()->clear();
    QTest::keyClicks(box.lineEdit(), QString::fromStdString(text));
}

class RecordTable : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordTable, FilesTheText) {
    const RecordCase& c = GetParam();
    TMemoComboBox box(nullptr);
    // Plain typing: inline completion would turn "b" into an item starting with "b".
    box.completer()->setCompletionMode(QCompleter::PopupCompletion);
    box.SetMaxMemory(c.maxMemory);
    box.Items().Assign(c.start);
    for (size_t i = 0; i < c.uses.size(); ++i) {
        const Use& u = c.uses[i];
        if (u.how == How::Type) type(box, u.text);
        if (u.how == How::Pick) pick(box, u.index);
        // Read before Record, which may reorder the list or drop the text from it but must leave
        // the edit text alone.
        std::string text = box.Text();
        box.Record();
        EXPECT_EQ(history(box), u.after) << "use " << i;
        EXPECT_EQ(box.Text(), text) << "use " << i;
        // In MaxMemoryOneKeepsTheOldItem the typed b is not in the list afterwards, so both sides
        // are -1.
        EXPECT_EQ(box.ItemIndex(), box.Items().IndexOf(text)) << "use " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(MemoComboBox, RecordTable, ::testing::ValuesIn(recordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoComboBox, StartsEmptyWithNoLimit) {
    TMemoComboBox box(nullptr);
    EXPECT_EQ(box.MaxMemory(), 0);
    EXPECT_EQ(box.Items().Count(), 0);
    EXPECT_EQ(box.ItemIndex(), -1);
    EXPECT_TRUE(box.isEditable());
}

TEST(MemoComboBox, RecordWithItemZeroSelectedKeepsChangedTextOut) {
    // The index the box reports decides: a text set while item 0 stays selected is not filed.
    TMemoComboBox box(nullptr);
    box.Items().Assign({"foo", "bar"});
    box.SetItemIndex(0);
    box.Record();
    EXPECT_EQ(history(box), (std::vector<std::string>{"foo", "bar"}));
}

TEST(ComboBox, ItemIndexFollowsTypingPickingAndListChanges) {
    TComboBox box(nullptr);
    box.Items().Assign({"foo", "bar", "baz"});
    EXPECT_EQ(box.ItemIndex(), -1);
    pick(box, 1);
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(box.Text(), "bar");
    QTest::keyClick(box.lineEdit(), Qt::Key_X); // "barx": no item
    EXPECT_EQ(box.ItemIndex(), -1);
    QTest::keyClick(box.lineEdit(), Qt::Key_Backspace); // "bar" again
    EXPECT_EQ(box.ItemIndex(), 1);
    // Inserting above the selected item moves its index from 1 to 2, and deleting that row moves
    // it back.
    box.Items().Insert(0, "new");
    EXPECT_EQ(box.ItemIndex(), 2);
    EXPECT_EQ(box.Text(), "bar");
    box.Items().Delete(0);
    EXPECT_EQ(box.ItemIndex(), 1);
    box.Items().Delete(1);
    EXPECT_EQ(box.ItemIndex(), -1);
    EXPECT_EQ(box.Text(), "bar"); // the edit text stays
    // The list is now foo, baz, so the text set from code matches index 1.
    box.SetText("baz");
    EXPECT_EQ(box.ItemIndex(), 1);
    box.SetItemIndex(-1);
    EXPECT_EQ(box.Text(), "");
}

TEST(ComboBox, InlineCompletionReportsTheCompletedItem) {
    TComboBox box(nullptr);
    box.Items().Assign({"alpha", "beta"});
    box.show();
    box.activateWindow();
    box.lineEdit()->setFocus();
    // Inline completion needs a focused line edit, so the test stops here if the window does not
    // become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.lineEdit()->clear();
    QTest::keyClicks(box.lineEdit(), "be");
    EXPECT_EQ(box.Text(), "beta");
    EXPECT_EQ(box.ItemIndex(), 1);
    QTest::keyClick(box.lineEdit(), Qt::Key_Z); // replaces the completed part
    EXPECT_EQ(box.Text(), "bez");
    EXPECT_EQ(box.ItemIndex(), -1);
}

TEST(ComboBox, ArrowKeyPicksAnItem) {
    TComboBox box(nullptr);
    box.Items().Assign({"one", "two"});
    box.SetItemIndex(0);
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(box.Text(), "two");
}

TEST(ComboBox, LoadingRemembersItemIndexUntilLoaded) {
    TComboBox box(nullptr);
    box.BeginLoading();
    // The list is still empty, so the index reads as -1 and is held until Loaded, where it selects
    // abc and overwrites typed. Component records need this: they store ItemIndex ahead of
    // Items.Strings.
    box.SetItemIndex(0);
    EXPECT_EQ(box.ItemIndex(), -1);
    box.SetText("typed");
    box.SetItemStrings({"abc", "def"});
    EXPECT_EQ(box.Text(), "typed");
    EXPECT_EQ(box.Items().Count(), 2);
    box.Loaded();
    EXPECT_FALSE(box.IsLoading());
    EXPECT_EQ(box.ItemIndex(), 0);
    EXPECT_EQ(box.Text(), "abc");
}

TEST(ComboBox, LoadingWithoutItemIndexKeepsTheText) {
    TComboBox box(nullptr);
    box.BeginLoading();
    box.SetText("typed");
    box.SetItemStrings({"abc"});
    box.Loaded();
    EXPECT_EQ(box.ItemIndex(), -1);
    EXPECT_EQ(box.Text(), "typed");
}

TEST(ComboBox, BadItemIndexRaisesListIndexError) {
    TComboBox box(nullptr);
    // On an empty list, index 1 is past the end even for an insert, and index 0 names no item to
    // delete or read.
    EXPECT_THROW(box.Items().Insert(1, "x"), EStringListError);
    EXPECT_THROW(box.Items().Delete(0), EStringListError);
    EXPECT_THROW(box.Items().Strings(0), EStringListError);
}

} // namespace
