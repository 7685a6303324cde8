#include "AppFixture.h"

#include <random>

namespace {

// Lengths on both sides of every unit boundary, and the same number in every unit: by the length
// of their texts, "1023位元組" would sort above "681KB", and "9KB" above "10位元組".
const uint64_t boundaryLengths[] = {
    0,           9,          10,         999,           1000,         1023,
    1024,        9 * 1024,   681 * 1024, 1000 * 1024,   1048575,      1048576,
    10ull << 20, 1073741823, 1073741824, 4294967295ull, 3072ull << 30};

std::vector<AnsiString> sizeColumn() {
    std::vector<AnsiString> out;
    for (const TListItem& row : Form1->ListView->Items().Rows())
        out.push_back(row.SubItems.at(0));
    return out;
}

// The size texts ordered by the lengths they stand for.
std::vector<AnsiString> bySize(bool ascending) {
    std::vector<uint64_t> lengths(std::begin(boundaryLengths), std::end(boundaryLengths));
    std::sort(lengths.begin(), lengths.end());
    if (!ascending) std::reverse(lengths.begin(), lengths.end());
    std::vector<AnsiString> out;
    for (uint64_t n : lengths)
        out.push_back(SizeText(n));
    return out;
}

} // namespace

TEST(SizeTextBytes, ReadsTheTextsTheFillMakes) {
    for (uint64_t n : boundaryLengths) {
        std::optional<uint64_t> least = SizeTextBytes(SizeText(n));
        ASSERT_TRUE(least) << n;
        // The text drops the remainder: it stands for the least length that shows it.
        EXPECT_LE(*least, n);
        EXPECT_EQ(SizeText(*least), SizeText(n)) << n;
    }
    const char* others[] = {"",     "KB",    "12",   "12kb",         "12 KB",
                            "-1KB", "1.5MB", "12TB", "99999999999GB"};
    for (const char* t : others)
        EXPECT_FALSE(SizeTextBytes(t)) << t;
}

class SizeSortTest : public AppTest {
protected:
    // The rows in a shuffled order, each named after its length, as the fill would make them.
    void FillShuffled() {
        std::vector<TListItem> rows;
        for (uint64_t n : boundaryLengths) {
            TListItem& row = rows.emplace_back();
            row.Caption = "/f" + std::to_string(n);
            row.SubItems = {SizeText(n), "text", "1"};
        }
        std::shuffle(rows.begin(), rows.end(), std::mt19937(3));
        Form1->ListView->Items().Assign(std::move(rows));
    }
    void ClickSize() { Form1->ListView->ColClick(Form1->ListView->Columns()[1]); }
};

TEST_F(SizeSortTest, SizeColumnOrdersBySizeBothWays) {
    FillShuffled();
    ClickSize(); // a first click keeps Descend false: largest first
    ASSERT_FALSE(Form1->ListView->Descend());
    EXPECT_EQ(sizeColumn(), bySize(false));
    ClickSize();
    EXPECT_EQ(sizeColumn(), bySize(true));
}

// The count column keeps the length rule: plain digits need no parsing.
TEST_F(SizeSortTest, CountColumnKeepsTheLengthRule) {
    Form1->ListView->Items().Assign({});
    for (const char* count : {"100", "9", "20"}) {
        TListItem& row = Form1->ListView->Items().Add();
        row.Caption = count;
        row.SubItems = {"1KB", "text", count};
    }
    Form1->ListView->SetColumnToSort(3);
    Form1->ListView->SetDescend(true);
    std::vector<AnsiString> counts;
    for (const TListItem& row : Form1->ListView->Items().Rows())
        counts.push_back(row.SubItems.at(2));
    EXPECT_EQ(counts, (std::vector<AnsiString>{"9", "20", "100"}));
}

// Rows restored from the saved list carry only their texts; they come back sorted by size (the
// record's ColumnToSort sorts them once) and sort by size on every click after.
TEST_F(SizeSortTest, RestoredRowsSortBySize) {
    FillShuffled();
    ClickSize();
    ClickSize();
    ASSERT_TRUE(Form1->ListView->Descend());
    Restart();
    ASSERT_EQ(Form1->ListView->ColumnToSort(), 1);
    // Descend true is its declared default, not recorded: the list comes back largest first.
    EXPECT_EQ(sizeColumn(), bySize(false));
    ClickSize();
    EXPECT_EQ(sizeColumn(), bySize(true));

    std::vector<TListItem> shuffled = Form1->ListView->Items().Rows();
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    Form1->ListView->Items().Assign(std::move(shuffled));
    Form1->ListView->SetDescend(false);
    EXPECT_EQ(sizeColumn(), bySize(false));
}
