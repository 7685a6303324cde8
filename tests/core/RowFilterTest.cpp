#include "platform/core/RowFilter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace {

// The slow reference: every position, every byte folded.
bool slowHolds(std::string_view haystack, std::string_view needle) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
    if (needle.size() > haystack.size()) return false;
    for (size_t at = 0; at + needle.size() <= haystack.size(); ++at) {
        size_t k = 0;
        while (k < needle.size() && fold(haystack[at + k]) == fold(needle[k]))
            ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

} // namespace

TEST(RowFilter, FoldsOnlyAsciiLetters) {
    struct Row {
        const char* haystack;
        const char* needle;
        bool found;
    } rows[] = {
        {"/src/Main.cpp", "main", true},
        {"/src/Main.cpp", "MAIN.CPP", true},
        {"/src/Main.cpp", "", true},
        {"", "", true},
        {"", "a", false},
        {"/src/Main.cpp", "mian", false},
        {"/a_b", "A_B", true},
        {"/a_b",
         "a\x7f"
         "b",
         false},
        // '_' (0x5F) and DEL are no letters: '_' never matches '\x7f', nor 'a' '@'.
        {"/x@y", "xay", false},
        // Big5 中 is A4 A4; a second byte in a-z's range folds like a letter, others never.
        {"/\xa4\xa4.txt", "\xa4\xa4", true},
        {"/\xa4\x61.txt", "\xa4\x41", true},
        {"/\xc4\xe4.txt", "\xc4\xc4", false},
        {"abcabd", "abd", true},
        {"aaaaab", "aab", true},
        {"short", "longer than it", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(TFoldedNeedle(r.needle).FoundIn(r.haystack), r.found)
            << r.haystack << " / " << r.needle;
}

// Random texts over a small alphabet (so that matches and near misses are common) against the
// slow reference, for a budget of one second.
TEST(RowFilter, AgreesWithTheSlowReference) {
    std::mt19937 rng(7);
    const char alphabet[] = "aAbB/_\xa4\x61";
    auto text = [&](size_t most) {
        std::string s(rng() % (most + 1), ' ');
        for (char& c : s)
            c = alphabet[rng() % (sizeof alphabet - 1)];
        return s;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int cases = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::string needle = text(5);
        const TFoldedNeedle folded(needle);
        for (int i = 0; i < 100; ++i, ++cases) {
            const std::string haystack = text(40);
            ASSERT_EQ(folded.FoundIn(haystack), slowHolds(haystack, needle))
                << haystack << " / " << needle;
        }
    }
    EXPECT_GT(cases, 1000);
}

TEST(RowFilter, RowsHoldingKeepsListOrderAndNarrows) {
    std::vector<TListItemData> rows(5);
    const char* captions[] = {"/a/x.txt", "/b/y.txt", "/a/z.h", "/c/x.H", "/A/w.txt"};
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].Caption = captions[i];
    const std::vector<int> a = RowsHolding(rows, TFoldedNeedle("/a/"));
    EXPECT_EQ(a, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(RowsHolding(rows, TFoldedNeedle("/a/x"), &a), (std::vector<int>{0}));
    EXPECT_EQ(RowsHolding(rows, TFoldedNeedle(".h")), (std::vector<int>{2, 3}));
    EXPECT_TRUE(TFoldedNeedle("/a").Within(TFoldedNeedle("/A/x")));
    EXPECT_FALSE(TFoldedNeedle("/a/x").Within(TFoldedNeedle("/a")));
}

// A list long enough to be searched in slices on several threads gives the rows one pass over it
// gives, in list order, with and without a narrower set to search.
TEST(RowFilter, SlicedSearchGivesTheSerialResult) {
    std::vector<TListItemData> rows(250000);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].Caption = "/src/m" + std::to_string(i % 977) + "/f" + std::to_string(i) + ".cpp";
    for (const char* text : {"/M1", "7.CPP", "/m12/f", "zz"}) {
        const TFoldedNeedle needle(text);
        std::vector<int> serial;
        for (size_t i = 0; i < rows.size(); ++i)
            if (needle.FoundIn(rows[i].Caption)) serial.push_back(static_cast<int>(i));
        EXPECT_EQ(RowsHolding(rows, needle), serial) << text;
        std::vector<int> odd;
        for (int i = 1; i < static_cast<int>(rows.size()); i += 2)
            odd.push_back(i);
        std::vector<int> serialOdd;
        for (int r : serial)
            if (r % 2) serialOdd.push_back(r);
        EXPECT_EQ(RowsHolding(rows, needle, &odd), serialOdd) << text;
    }
}
