#include "search/OptionTable.h"

#include <gtest/gtest.h>

#include <string>

// Every text of a row is stored, shown or typed somewhere (the store's idents, the dialog's boxes,
// the search box's menu and keys, the marker's tooltip, the harness's flags): this table pins them,
// so that an edit of the option table can't change one unseen.
TEST(OptionTable, EveryRowsTextsAreTheOnesInUse) {
    const struct {
        const char* Ident;
        const char* Name;
        bool Inverted;
        const char* Caption;
        const char* ActiveCaption;
        char Key;
        const char* Flag;
        TOptionGroup Group;
        bool ChangesResults = true;
    } expected[] = {
        {"IgnoreCase", "MatchCase", true, "大小寫須相符", "大小寫不須相符", 'C', "ignore-case",
         TOptionGroup::Match},
        {"WholeWord", "WholeWord", false, "全字拼寫須相符", "全字拼寫須相符", 'W', "whole-word",
         TOptionGroup::Match},
        {"Regex", "Regex", false, "規則運算式", "規則運算式", 'R', "regex", TOptionGroup::Match},
        {"ExtAnyCase", "ExtAnyCase", false, "副檔名不分大小寫", "副檔名不分大小寫", 0,
         "ext-any-case", TOptionGroup::Files},
        {"NoExtension", "NoExtension", false, "包含沒有副檔名的檔案", "包含沒有副檔名的檔案", 0,
         "no-extension", TOptionGroup::Files},
        {"Hidden", "Hidden", false, "包含以點開頭的檔案與資料夾", "包含以點開頭的檔案與資料夾", 0,
         "hidden", TOptionGroup::Files},
        {"FollowLinks", "FollowLinks", false, "跟隨資料夾連結", "跟隨資料夾連結", 0, "follow-links",
         TOptionGroup::Files},
        {"GitIgnore", "GitIgnore", false, "遵循 .gitignore", "遵循 .gitignore", 0, "gitignore",
         TOptionGroup::Files},
        {"SkipUnreadable", "SkipUnreadable", false, "略過無法開啟的檔案", "略過無法開啟的檔案", 0,
         "skip-unreadable", TOptionGroup::Files},
        // The index only changes the speed.
        {"UseIndex", "UseIndex", false, "使用索引", "使用索引", 0, "index", TOptionGroup::Files,
         false},
    };
    ASSERT_EQ(OptionRows().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TOptionRow& row = OptionRows()[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.Ident);
        EXPECT_EQ(std::string(row.Ident), e.Ident);
        EXPECT_EQ(std::string(row.Name), e.Name);
        EXPECT_EQ(row.Inverted, e.Inverted);
        EXPECT_EQ(std::string(row.Caption), e.Caption);
        EXPECT_EQ(std::string(row.ActiveCaption), e.ActiveCaption);
        EXPECT_EQ(row.Key, e.Key);
        EXPECT_EQ(std::string(row.Flag), e.Flag);
        EXPECT_EQ(row.Group, e.Group);
        EXPECT_EQ(row.ChangesResults, e.ChangesResults);
    }
    EXPECT_EQ(ExcludedFoldersBefore, &TSearchOptions::FollowLinks);
}

// Each row reaches its own field only, the inverted box shows ticked at the default, and every
// row is off by default.
TEST(OptionTable, ARowSetsItsOwnFieldOnly) {
    for (const TOptionRow& row : OptionRows()) {
        SCOPED_TRACE(row.Ident);
        TSearchOptions o;
        EXPECT_FALSE(IsSet(row, o));
        EXPECT_EQ(Ticked(row, o), row.Inverted);
        Set(row, o);
        EXPECT_TRUE(IsSet(row, o));
        EXPECT_TRUE(o.*row.Field);
        EXPECT_EQ(Ticked(row, o), !row.Inverted);
        for (const TOptionRow& other : OptionRows())
            if (&other != &row) EXPECT_FALSE(IsSet(other, o)) << other.Ident;
        SetTicked(row, o, row.Inverted);
        EXPECT_TRUE(o.IsDefault());
    }
}

// A kept count serves another search only with the same results: any row that changes results,
// the excluded folders, the encoding or the fallback page tells them apart.
TEST(OptionTable, SameResultsComparesWhatChangesResults) {
    const TSearchOptions plain;
    EXPECT_TRUE(SameResults(plain, plain));
    for (const TOptionRow& row : OptionRows()) {
        TSearchOptions o;
        Set(row, o);
        EXPECT_EQ(SameResults(plain, o), !row.ChangesResults) << row.Ident;
    }
    TSearchOptions excluded;
    excluded.ExcludeFolders = {".git"};
    TSearchOptions encoding;
    encoding.Encoding = TSearchOptions::TEncoding::Auto;
    TSearchOptions fallback = encoding;
    fallback.FallbackCodePage = 950;
    EXPECT_FALSE(SameResults(plain, excluded));
    EXPECT_FALSE(SameResults(plain, encoding));
    EXPECT_FALSE(SameResults(encoding, fallback));
    EXPECT_TRUE(SameResults(fallback, fallback));
    // A result under one size and date range is no result under another.
    TSearchOptions ranged[4];
    ranged[0].MinSize = 0;
    ranged[1].MaxSize = 1024;
    ranged[2].ModifiedWithinDays = 7;
    ranged[3].ModifiedSince = TCalendarDay{2026, 12, 1};
    for (const TSearchOptions& o : ranged) {
        EXPECT_FALSE(SameResults(plain, o));
        EXPECT_TRUE(SameResults(o, o));
    }
}
