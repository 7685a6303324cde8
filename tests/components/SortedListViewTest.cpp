#include "components/SortedListView.h"

#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using Row = std::vector<std::string>; // caption, then sub-items

void addRow(TListView& list, const Row& cells) {
    TListItem& row = list.Items().Add();
    row.Caption = cells.at(0);
    row.SubItems.assign(cells.begin() + 1, cells.end());
}

// A list with one column per tag and the given rows, in that order.
void build(TSortedListView& list, const std::vector<int>& tags, const std::vector<Row>& rows) {
    for (int tag : tags)
        list.Columns().Add().SetTag(tag);
    for (const auto& r : rows)
        addRow(list, r);
}

std::vector<std::string> captions(const TListView& list) {
    std::vector<std::string> out;
    for (const auto& r : list.Items().Rows())
        out.push_back(r.Caption);
    return out;
}

enum class Act { SetDescend, SetColumn, Click, AddRow };
struct Step {
    Act act;
    int value = 0;
    Row row = {};
};

struct SortCase {
    const char* name;
    std::vector<int> tags;
    std::vector<Row> rows;
    TSortType sortType;
    std::vector<Step> steps;
    std::vector<std::string> order; // captions afterwards
    int column;
    bool descend;
    int columnClicks; // OnColumnClick calls
};

// Captions name the rows; the column under test holds the text being ordered.
const std::vector<Row> fruit{{"cherry"}, {"apple"}, {"Banana"}};
const std::vector<Row> sizes{{"r100", "100"}, {"r9", "9"},   {"r20", "20"},
                             {"rE", ""},      {"r10", "10"}, {"r19", "19"}};
// Same byte length first, then text: units and separators count as bytes.
const std::vector<Row> units{{"ten", "10KB"}, {"nine", "9MB"}, {"two", "2KB"}};
// 0xB0 0x61: a second byte in a-z folds like a letter; bytes from 0x80 are never folded.
const std::vector<Row> big5{{"\xB0\x61"}, {"\xA4\xA4"}, {"\xB0\x42"}, {"z"}};
const std::vector<Row> grid{{"b", "2", "y"}, {"a", "3", "x"}, {"c", "1", "z"}};

// One row per case: name, column tags, rows, sort type, steps, order, column, descend, clicks.
// clang-format off
const SortCase sortCases[] = {
    {"FoldsCaseAscending", {0}, fruit, TSortType::stData, {{Act::SetDescend, 1}},
     {"apple", "Banana", "cherry"}, 0, true, 0},
    {"FoldsCaseDescending", {0}, fruit, TSortType::stData, {{Act::SetDescend, 0}},
     {"cherry", "Banana", "apple"}, 0, false, 0},
    {"EqualAfterFoldingKeepsOrder", {0}, {{"ABC"}, {"abc"}, {"Abc"}}, TSortType::stData,
     {{Act::SetDescend, 1}}, {"ABC", "abc", "Abc"}, 0, true, 0},
    {"NumericByLengthAscending", {0, 1}, sizes, TSortType::stData,
     {{Act::SetColumn, 1}, {Act::SetDescend, 1}}, {"rE", "r9", "r10", "r19", "r20", "r100"}, 1,
     true, 0},
    {"NumericByLengthDescending", {0, 1}, sizes, TSortType::stData, {{Act::SetColumn, 1}},
     {"r100", "r20", "r19", "r10", "r9", "rE"}, 1, false, 0},
    {"TextColumnIgnoresLength", {0, 0}, {{"r9", "9"}, {"r10", "10"}}, TSortType::stData,
     {{Act::SetColumn, 1}, {Act::SetDescend, 1}}, {"r10", "r9"}, 1, true, 0},
    {"AnyNonZeroTagIsNumeric", {0, -7}, {{"r10", "10"}, {"r9", "9"}}, TSortType::stData,
     {{Act::SetColumn, 1}, {Act::SetDescend, 1}}, {"r9", "r10"}, 1, true, 0},
    {"NumericLengthCountsWholeText", {0, 1}, units, TSortType::stData,
     {{Act::SetColumn, 1}, {Act::SetDescend, 1}}, {"two", "nine", "ten"}, 1, true, 0},
    {"UnderscoreAfterLetters", {0}, {{"_x"}, {"Zebra"}, {"apple"}}, TSortType::stData,
     {{Act::SetDescend, 1}}, {"apple", "Zebra", "_x"}, 0, true, 0},
    {"DoubleByteRawOrder", {0}, big5, TSortType::stData, {{Act::SetDescend, 1}},
     {"z", "\xA4\xA4", "\xB0\x61", "\xB0\x42"}, 0, true, 0},
    {"FirstClickOnCaptionColumn", {0, 0, 0}, grid, TSortType::stData, {{Act::Click, 0}},
     {"a", "b", "c"}, 0, true, 1},
    {"FirstClickOnOtherColumn", {0, 0, 0}, grid, TSortType::stData, {{Act::Click, 1}},
     {"a", "b", "c"}, 1, false, 1},
    {"SecondClickReverses", {0, 0, 0}, grid, TSortType::stData,
     {{Act::Click, 0}, {Act::Click, 0}}, {"c", "b", "a"}, 0, false, 2},
    {"ThirdClickReversesAgain", {0, 0, 0}, grid, TSortType::stData,
     {{Act::Click, 0}, {Act::Click, 0}, {Act::Click, 0}}, {"a", "b", "c"}, 0, true, 3},
    {"DirectionKeptAcrossColumns", {0, 0, 0}, grid, TSortType::stData,
     {{Act::Click, 1}, {Act::Click, 1}, {Act::Click, 2}}, {"a", "b", "c"}, 2, true, 3},
    {"SortTypeNoneOnlyFiresEvent", {0, 0, 0}, grid, TSortType::stNone, {{Act::Click, 1}},
     {"b", "a", "c"}, 0, false, 1},
    {"SameDescendSortsAgain", {0}, fruit, TSortType::stData,
     {{Act::SetDescend, 1}, {Act::AddRow, 0, {"Aardvark"}}, {Act::SetDescend, 1}},
     {"Aardvark", "apple", "Banana", "cherry"}, 0, true, 0},
    {"SameColumnSortsAgain", {0}, fruit, TSortType::stData,
     {{Act::SetDescend, 1}, {Act::AddRow, 0, {"Aardvark"}}, {Act::SetColumn, 0}},
     {"Aardvark", "apple", "Banana", "cherry"}, 0, true, 0},
    {"AddingRowsNeverSorts", {0}, fruit, TSortType::stData,
     {{Act::SetDescend, 1}, {Act::AddRow, 0, {"Aardvark"}}},
     {"apple", "Banana", "cherry", "Aardvark"}, 0, true, 0},
    // A row without the needed sub-item is ordered as an empty text.
    {"MissingSubItemIsEmpty", {0, 1}, {{"r10", "10"}, {"short"}, {"r9", "9"}}, TSortType::stData,
     {{Act::SetColumn, 1}, {Act::SetDescend, 1}}, {"short", "r9", "r10"}, 1, true, 0},
    // An index that names no column: every value is empty, so the order stays.
    {"ColumnBeyondColumnsKeepsOrder", {0, 1}, {{"b", "1"}, {"a", "2"}}, TSortType::stData,
     {{Act::SetColumn, 9}}, {"b", "a"}, 9, false, 0},
};
// clang-format on

class SortTable : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortTable, OrdersRows) {
    const SortCase& c = GetParam();
    TSortedListView list(nullptr);
    build(list, c.tags, c.rows);
    list.SetSortType(c.sortType);
    int clicks = 0;
    list.OnColumnClick = [&](TListColumn&) { ++clicks; };
    for (const Step& s : c.steps) {
        switch (s.act) {
        case Act::SetDescend:
            list.SetDescend(s.value != 0);
            break;
        case Act::SetColumn:
            list.SetColumnToSort(s.value);
            break;
        case Act::Click:
            list.ColClick(list.Columns()[s.value]);
            break;
        case Act::AddRow:
            addRow(list, s.row);
            break;
        }
    }
    EXPECT_EQ(captions(list), c.order);
    EXPECT_EQ(list.ColumnToSort(), c.column);
    EXPECT_EQ(list.Descend(), c.descend);
    EXPECT_EQ(clicks, c.columnClicks);
}

INSTANTIATE_TEST_SUITE_P(SortedListView, SortTable, ::testing::ValuesIn(sortCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SortedListView, CompareFoldsOnlyAsciiLetters) {
    EXPECT_EQ(TSortedListView::CompareFolded("abc", "ABC"), 0);
    EXPECT_EQ(TSortedListView::CompareFolded("a", "b"), -1);
    EXPECT_EQ(TSortedListView::CompareFolded("ab", "abc"), -1);
    EXPECT_EQ(TSortedListView::CompareFolded("_", "z"), 0x5F - 0x5A);
    EXPECT_EQ(TSortedListView::CompareFolded("\x80", "\x7F"), 1);    // unsigned bytes
    EXPECT_EQ(TSortedListView::CompareFolded("\xE0", "\xC0"), 0x20); // no Latin-1 folding

    TSortedListView list(nullptr);
    build(list, {0}, {{"abc"}, {"ABC"}});
    EXPECT_EQ(list.CompareItems(list.Items()[0], list.Items()[1], 0), 0);
}

// Header clicks and setters sort over folded keys; the order must be the one a stable custom sort
// with CompareItems gives, for every column kind and direction. Texts mix case, digits, the
// bytes around the letters, and double-byte bytes, with many ties.
TEST(SortedListView, SortEqualsCustomSortWithCompareItems) {
    std::mt19937 rng(7);
    const std::string alphabet = "aAbBzZ_@[`{09\x81\xA4\xB0\x61";
    auto text = [&] {
        std::string t;
        for (size_t n = rng() % 4; n > 0; --n)
            t.push_back(alphabet[rng() % alphabet.size()]);
        return t;
    };
    std::vector<Row> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back({text(), text(), text()});
    for (int column = 0; column < 3; ++column) {
        for (bool descend : {true, false}) {
            TSortedListView fast(nullptr);
            TSortedListView reference(nullptr);
            // The reference gets its settings while empty, so only CustomSort orders its rows.
            reference.SetColumnToSort(column);
            reference.SetDescend(descend);
            build(fast, {0, 1, 0}, rows);
            build(reference, {0, 1, 0}, rows);
            for (size_t i = 0; i < rows.size(); ++i) { // the row number as its data word
                fast.Items()[static_cast<int>(i)].Data = static_cast<int>(i);
                reference.Items()[static_cast<int>(i)].Data = static_cast<int>(i);
            }
            fast.SetColumnToSort(column);
            fast.SetDescend(descend);
            reference.CustomSort([&](const TListItem& a, const TListItem& b, intptr_t ctx) {
                return reference.CompareItems(a, b, ctx);
            });
            std::vector<int> got, want;
            for (const auto& r : fast.Items().Rows())
                got.push_back(r.Data);
            for (const auto& r : reference.Items().Rows())
                want.push_back(r.Data);
            EXPECT_EQ(got, want) << "column " << column << " descend " << descend;
        }
    }
}

// A sort key orders first; texts it reads no number from come before the others, and ties fall
// back to the column's rule. The fast sort must still agree with CompareItems.
TEST(SortedListView, SortKeyOrdersFirstAndAgreesWithCompareItems) {
    std::mt19937 rng(11);
    const std::string alphabet = "0129aZ_";
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i) {
        std::string t;
        for (size_t n = rng() % 4; n > 0; --n)
            t.push_back(alphabet[rng() % alphabet.size()]);
        rows.push_back({std::to_string(i), t});
    }
    // A number when the text starts with a digit: "9a" and "09" both stand for 9.
    auto leadingNumber = [](std::string_view t) -> std::optional<uint64_t> {
        if (t.empty() || t[0] < '0' || t[0] > '9') return std::nullopt;
        uint64_t n = 0;
        for (size_t i = 0; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
            n = n * 10 + static_cast<uint64_t>(t[i] - '0');
        return n;
    };
    for (int tag : {0, 1}) {
        for (bool descend : {true, false}) {
            TSortedListView fast(nullptr);
            TSortedListView reference(nullptr);
            for (TSortedListView* list : {&fast, &reference}) {
                list->SetSortKey(1, leadingNumber);
                list->SetColumnToSort(1);
                list->SetDescend(descend);
                build(*list, {0, tag}, rows);
            }
            fast.SetDescend(descend);
            reference.CustomSort([&](const TListItem& a, const TListItem& b, intptr_t ctx) {
                return reference.CompareItems(a, b, ctx);
            });
            EXPECT_EQ(captions(fast), captions(reference)) << "tag " << tag << " " << descend;
            // Numbers in order, whatever their text's length.
            std::vector<uint64_t> numbers;
            for (const TListItem& r : fast.Items().Rows())
                if (auto n = leadingNumber(r.SubItems[0])) numbers.push_back(*n);
            if (!descend) std::reverse(numbers.begin(), numbers.end());
            EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << tag << " " << descend;
        }
    }
}

TEST(SortedListView, StartsWithColumnZeroAndDescendFalse) {
    TSortedListView list(nullptr);
    EXPECT_EQ(list.ColumnToSort(), 0);
    EXPECT_FALSE(list.Descend());
    EXPECT_EQ(list.SortType(), TSortType::stNone);
    EXPECT_EQ(list.ViewStyle(), TViewStyle::vsIcon);
}

TEST(SortedListView, HeaderClickSortsThroughColClick) {
    TSortedListView list(nullptr);
    build(list, {0, 0}, {{"b", "1"}, {"a", "2"}, {"c", "0"}});
    list.SetSortType(TSortType::stData);
    list.resize(300, 200);
    list.show();
    QHeaderView* h = list.header();
    QPoint onSecond(h->sectionViewportPosition(1) + 10, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, onSecond);
    EXPECT_EQ(list.ColumnToSort(), 1);
    EXPECT_EQ(captions(list), (std::vector<std::string>{"a", "b", "c"})); // descending by column 1
}

// The header marks the column and direction of the last sort (Descend true is ascending), and
// drops the mark when rows come that no sort has placed.
TEST(SortedListView, HeaderMarksTheOrderOfTheLastSort) {
    TSortedListView list(nullptr);
    build(list, {0, 0, 0}, grid);
    list.SetSortType(TSortType::stData);
    struct Mark {
        bool shown;
        int column;
        bool ascending;
    };
    auto mark = [&] {
        return Mark{list.SortMarkShown(), list.SortMarkColumn(), list.SortMarkAscending()};
    };
    struct Row {
        const char* step;
        std::function<void()> act;
        Mark want; // column and direction are read only when shown
    } rows[] = {
        {"fresh list", [] {}, {false, 0, false}},
        {"click column 0", [&] { list.ColClick(list.Columns()[0]); }, {true, 0, true}},
        {"click column 0 again", [&] { list.ColClick(list.Columns()[0]); }, {true, 0, false}},
        {"click column 2", [&] { list.ColClick(list.Columns()[2]); }, {true, 2, false}},
        {"add a row",
         [&] {
             addRow(list, {"d", "4", "w"});
         },
         {false, 0, false}},
        {"set Descend", [&] { list.SetDescend(true); }, {true, 2, true}},
        {"replace the rows", [&] { list.Items().Assign({}); }, {false, 0, false}},
        {"set ColumnToSort on no rows", [&] { list.SetColumnToSort(1); }, {false, 0, false}},
        {"click on no rows", [&] { list.ColClick(list.Columns()[1]); }, {true, 1, false}},
        {"clear the rows", [&] { list.Items().Clear(); }, {false, 0, false}},
        {"no sort type: a click",
         [&] {
             list.SetSortType(TSortType::stNone);
             list.ColClick(list.Columns()[0]);
         },
         {false, 0, false}},
    };
    for (const auto& r : rows) {
        r.act();
        Mark got = mark();
        EXPECT_EQ(got.shown, r.want.shown) << r.step;
        if (!r.want.shown) continue;
        EXPECT_EQ(got.column, r.want.column) << r.step;
        EXPECT_EQ(got.ascending, r.want.ascending) << r.step;
    }
}

// A real click on the header: the header's own flip of its mark does not win.
TEST(SortedListView, HeaderClickMarksTheListsDirection) {
    TSortedListView list(nullptr);
    build(list, {0, 0}, {{"b", "1"}, {"a", "2"}});
    list.SetSortType(TSortType::stData);
    list.resize(300, 200);
    list.show();
    QHeaderView* h = list.header();
    for (bool ascending : {true, false, true}) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(0) + 10, h->height() / 2));
        EXPECT_EQ(list.Descend(), ascending);
        EXPECT_TRUE(list.SortMarkShown());
        EXPECT_EQ(list.SortMarkAscending(), ascending);
    }
}

TEST(SortedListView, SortKeepsSelectedRow) {
    TSortedListView list(nullptr);
    build(list, {0}, {{"b"}, {"c"}, {"a"}});
    list.setCurrentIndex(list.model()->index(0, 0)); // "b"
    list.SetDescend(true);
    EXPECT_EQ(list.currentIndex().row(), 1);
    EXPECT_EQ(list.model()->data(list.currentIndex()).toString(), QString("b"));
}

} // namespace
