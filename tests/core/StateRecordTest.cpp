/*
 * Pins down the binary form in which a component's state is recorded, and what reading that form
 * does to the target. Some cases fill a fake control, turn it into bytes with ComponentRecord, and
 * compare those bytes or read them into a second object. Others build a record by hand from head,
 * entry and End, to reach tags, flags and faults that the writer does not produce. Counters in the
 * fakes tell whether loading began and ended and how often a setter ran. Cases that resolve a
 * reference to Form1.ImageList keep the form alive until reading is over.
 */
#include "platform/core/StateRecord.h"
#include "platform/core/CodePage.h"
#include "tests/common/CodePageScope.h"
#include "tests/common/RecordBytes.h"
#include "tests/core/StateRecordFakes.h"

#include <gtest/gtest.h>

using namespace fakes;
using namespace RecordBytes;
using namespace std::string_literals;

namespace {

// The message of the exception of type E that reading `bytes` raises, or "" when none.
template <class E> std::string readFailure(const std::string& bytes, TComponent& c) {
    // Only E is caught. An exception of another type leaves the helper and fails the calling test,
    // so the choice of E is part of what a test checks.
    try {
        ReadComponentRecord(bytes, c);
    } catch (const E& e) {
        return e.Message();
    }
    return "";
}

// The search box at 73,3 of 240x22, item height 14, tab order 0, item 0 selected, text and one
// history item "abc", MaxMemory 0.
void fillCombo(TComboShape& c) {
    c.SetName("eText");
    c.FLeft = 73, c.FTop = 3, c.FWidth = 240, c.FHeight = 22;
    c.ItemHeight = 14, c.TabOrder = 0, c.ItemIndex = 0;
    c.Text = "abc";
    c.Items = {"abc"};
    c.MaxMemory = 0;
}

// A result list as a finished, sorted search leaves it: four columns, the two numeric ones
// tagged, one width changed by the user, three rows with three sub-items each.
void fillList(TListShape& l, TComponent& images) {
    l.SetName("ListView");
    l.FLeft = 0, l.FTop = 41, l.FWidth = 600, l.FHeight = 300;
    l.Align = TAlign::alClient;
    const char* captions[] = {"File", "Size", "Type", "Count"};
    for (int i = 0; i < 4; ++i) {
        TColumnShape& col = l.AddColumn();
        col.Caption = captions[i];
        col.Tag = (i == 1 || i == 3) ? 1 : 0;
    }
    l.Columns[0]->Width = 320;
    // Only the third row gives images for its sub-items. The first two leave that list empty, so a
    // round trip has to deal with both forms.
    l.Rows = {
        {"/src/a.txt", {"12 KB", "Text", "3"}, 4},
        {"/src/b.cpp", {"1 KB", "C++ source", "1"}, 7},
        {"/src/c.h", {"300 B", "C header", "12"}, 0, -1, -1, 0, {-1, -1, 2}},
    };
    // The list keeps a pointer to the caller's component, so the images must outlive the list's
    // use of them.
    l.SmallImages = &images;
    l.SortType = TSortType::stData;
    l.TabOrder = 2;
    l.ViewStyle = TViewStyle::vsReport;
    l.ColumnToSort = 3;
    l.Descend = false;
}

} // namespace

TEST(StateRecord, SearchBoxExampleBytes) {
    TComboShape c;
    fillCombo(c);
    // Each name is preceded by its length: 0x0D is the 13 letters of TMemoComboBox. Left 73 is
    // 0x49 and fits one byte, while Width 240 is past 127 and takes the two-byte tag as F0 00. The
    // two zeros at the end close the property list and the list of children. Literals are split
    // where a letter such as the e of eText would otherwise be taken as a further hex digit, and
    // the s suffix keeps the embedded zeros.
    std::string expected = "TPF0\x0DTMemoComboBox\x05"
                           "eText"
                           "\x04Left\x02\x49"
                           "\x03Top\x02\x03"
                           "\x05Width\x03\xF0\x00"
                           "\x06Height\x02\x16"
                           "\x0AItemHeight\x02\x0E"
                           "\x09ItemIndex\x02\x00"
                           "\x08TabOrder\x02\x00"
                           "\x04Text\x06\x03"
                           "abc"
                           "\x0DItems.Strings\x01\x06\x03"
                           "abc\x00"
                           "\x09MaxMemory\x02\x00"
                           "\x00\x00"s;
    EXPECT_EQ(ComponentRecord(c), expected);
}

TEST(StateRecord, SearchBoxRoundTripAppliesRememberedIndexWhenLoaded) {
    TComboShape c;
    fillCombo(c);
    c.Items = {"new", "old"};
    // The record holds ItemIndex before Items.Strings, so index 1 cannot select anything at the
    // moment it is read. It has to be remembered until both items are there.
    c.ItemIndex = 1;
    c.Text = "typed";
    TComboShape back;
    // Starts at the declared default, so the 0 checked below can only have come from the record.
    back.MaxMemory = 10;
    ReadComponentRecord(ComponentRecord(c), back);
    EXPECT_EQ(back.Name(), "eText");
    EXPECT_EQ(back.FLeft, 73);
    EXPECT_EQ(back.FWidth, 240);
    EXPECT_EQ(back.ItemHeight, 14);
    EXPECT_EQ(back.Items, c.Items);
    EXPECT_EQ(back.ItemIndex, 1);
    EXPECT_EQ(back.Text, "old"); // selecting the remembered item at the end sets the edit text
    EXPECT_EQ(back.MaxMemory, 0);
    // One record read means one begin and one end of loading.
    // WrongSignatureLeavesComponentUnchanged expects both counters to stay at 0.
    EXPECT_EQ(back.BeginCount, 1);
    EXPECT_EQ(back.LoadedCount, 1);
    EXPECT_FALSE(back.IsLoading());
}

TEST(StateRecord, DefaultsAndEmptiesAreNotRecorded) {
    TComboShape c;
    c.SetName("eText");
    c.MaxMemory = 10; // the declared default
    std::string bytes = ComponentRecord(c);
    // The four bounds and ItemHeight are written even at 0. Text and Items are empty and MaxMemory
    // is at its default, so they leave no entry. TabOrder and ItemIndex are missing too, although
    // SearchBoxExampleBytes records both at 0: what a new control holds there counts as the
    // default, and 0 does not.
    EXPECT_EQ(bytes, head("TMemoComboBox", "eText") + entry("Left", int8(0)) +
                         entry("Top", int8(0)) + entry("Width", int8(0)) +
                         entry("Height", int8(0)) + entry("ItemHeight", int8(0)) + End);
}

// Tag 2 carries one byte, tag 3 two and tag 4 four, signed and with the low byte first. The rows
// sit on both sides of each limit: 127 is 02 7F, but 128 would read back as -128 in one byte, so
// it becomes 03 80 00. Likewise -129 is FF7F in 16 bits and is stored as 7F FF.
TEST(StateRecord, IntegersTakeTheSmallestTag) {
    struct Row {
        int value;
        std::string bytes;
    } rows[] = {
        {0, "\x02\x00"s},
        {127, "\x02\x7F"s},
        {-128, "\x02\x80"s},
        {128, "\x03\x80\x00"s},
        {-129, "\x03\x7F\xFF"s},
        {32767, "\x03\xFF\x7F"s},
        {32768, "\x04\x00\x80\x00\x00"s},
        {-32769, "\x04\xFF\x7F\xFF\xFF"s},
        {INT32_MIN, "\x04\x00\x00\x00\x80"s},
    };
    for (const auto& r : rows) {
        TBoundsControl c;
        c.FLeft = r.value;
        std::string bytes = ComponentRecord(c);
        // Left is the first entry after the head, so the comparison starts there. The 5 covers the
        // name's length byte and its four letters; the value's tag and bytes follow.
        EXPECT_EQ(bytes.substr(head("TBoundsControl", "").size(), 5 + r.bytes.size()),
                  "\x04Left" + r.bytes)
            << r.value;
        TBoundsControl back;
        ReadComponentRecord(bytes, back);
        EXPECT_EQ(back.FLeft, r.value);
    }
}

TEST(StateRecord, ResultListRoundTrip) {
    TFormWithImages form;
    TListShape l;
    fillList(l, form.ImageList);
    std::string bytes = ComponentRecord(l);

    TListShape back;
    // The target starts with the opposite Descend, a stale row and a stale column. The checks
    // below then show that reading replaces rows and columns and does not add to them.
    back.Descend = true;
    back.Rows = {{"stale"}};
    back.AddColumn().Caption = "stale";
    ReadComponentRecord(bytes, back);
    EXPECT_EQ(back.Name(), "ListView");
    EXPECT_EQ(back.Align, TAlign::alClient);
    ASSERT_EQ(back.Columns.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back.Columns[i]->Caption, l.Columns[i]->Caption);
        EXPECT_EQ(back.Columns[i]->Tag, l.Columns[i]->Tag);
        EXPECT_EQ(back.Columns[i]->Width, l.Columns[i]->Width);
    }
    std::vector<TListItemData> expectedRows = l.Rows;
    // Reading gives a row one image for each sub-item, with -1 where none was set. The first two
    // rows were filled without images, so their expected form is padded to three times -1, while
    // the third row already has three.
    for (auto& r : expectedRows)
        r.SubItemImages.resize(r.SubItems.size(), -1);
    EXPECT_EQ(back.Rows, expectedRows);
    EXPECT_EQ(back.SmallImages, &form.ImageList);
    EXPECT_TRUE(back.ImagesSetBeforeLoaded);
    EXPECT_EQ(back.SortType, TSortType::stData);
    EXPECT_EQ(back.TabOrder, 2);
    EXPECT_EQ(back.ViewStyle, TViewStyle::vsReport);
    EXPECT_EQ(back.ColumnToSort, 3);
    EXPECT_FALSE(back.Descend);
    EXPECT_EQ(back.Sorts, 2); // once for ColumnToSort, once for Descend
    // Writing the copy gives the same bytes even though its rows now hold explicit -1 images, so a
    // missing image and -1 have the same recorded form.
    EXPECT_EQ(ComponentRecord(back), bytes);
}

TEST(StateRecord, ResultListEntriesInTableOrder) {
    TFormWithImages form;
    TListShape l;
    fillList(l, form.ImageList);
    std::string bytes = ComponentRecord(l);
    std::vector<std::string> names = {
        "Left",        "Top",      "Width",    "Height",    "Align",        "Columns", "Items.Data",
        "SmallImages", "SortType", "TabOrder", "ViewStyle", "ColumnToSort", "Descend"};
    size_t at = 0;
    for (const auto& n : names) {
        // The search resumes just after the previous match, so a name that is present but out of
        // order fails. Searching with the length byte in front keeps a name from matching inside a
        // longer one.
        size_t found = bytes.find(shortStr(n), at);
        ASSERT_NE(found, std::string::npos) << n;
        at = found + 1;
    }
    // A reference is stored as an identifier, tag 7, holding the owner's name, a dot and the
    // component's name: 15 characters, hence 0x0F. Enumerations use the same tag, while the
    // boolean false is the bare tag 8.
    EXPECT_NE(bytes.find("\x0BSmallImages\x07\x0F"
                         "Form1.ImageList"s),
              std::string::npos);
    EXPECT_NE(bytes.find("\x05"
                         "Align\x07\x08"
                         "alClient"s),
              std::string::npos);
    EXPECT_NE(bytes.find("\x07"
                         "Descend\x08"s),
              std::string::npos);
    // Column 0: caption and its changed width; column 1: caption and Tag; no default is recorded.
    EXPECT_NE(bytes.find("\x07"
                         "Columns\x0E\x01\x07"
                         "Caption\x06\x04"
                         "File\x05Width\x03\x40\x01\x00"
                         "\x01\x07"
                         "Caption\x06\x04Size\x03Tag\x02\x01\x00"s),
              std::string::npos);
}

// A value equal to its declared default leaves no entry, so the reader has nothing to apply and
// the target keeps what it had, here false. The setter is not run either, which is why Sorts stays
// at 0; compare the two sorts in ResultListRoundTrip.
TEST(StateRecord, DescendTrueIsNotRecordedAndStaysFalseAfterReading) {
    TListShape l;
    l.Descend = true;
    std::string bytes = ComponentRecord(l);
    EXPECT_EQ(bytes.find("Descend"), std::string::npos);
    TListShape back;
    ReadComponentRecord(bytes, back);
    EXPECT_FALSE(back.Descend);
    EXPECT_EQ(back.Sorts, 0);
}

TEST(StateRecord, ColumnWidthOnlyWhileNotAutoSized) {
    TListShape l;
    TColumnShape& col = l.AddColumn();
    col.Width = 80;
    col.AutoSize = true;
    std::string bytes = ComponentRecord(l);
    // The two zeros right after AutoSize close the item and then the collection, so this match
    // also proves that no Width entry follows. With AutoSize off, the width 80 appears as 02 50
    // and AutoSize itself drops out.
    EXPECT_NE(bytes.find("\x07"
                         "Columns\x0E\x01\x08"
                         "AutoSize\x09\x00\x00"s),
              std::string::npos);
    col.AutoSize = false;
    EXPECT_NE(ComponentRecord(l).find("\x07"
                                      "Columns\x0E\x01\x05Width\x02\x50\x00\x00"s),
              std::string::npos);
}

TEST(StateRecord, EmptyListWritesNoRowsAndReadingKeepsRows) {
    TListShape empty;
    std::string bytes = ComponentRecord(empty);
    EXPECT_EQ(bytes.find("Items.Data"), std::string::npos);
    EXPECT_NE(bytes.find("\x07"
                         "Columns\x0E\x00"s),
              std::string::npos);
    TListShape back;
    back.Rows = {{"kept", {"1"}}};
    ReadComponentRecord(bytes, back);
    ASSERT_EQ(back.Rows.size(), 1u);
    EXPECT_EQ(back.Rows[0].Caption, "kept");
}

TEST(StateRecord, ChineseTextIsWideAndChineseHistoryItemIsUtf8) {
    CodePageScope acp(CodePage::Big5);
    AnsiString zh = CodePage::FromUtf8("中文");
    // Two bytes per character show that the conversion really went to Big5. The byte counts
    // expected below depend on it.
    ASSERT_EQ(zh.size(), 4u);
    TComboShape c;
    c.SetName("eText");
    c.MaxMemory = 10;
    c.Text = zh;
    c.Items = {zh, "a" + zh};
    std::string bytes = ComponentRecord(c);
    // Text uses tag 0x12 with a count of UTF-16 units, here 2, then U+4E2D and U+6587 with the low
    // byte first. The history items use tag 0x14 with a count of UTF-8 bytes instead: 6 for the
    // two characters and 7 with the letter a in front.
    EXPECT_NE(bytes.find("\x04Text\x12\x02\x00\x00\x00\x2D\x4E\x87\x65"s), std::string::npos);
    EXPECT_NE(bytes.find("\x0DItems.Strings\x01\x14\x06\x00\x00\x00中文\x14\x07\x00\x00\x00"
                         "a中文\x00"s),
              std::string::npos);
    TComboShape back;
    ReadComponentRecord(bytes, back);
    EXPECT_EQ(back.Text, zh);
    EXPECT_EQ(back.Items, c.Items);
}

// Plain ASCII takes tag 6 while its length fits one byte, up to 255, and tag 0x0C with a four-byte
// length from 256 on. Other text takes UTF-8, tag 0x14, only if that is shorter than two bytes per
// UTF-16 unit, else tag 0x12. With two letters and one Chinese character, 5 bytes beat 6; with one
// letter, 4 against 4 is a tie and stays wide.
TEST(StateRecord, TextTagChosenByItsForms) {
    CodePageScope acp(CodePage::Big5);
    struct Row {
        std::string text;
        uint8_t tag;
    } rows[] = {
        {"abc", 0x06},
        {std::string(255, 'a'), 0x06},
        {std::string(256, 'a'), 0x0C},
        {"a" + CodePage::FromUtf8("中"), 0x12},  // utf-8 4 bytes, 2 units: not shorter than 4
        {"ab" + CodePage::FromUtf8("中"), 0x14}, // utf-8 5 bytes, 3 units
        {CodePage::FromUtf8("中文"), 0x12},
    };
    for (const auto& r : rows) {
        TComboShape c;
        c.Text = r.text;
        std::string bytes = ComponentRecord(c);
        size_t at = bytes.find("\x04Text");
        ASSERT_NE(at, std::string::npos);
        // Skips the length byte and the four letters of Text to land on the value's tag.
        EXPECT_EQ(static_cast<uint8_t>(bytes[at + 5]), r.tag) << r.text;
        TComboShape back;
        ReadComponentRecord(bytes, back);
        EXPECT_EQ(back.Text, r.text);
    }
}

TEST(StateRecord, ReaderAcceptsEveryIntegerAndTextTag) {
    CodePageScope acp(CodePage::Big5);
    std::string zh = CodePage::FromUtf8("中");
    // Uses forms the writer would not choose for these values: 5 in four bytes, 6 in two, and "hi"
    // with a long length. The history list mixes wide, UTF-8 and short items, and the first two
    // must come out as the same Big5 bytes.
    std::string bytes =
        head("TMemoComboBox", "eText") + entry("Left", "\x04\x05\x00\x00\x00"s) +
        entry("Top", "\x03\x06\x00"s) + entry("Text", "\x0C\x02\x00\x00\x00hi"s) +
        entry("Items.Strings",
              "\x01\x12\x01\x00\x00\x00\x2D\x4E\x14\x03\x00\x00\x00中\x06\x01z\x00"s) +
        entry("MaxMemory", "\x02\x07"s) + End;
    TComboShape c;
    ReadComponentRecord(bytes, c);
    EXPECT_EQ(c.FLeft, 5);
    EXPECT_EQ(c.FTop, 6);
    EXPECT_EQ(c.Text, "hi");
    EXPECT_EQ(c.Items, (std::vector<AnsiString>{zh, zh, "z"}));
    EXPECT_EQ(c.MaxMemory, 7);
}

TEST(StateRecord, BooleansAndEnumerationsByIdentifier) {
    // Identifiers match without regard to case, and a boolean may be spelled as an identifier as
    // well as given by its own tags 8 and 9.
    std::string bytes = head("TSortedListView", "L") + entry("Descend", "\x07\x04TRUE"s) +
                        entry("ViewStyle", "\x07\x08VSREPORT"s) + End;
    TListShape l;
    ReadComponentRecord(bytes, l);
    EXPECT_TRUE(l.Descend);
    EXPECT_EQ(l.ViewStyle, TViewStyle::vsReport);
}

// The optional prefix stands between the signature and the class name and is known by its high
// four bits, all set. F0 and F1 stand alone, while F2 is followed by an integer that must be
// consumed as well, in whichever integer tag it comes.
TEST(StateRecord, FlagsPrefixIsSkipped) {
    std::string body =
        shortStr("TMemoComboBox") + shortStr("eText") + entry("MaxMemory", int8(3)) + End;
    for (std::string flags : {"\xF0"s, "\xF1"s, "\xF2\x02\x05"s, "\xF2\x04\x01\x00\x00\x00"s}) {
        TComboShape c;
        ReadComponentRecord("TPF0" + flags + body, c);
        EXPECT_EQ(c.MaxMemory, 3);
        EXPECT_EQ(c.Name(), "eText");
    }
}

// Suffixes are tried upwards from _1. Form1 and Form1_1 are both taken, so the component becomes
// Form1_2. Until it is registered below, the component being read is not itself among the taken
// names.
TEST(StateRecord, NameTakenByAGlobalComponentGetsASuffix) {
    TComponent form, other;
    form.SetName("Form1");
    other.SetName("Form1_1");
    RegisterGlobalComponent(&form);
    RegisterGlobalComponent(&other);
    TComboShape c;
    ReadComponentRecord(head("TMemoComboBox", "Form1") + End, c);
    EXPECT_EQ(c.Name(), "Form1_2");
    ReadComponentRecord(head("TMemoComboBox", "eText") + End, c);
    EXPECT_EQ(c.Name(), "eText");
    // A registered component reading its own name keeps it.
    RegisterGlobalComponent(&c);
    ReadComponentRecord(head("TMemoComboBox", "eText") + End, c);
    EXPECT_EQ(c.Name(), "eText");
    // The registered objects are locals of this test, so they are taken out again before they go
    // out of scope and cannot affect names in later tests.
    UnregisterGlobalComponent(&c);
    UnregisterGlobalComponent(&other);
    UnregisterGlobalComponent(&form);
}

TEST(StateRecord, WrongSignatureLeavesComponentUnchanged) {
    TComboShape c;
    fillCombo(c);
    std::string good = ComponentRecord(c);
    // The second to last input is only two bytes long, yet a format error is expected and not a
    // short read, because its second byte already differs from the signature. Nothing may be
    // applied in these cases: the name stays and loading does not even begin.
    for (std::string bad :
         {"TPF1" + good.substr(4), "XPF0"s, "T"s + "\x00"s, "\x00\x00\x00\x00"s}) {
        TComboShape target;
        target.SetName("before");
        EXPECT_EQ(readFailure<EFilerError>(bad, target), "Invalid stream format") << bad;
        EXPECT_EQ(target.Name(), "before");
        EXPECT_EQ(target.BeginCount, 0);
        EXPECT_EQ(target.LoadedCount, 0);
    }
}

// A message is made of the name from the record's head, the full property path and the cause.
// Going below a plain value such as Left is an invalid path, while an unknown name below an object
// or a collection is a missing property. The rows payload has the 8 bytes its length announces, so
// its read error comes from decoding the contents.
TEST(StateRecord, PropertyFaultsNameComponentPropertyAndCause) {
    TFormWithImages form;
    std::string h = head("TSortedListView", "ListView");
    struct Row {
        const char* name;
        std::string entries;
        std::string message;
    } rows[] = {
        {"unknown", entry("Colour", int8(1)),
         "Error reading ListView.Colour: Property Colour does not exist"},
        {"path through integer", entry("Left.Low", int8(1)),
         "Error reading ListView.Left.Low: Invalid property path"},
        {"unknown under object", entry("Items.Count", int8(1)),
         "Error reading ListView.Items.Count: Property Count does not exist"},
        {"unknown object", entry("Frame.Left", int8(1)),
         "Error reading ListView.Frame.Left: Property Frame does not exist"},
        {"path through collection", entry("Columns.Width", int8(1)),
         "Error reading ListView.Columns.Width: Property Width does not exist"},
        {"text for integer", entry("Left", "\x06\x01x"s),
         "Error reading ListView.Left: Invalid property value"},
        {"integer for enumeration", entry("ViewStyle", int8(3)),
         "Error reading ListView.ViewStyle: Invalid property value"},
        {"unknown identifier", entry("ViewStyle", "\x07\x06vsTile"s),
         "Error reading ListView.ViewStyle: Invalid property value"},
        {"boolean identifier", entry("Descend", "\x07\x03Yes"s),
         "Error reading ListView.Descend: Invalid property value"},
        {"floating point tag", entry("Left", "\x05"s + std::string(10, '\0')),
         "Error reading ListView.Left: Invalid property value"},
        {"64-bit integer tag", entry("Left", "\x13"s + std::string(8, '\0')),
         "Error reading ListView.Left: Invalid property value"},
        {"nil reference", entry("SmallImages", "\x0D"s),
         "Error reading ListView.SmallImages: Invalid property value"},
        {"item not a list", entry("Columns", "\x0E\x02\x01\x00"s),
         "Error reading ListView.Columns: Invalid property value"},
        {"unknown item property", entry("Columns", "\x0E\x01\x04Wide\x02\x01\x00\x00"s),
         "Error reading ListView.Columns: Property Wide does not exist"},
        {"rows payload", entry("Items.Data", "\x0A\x08\x00\x00\x00"s + int32le(8) + int32le(5)),
         "Error reading ListView.Items.Data: Stream read error"},
        {"unresolved reference",
         entry("SmallImages", "\x07\x0B"
                              "Form1.Icons"s),
         "Error reading ListView.SmallImages: unknown reference Form1.Icons"},
    };
    for (const auto& r : rows) {
        TListShape l;
        EXPECT_EQ(readFailure<EFilerError>(h + r.entries + End, l), r.message) << r.name;
        // A fault in a property still ends loading, once, so the component is not left in its
        // loading state. This differs from a wrong signature, where loading never starts.
        EXPECT_FALSE(l.IsLoading()) << r.name;
        EXPECT_EQ(l.LoadedCount, 1) << r.name;
    }
}

TEST(StateRecord, WhatWasReadBeforeAFaultStaysApplied) {
    TComboShape c;
    std::string bytes = head("TMemoComboBox", "eText") + entry("Left", int8(9)) +
                        entry("Nope", int8(1)) + entry("Top", int8(9)) + End;
    EXPECT_EQ(readFailure<EFilerError>(bytes, c),
              "Error reading eText.Nope: Property Nope does not exist");
    // Reading goes entry by entry and nothing is rolled back: the name and Left came before the
    // fault and stay, while Top came after it and is never reached.
    EXPECT_EQ(c.Name(), "eText");
    EXPECT_EQ(c.FLeft, 9);
    EXPECT_EQ(c.FTop, 0);
}

TEST(StateRecord, ChildComponentsAreNotAccepted) {
    TComboShape c;
    // The first zero ends the properties, and a child starts where an empty list of children would
    // have closed. The child's head loses its first four bytes because only the outer record
    // carries the signature. The lists are all closed properly, so it is the child itself that is
    // refused.
    std::string bytes =
        head("TMemoComboBox", "eText") + "\x00"s + head("TButton", "b").substr(4) + End + "\x00"s;
    EXPECT_EQ(readFailure<EFilerError>(bytes, c), "Invalid stream format");
}

TEST(StateRecord, EveryTruncationFailsCleanly) {
    TFormWithImages form;
    TListShape l;
    fillList(l, form.ImageList);
    TComboShape c;
    fillCombo(c);
    for (const std::string& full : {ComponentRecord(l), ComponentRecord(c)}) {
        // Stops one short of the full size, so the complete record is not among the inputs. Length
        // 0, an empty stream, is.
        for (size_t n = 0; n < full.size(); ++n) {
            std::string cut = full.substr(0, n);
            TListShape lt;
            TComboShape ct;
            TComponent& target =
                full[5] == 'S' ? static_cast<TComponent&>(lt) : static_cast<TComponent&>(ct);
            try {
                ReadComponentRecord(cut, target);
                ADD_FAILURE() << "no error at length " << n;
            } catch (const EReadError& e) {
                // A bare read error is accepted as well as one wrapped with the property's name.
                // An exception of any other type escapes and fails the test.
                EXPECT_EQ(e.Message(), "Stream read error") << n;
            } catch (const EFilerError& e) {
                EXPECT_EQ(e.Message().rfind("Error reading", 0), 0u) << n << " " << e.Message();
            }
            EXPECT_FALSE(target.IsLoading());
        }
    }
}

TEST(StateRecord, ReadingStopsAfterTheRecord) {
    TComboShape c;
    fillCombo(c);
    TMemoryStream s;
    WriteComponent(s, c);
    int64_t size = s.Size();
    // Bytes after the record must stay unread, so that a caller can keep further data in the same
    // stream.
    s.WriteBytes("tail");
    s.SetPosition(0);
    TComboShape back;
    ReadComponent(s, back);
    EXPECT_EQ(s.Position(), size);
}

namespace {

// Items that refer to another component, in a collection that a record may hold twice.
struct TLinkItem : TPersistent {
    AnsiString Target;
    // Counts runs of the reference setter over all items, so a test has to set it to 0 before it
    // measures. Assigning Target directly does not count.
    static inline int Resolved = 0;
    static const TClassInfo& StaticClassInfo() {
        static const TClassInfo info{"TLinkItem",
                                     nullptr,
                                     {ReferenceProp<TLinkItem>(
                                         "Target", [](const TLinkItem& i) { return i.Target; },
                                         [](TLinkItem& i, const AnsiString& v) {
                                             i.Target = v;
                                             ++Resolved;
                                         })}};
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

struct TLinks : TComponent {
    // Items live in blocks of their own, so the reference returned when one is added stays valid
    // while the vector grows. It ends when the collection is cleared, which is the case tested
    // below.
    std::vector<std::unique_ptr<TLinkItem>> Items;
    static const TClassInfo& StaticClassInfo() {
        static const TClassInfo info{
            "TLinks",
            &TComponent::StaticClassInfo(),
            {CollectionProp<TLinks, TLinkItem>(
                "Links", TLinkItem::StaticClassInfo(),
                [](const TLinks& l) { return l.Items.size(); },
                [](TLinks& l, int i) -> TLinkItem& { return *l.Items.at(static_cast<size_t>(i)); },
                [](TLinks& l) { l.Items.clear(); },
                [](TLinks& l) -> TLinkItem& {
                    return *l.Items.emplace_back(std::make_unique<TLinkItem>());
                })}};
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

} // namespace

// References are set after the whole record; one made inside a collection that a later entry
// empties again is dropped with its item.
TEST(StateRecord, ReferencesInARebuiltCollectionAreDropped) {
    TLinks links;
    links.Items.emplace_back(std::make_unique<TLinkItem>())->Target = "Form1.A";
    std::string once = ComponentRecord(links);
    // Cuts off the two closing zeros so that a second Links entry can follow the first. That entry
    // holds one item without properties: 01 opens it, one 00 closes it and the other closes the
    // collection.
    std::string first = once.substr(0, once.size() - 2);
    std::string bytes = first + entry("Links", "\x0E\x01\x00\x00"s) + End;
    TLinks back;
    TLinkItem::Resolved = 0;
    ReadComponentRecord(bytes, back);
    ASSERT_EQ(back.Items.size(), 1u);
    EXPECT_EQ(back.Items[0]->Target, "");
    // The setter must not have run at all: neither for the item that was dropped nor for the new
    // one in its place.
    EXPECT_EQ(TLinkItem::Resolved, 0);
    // The same link read from the plain record is resolved exactly once, which shows that the 0
    // above is due to the second entry.
    ReadComponentRecord(once, back);
    EXPECT_EQ(back.Items[0]->Target, "Form1.A");
    EXPECT_EQ(TLinkItem::Resolved, 1);
}
