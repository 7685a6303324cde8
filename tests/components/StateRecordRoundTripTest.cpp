/*
 * Checks the bytes that ComponentRecord writes for the search box and the result list, and what
 * ReadComponentRecord restores from them. A typical test sets up one fixture, records it, and
 * reads the bytes into a second fixture whose different starting state shows what came from the
 * record. Values at their recording default are left out, and the tests pin both that and its
 * effect: a property with no entry keeps what the target already had.
 */
#include "components/MemoComboBox.h"
#include "components/SortedListView.h"
#include "platform/core/CodePage.h"
#include "platform/core/StateRecord.h"
#include "tests/common/CodePageScope.h"

#include <QHeaderView>
#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// A name is stored behind one byte holding its length, so looking for both avoids matching the
// same letters at the end of a longer name.
bool hasEntry(const std::string& bytes, const std::string& name) {
    return bytes.find(static_cast<char>(name.size()) + name) != std::string::npos;
}

// The main window's search box: at 73,3 of 240x22 in the tool bar, item height 14, tab order 0.
struct SearchBox {
    QWidget toolBar;
    // Declared after toolBar because it takes its address; members are destroyed in reverse order,
    // so the box also goes first.
    TMemoComboBox box{nullptr, &toolBar};
    SearchBox() {
        box.SetName("eText");
        box.SetBounds(73, 3, 240, 22);
        box.SetItemHeight(14);
        box.SetTabOrder(0);
    }
};

TEST(SearchBoxRecord, MatchesTheExampleBytes) {
    SearchBox s;
    s.box.SetText("abc");
    s.box.Record();
    ASSERT_EQ(s.box.ItemIndex(), 0);
    // Small numbers take one byte after the type byte 2 (73 is 49 hex); 240 does not fit a signed
    // byte, so it takes type 3 and two bytes, low byte first. The literals are split where a
    // following letter such as e or a would be read as part of the hex escape, and the s suffix
    // keeps the embedded zero bytes.
    const std::string expected = "TPF0\x0DTMemoComboBox\x05"
                                 "eText"
                                 "\x04Left\x02\x49\x03Top\x02\x03\x05Width\x03\xF0\x00"
                                 "\x06Height\x02\x16\x0AItemHeight\x02\x0E\x09ItemIndex\x02\x00"
                                 "\x08TabOrder\x02\x00\x04Text\x06\x03"
                                 "abc\x0DItems.Strings\x01\x06\x03"
                                 "abc\x00\x09MaxMemory\x02\x00\x00\x00"s;
    EXPECT_EQ(ComponentRecord(s.box), expected);
}

TEST(SearchBoxRecord, RoundTripRestoresHistoryTextSelectionAndLimit) {
    SearchBox a;
    a.box.SetMaxMemory(4);
    for (const char* t : {"one", "two", "three"}) {
        a.box.SetText(t);
        a.box.Record();
    }
    a.box.SetItemIndex(1); // "two"
    SearchBox b;
    // Stale text, items and bounds make sure that reading replaces them rather than finding them
    // right already.
    b.box.SetText("stale");
    b.box.Items().Assign({"old"});
    b.box.SetBounds(0, 0, 10, 10);
    ReadComponentRecord(ComponentRecord(a.box), b.box);
    EXPECT_EQ(b.box.Items().Items(), (std::vector<std::string>{"three", "two", "one"}));
    EXPECT_EQ(b.box.ItemIndex(), 1);
    EXPECT_EQ(b.box.Text(), "two");
    EXPECT_EQ(b.box.MaxMemory(), 4);
    EXPECT_EQ(b.box.Left(), 73);
    EXPECT_EQ(b.box.Width(), 240);
    EXPECT_EQ(b.box.ItemHeight(), 14);
    EXPECT_FALSE(b.box.IsLoading());
}

TEST(SearchBoxRecord, TypedTextWithoutSelectionStaysTyped) {
    SearchBox a;
    a.box.Items().Assign({"abc"});
    a.box.SetText("typed");
    std::string bytes = ComponentRecord(a.box);
    // The typed text matches no item, so there is no index to record, and loading has none that
    // could overwrite the text.
    EXPECT_FALSE(hasEntry(bytes, "ItemIndex"));
    SearchBox b;
    ReadComponentRecord(bytes, b.box);
    EXPECT_EQ(b.box.Text(), "typed");
    EXPECT_EQ(b.box.ItemIndex(), -1);
    EXPECT_EQ(b.box.Items().Items(), (std::vector<std::string>{"abc"}));
}

TEST(SearchBoxRecord, EmptyHistoryWritesNoItemsAndDefaultLimitIsLeftOut) {
    SearchBox a;
    // The limit left out is 10, not the 0 a fresh box starts with; the example bytes above do
    // carry an entry for 0.
    a.box.SetMaxMemory(10);
    std::string bytes = ComponentRecord(a.box);
    EXPECT_FALSE(hasEntry(bytes, "Items.Strings"));
    EXPECT_FALSE(hasEntry(bytes, "MaxMemory"));
    EXPECT_FALSE(hasEntry(bytes, "Text"));
}

TEST(SearchBoxRecord, ChineseTextIsWideAndHistoryItemUtf8) {
    CodePageScope big5(950);
    SearchBox a;
    const std::string zhongwen = "\xA4\xA4\xA4\xE5"; // two Big5 characters
    a.box.SetText(zhongwen);
    a.box.Record();
    std::string bytes = ComponentRecord(a.box);
    // The count after the type byte is in characters for the wide text, 2 here, but in bytes for
    // the UTF-8 history item: two characters of three bytes each give 6.
    EXPECT_NE(bytes.find("\x04Text\x12\x02\x00\x00\x00"s), std::string::npos);
    EXPECT_NE(bytes.find("\x0DItems.Strings\x01\x14\x06\x00\x00\x00"s), std::string::npos);
    SearchBox b;
    ReadComponentRecord(bytes, b.box);
    EXPECT_EQ(b.box.Text(), zhongwen);
    EXPECT_EQ(b.box.Items().Items(), std::vector<std::string>{zhongwen});
}

// The main window's result list with its four columns, owned by a form that holds the image list.
struct ResultList {
    TComponent form;
    TImageList images{&form};
    QWidget window;
    TSortedListView list{&form, &window};
    ResultList() {
        form.SetName("Form1");
        // The record names the image list as Form1.ImageList, so the form must be registered for
        // that reference to be found on reading.
        RegisterGlobalComponent(&form);
        images.SetName("ImageList");
        list.SetName("ListView");
        list.SetBounds(188, 29, 483, 441);
    }
    // Kept out of the constructor so that a target list can start with no columns and take them
    // all from the record.
    void Design() {
        const char* captions[] = {"name", "size", "type", "count"};
        const int tags[] = {0, 1, 0, 1};
        for (int i = 0; i < 4; ++i) {
            TListColumn& c = list.Columns().Add();
            c.SetCaption(captions[i]);
            c.SetTag(tags[i]);
        }
        list.SetViewStyle(TViewStyle::vsReport);
        list.SetSmallImages(&images);
        list.SetSortType(TSortType::stData);
        list.SetTabOrder(0);
        list.SetDescend(false);
    }
    void Add(const std::string& path, const std::string& size, const std::string& type,
             const std::string& count, int icon) {
        TListItem& r = list.Items().Add();
        r.Caption = path;
        r.SubItems = {size, type, count};
        r.ImageIndex = icon;
    }
};

std::vector<std::string> captions(const TListView& list) {
    std::vector<std::string> out;
    for (const auto& r : list.Items().Rows())
        out.push_back(r.Caption);
    return out;
}

TEST(ResultListRecord, RoundTripRestoresColumnsRowsAndSortedOrder) {
    ResultList a;
    a.Design();
    a.Add("/b", "2KB", "text", "3", 1);
    a.Add("/a", "10KB", "source", "1", 2);
    a.Add("/c", "5KB", "header", "2", 0);
    a.list.header()->resizeSection(2, 120); // the user widened the type column
    a.list.SetColumnToSort(2);
    // Ascending by type puts the rows as /c (header), /a (source), /b (text). The target keeps
    // Descend false and sorts again after reading, which turns them round to /b, /a, /c.
    a.list.SetDescend(true); // ascending by type
    std::string bytes = ComponentRecord(a.list);
    EXPECT_FALSE(hasEntry(bytes, "Descend"));
    EXPECT_NE(bytes.find("\x0C"
                         "ColumnToSort\x02\x02"s),
              std::string::npos);
    EXPECT_NE(bytes.find("\x0BSmallImages\x07\x0F"
                         "Form1.ImageList"s),
              std::string::npos);

    UnregisterGlobalComponent(&a.form); // one Form1 at a time, as in the program
    ResultList b; // as the main window's form description leaves it: no columns yet
    b.list.SetDescend(false);
    ReadComponentRecord(bytes, b.list);
    ASSERT_EQ(b.list.Columns().Count(), 4);
    EXPECT_EQ(b.list.Columns()[1].Caption(), "size");
    EXPECT_EQ(b.list.Columns()[1].Tag(), 1);
    EXPECT_EQ(b.list.Columns()[2].Width(), 120);
    EXPECT_EQ(b.list.header()->sectionSize(2), 120);
    EXPECT_EQ(b.list.Columns()[3].Width(), 50);
    EXPECT_EQ(b.list.SortType(), TSortType::stData);
    EXPECT_EQ(b.list.ViewStyle(), TViewStyle::vsReport);
    EXPECT_EQ(b.list.TabOrder(), 0);
    // The reference is resolved by name, so it must lead to the target form's own image list, not
    // to the one in a.
    EXPECT_EQ(b.list.SmallImages(), &b.images);
    EXPECT_EQ(b.list.ColumnToSort(), 2);
    EXPECT_FALSE(b.list.Descend()); // true is never recorded
    // Rows rebuilt, then sorted by column 2 in the direction the list kept: descending.
    EXPECT_EQ(captions(b.list), (std::vector<std::string>{"/b", "/a", "/c"}));
    EXPECT_EQ(b.list.Items()[0].SubItems, (std::vector<std::string>{"2KB", "text", "3"}));
    EXPECT_EQ(b.list.Items()[0].ImageIndex, 1);
    EXPECT_EQ(b.list.Name(), "ListView");
}

TEST(ResultListRecord, DescendFalseIsRecordedAndRestored) {
    ResultList a;
    a.Design();
    a.Add("/x", "1KB", "t", "1", 0);
    std::string bytes = ComponentRecord(a.list);
    EXPECT_NE(bytes.find("\x07"
                         "Descend\x08"s),
              std::string::npos);
    EXPECT_FALSE(hasEntry(bytes, "ColumnToSort"));
    ResultList b;
    b.list.SetDescend(true);
    ReadComponentRecord(bytes, b.list);
    EXPECT_FALSE(b.list.Descend());
}

TEST(ResultListRecord, LongTextIsCutTo255Bytes) {
    ResultList a;
    a.Design();
    // The path is 300 bytes long, more than a one-byte length can hold. The last sub-item is
    // checked as well, to show that the fields after the cut text are still read from the right
    // place.
    std::string path = "/" + std::string(299, 'p');
    a.Add(path, "1KB", "t", "1", 0);
    ResultList b;
    ReadComponentRecord(ComponentRecord(a.list), b.list);
    ASSERT_EQ(b.list.Items().Count(), 1);
    EXPECT_EQ(b.list.Items()[0].Caption, path.substr(0, 255));
    EXPECT_EQ(b.list.Items()[0].SubItems[2], "1");
}

TEST(ResultListRecord, EmptyListWritesNoRowsAndReadingKeepsTheOldOnes) {
    ResultList a;
    a.Design();
    std::string bytes = ComponentRecord(a.list);
    EXPECT_FALSE(hasEntry(bytes, "Items.Data"));
    ResultList b;
    // With no Items.Data entry, reading does not touch the rows, while the four columns still
    // arrive.
    b.Add("/kept", "1KB", "t", "1", 0);
    ReadComponentRecord(bytes, b.list);
    EXPECT_EQ(captions(b.list), std::vector<std::string>{"/kept"});
    EXPECT_EQ(b.list.Columns().Count(), 4);
}

TEST(ResultListRecord, FreshListRecordsOnlyBoundsColumnsAndDescend) {
    ResultList a;
    std::string bytes = ComponentRecord(a.list);
    // An empty column collection is still written, unlike an empty row list. The bounds show both
    // number sizes: 29 fits one byte, while 188, 483 and 441 take two.
    const std::string expected = "TPF0\x0FTSortedListView\x08ListView"
                                 "\x04Left\x03\xBC\x00\x03Top\x02\x1D\x05Width\x03\xE3\x01"
                                 "\x06Height\x03\xB9\x01\x07"
                                 "Columns\x0E\x00\x07"
                                 "Descend\x08\x00\x00"s;
    EXPECT_EQ(bytes, expected);
}

} // namespace
