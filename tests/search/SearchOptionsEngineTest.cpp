#include "search/FileSearch.h"
#include "search/TextMatcher.h"

#include "SearchTestUtil.h"
#include "WholeSearch.h"

#include <gtest/gtest.h>

using SearchTest::TempDir;
using SearchTest::WriteFile;

namespace {

TSearchOptions options(bool ignoreCase, bool wholeWord, bool regex) {
    TSearchOptions o;
    o.IgnoreCase = ignoreCase;
    o.WholeWord = wholeWord;
    o.Regex = regex;
    return o;
}

// Three files whose lines differ only in case and in what stands around the word, so that each
// option keeps other files and gives other counts.
struct Files {
    TempDir Dir;
    std::string A = Dir / "a.txt", B = Dir / "b.txt", C = Dir / "c.txt";
    Files() {
        WriteFile(A, "Needle\nneedle\nneedles\n");
        WriteFile(B, "NEEDLE x\n");
        WriteFile(C, "no\n");
    }
};

class OptionsEngineTest : public ::testing::TestWithParam<SearchTest::TEngineMode> {
protected:
    TdmFileSearch engine;
    void SetUp() override { engine.SetThreads(SearchTest::ThreadsOf(GetParam())); }
};

INSTANTIATE_TEST_SUITE_P(Modes, OptionsEngineTest, SearchTest::EngineModes(),
                         SearchTest::EngineModeName);

} // namespace

// Each option changes which files are kept and what the fill counts, the same in every engine
// mode: on one thread, with workers, and with workers reading ahead during the walk.
TEST_P(OptionsEngineTest, OptionsDecideKeptFilesAndCounts) {
    Files f;
    struct Row {
        const char* name;
        std::string text;
        TSearchOptions options;
        SearchTest::TWholeSearchResult expected;
    } rows[] = {
        {"plain", "needle", {}, {{f.A}, {2}}},
        {"ignore case", "needle", options(true, false, false), {{f.A, f.B}, {3, 1}}},
        {"whole word", "needle", options(false, true, false), {{f.A}, {1}}},
        {"both", "needle", options(true, true, false), {{f.A, f.B}, {2, 1}}},
        {"pattern", "^ne+dle", options(false, false, true), {{f.A}, {2}}},
        {"pattern, case, words", "ne+dle", options(true, true, true), {{f.A, f.B}, {2, 1}}},
    };
    for (const auto& r : rows) {
        engine.SetOptions(r.options);
        EXPECT_EQ(SearchTest::WholeSearch(engine, f.Dir.Path(), r.text, GetParam()), r.expected)
            << r.name;
    }
}

// A count the content filter kept serves the fill only for the options it was taken with.
TEST_P(OptionsEngineTest, KeptCountOnlyForTheSameOptions) {
    Files f;
    engine.SetOptions(options(true, false, false));
    TStringList files{f.A};
    engine.FilterByContent(files, "needle");
    ASSERT_EQ(files.Count(), 1);
    engine.SetOptions({});
    const auto facts = engine.FileFacts(files, "needle");
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0].Count, 2);
    EXPECT_EQ(engine.CountMatchingLines(f.A, "needle"), 2);
}

// Options changed between the walk's read-ahead and the content filter: the filter reads again.
TEST_P(OptionsEngineTest, ReadAheadForOtherOptionsIsDropped) {
    Files f;
    TStringList files;
    const TStringList exts{".txt"};
    engine.ExpectSearch(exts, "needle");
    engine.ListFiles(f.Dir.Path(), files);
    engine.FilterByExtension(files, exts);
    engine.SetOptions(options(true, false, false));
    engine.FilterByContent(files, "needle");
    {
        std::vector<std::string> sorted = files.Items();
        std::sort(sorted.begin(), sorted.end());
        files.Assign(sorted);
    }
    EXPECT_EQ(files.Items(), (std::vector<std::string>{f.A, f.B}));
}

// A pattern PCRE2 refuses ends the filter with its error and leaves the list.
TEST_P(OptionsEngineTest, InvalidPatternLeavesTheList) {
    Files f;
    engine.SetOptions(options(false, false, true));
    TStringList files{f.A, f.B};
    EXPECT_THROW(engine.FilterByContent(files, "needle("), EPatternError);
    EXPECT_EQ(files.Count(), 2);
}
