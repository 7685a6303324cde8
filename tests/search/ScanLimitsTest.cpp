// The scanner at its limits: a line PCRE2's backtracking matcher gives up on is judged again by
// its DFA matcher, and one neither can judge ends the search (or is skipped) as too complex.

#include "search/FileScan.h"
#include "search/FileSearch.h"
#include "search/MatchingLines.h"
#include "search/ScanPlan.h"
#include "search/TextMatcher.h"

#include "SearchTestUtil.h"
#include "WholeSearch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using SearchTest::TempDir;
using SearchTest::WriteFile;

TSearchOptions regex(bool skip = false) {
    TSearchOptions o;
    o.Regex = true;
    o.SkipUnreadable = skip;
    return o;
}

// Forty x: nested repetitions over them run the backtracking matcher into its match limit.
const std::string fortyX(40, 'x');

// What the scanner makes of a text: the count, or that it raised ERegexTooComplexError.
struct TLimitRun {
    std::optional<int64_t> Count; // none: too complex
    std::vector<int64_t> Numbers; // the lines RunLines handed over
};

TLimitRun runScanner(const std::string& text, const std::string& pattern, size_t blockSize,
                     bool stopAtFirst, bool lines) {
    const auto& lead = CodePage::LeadBytes(CodePage::UTF8);
    auto rule = std::make_shared<const TTextRule>(pattern, lead, CodePage::UTF8, regex());
    TLineScanner scanner(pattern, lead, rule);
    std::vector<char> buffer;
    TLimitRun out;
    try {
        if (!lines) {
            out.Count = scanner.Run(SearchTest::MemoryReader(text), buffer, blockSize, stopAtFirst);
            return out;
        }
        out.Count =
            scanner.RunLines(SearchTest::MemoryReader(text), buffer, blockSize,
                             [&](const TMatchedLine& m) { out.Numbers.push_back(m.Number); });
    } catch (const ERegexTooComplexError& e) {
        EXPECT_EQ(e.Message(), "Regular expression too complex");
        out.Count.reset();
    }
    return out;
}

struct TLimitRow {
    const char* name;
    std::string text, pattern;
    std::optional<int64_t> count; // none: the scan ends as too complex
    std::vector<int64_t> numbers; // the matching lines' numbers
};

const std::vector<TLimitRow>& limitRows() {
    static const std::vector<TLimitRow> rows = {
        {"the DFA matcher finds what backtracking gave up on",
         fortyX + "z\n",
         "(x+x+)+y|z",
         1,
         {1}},
        {"and says when there is nothing", fortyX + "\nq\n", "(x+x+)+y|z", 0, {}},
        {"the lines after such a line are judged as ever",
         "z\n" + fortyX + "z\r\nz\nq",
         "(x+x+)+y|z",
         3,
         {1, 2, 3}},
        {"a back-reference it refuses: too complex",
         "q\n" + fortyX + "zz\n",
         "(x+x+)+y|(z)\\2",
         std::nullopt,
         {}},
    };
    return rows;
}

} // namespace

// Each row at every block size, through Run (to the end and to the first hit) and RunLines.
TEST(RegexLimits, ScannerJudgesAGivenUpLineAgain) {
    for (const TLimitRow& r : limitRows())
        for (size_t bs : SearchTest::BlockSizes) {
            const TLimitRun all = runScanner(r.text, r.pattern, bs, false, false);
            EXPECT_EQ(all.Count, r.count) << r.name << ", block " << bs;
            const TLimitRun first = runScanner(r.text, r.pattern, bs, true, false);
            if (r.count) {
                EXPECT_EQ(first.Count, std::optional<int64_t>(*r.count > 0))
                    << r.name << ", block " << bs;
            } else {
                EXPECT_FALSE(first.Count) << r.name << ", block " << bs;
            }
            const TLimitRun lines = runScanner(r.text, r.pattern, bs, false, true);
            EXPECT_EQ(lines.Count, r.count) << r.name << ", block " << bs;
            if (r.count) EXPECT_EQ(lines.Numbers, r.numbers) << r.name << ", block " << bs;
        }
}

// The viewer lists the lines the count counts, and names the file it could not judge.
TEST(RegexLimits, ViewerAgreesWithTheCount) {
    TempDir dir;
    for (const TLimitRow& r : limitRows()) {
        const std::string path = dir / "f.txt";
        WriteFile(path, r.text);
        for (size_t bs : {size_t{1}, size_t{7}, TMatchingLinesSettings::DefaultBlockSize}) {
            TMatchingLinesSettings s;
            s.Needle = r.pattern;
            s.Page = CodePage::UTF8;
            s.BlockSize = bs;
            s.Rule = std::make_shared<const TTextRule>(
                r.pattern, CodePage::LeadBytes(CodePage::UTF8), CodePage::UTF8, regex());
            TMatchingLinesScan scan(s);
            const std::atomic<bool> never{false};
            std::vector<int64_t> numbers;
            try {
                const int64_t matches =
                    scan.Run(path, never, [&](std::vector<TShownLine>&& lines, int64_t) {
                        for (const TShownLine& l : lines)
                            if (l.Distance == 0) numbers.push_back(l.Number);
                    });
                ASSERT_TRUE(r.count) << r.name;
                EXPECT_EQ(matches, *r.count) << r.name << ", block " << bs;
                EXPECT_EQ(numbers, r.numbers) << r.name << ", block " << bs;
            } catch (const ERegexTooComplexError& e) {
                EXPECT_FALSE(r.count) << r.name;
                EXPECT_EQ(e.Message(), "Regular expression too complex for " + path);
            }
        }
    }
}

class RegexLimitsSearch : public ::testing::TestWithParam<SearchTest::TEngineMode> {};

// In every engine mode: a file only the DFA matcher can judge is listed with its count; one
// neither can judge ends the search naming it, or under the option is skipped as too complex.
TEST_P(RegexLimitsSearch, WholeSearch) {
    const SearchTest::TEngineMode mode = GetParam();
    TempDir dir;
    WriteFile(dir / "deep.txt", fortyX + "zz\nz\n");
    WriteFile(dir / "plain.txt", "z\n");
    TdmFileSearch engine;
    engine.SetThreads(SearchTest::ThreadsOf(mode));
    engine.SetOptions(regex());
    const SearchTest::TWholeSearchResult found =
        SearchTest::WholeSearch(engine, dir.Path(), "(x+x+)+y|z", SearchTest::ReadsAhead(mode));
    EXPECT_EQ(found.Kept, (std::vector<std::string>{dir / "deep.txt", dir / "plain.txt"}));
    EXPECT_EQ(found.Counts, (std::vector<int>{2, 1}));

    const std::string backRef = "(x+x+)+y|(z)\\2";
    try {
        SearchTest::WholeSearch(engine, dir.Path(), backRef, SearchTest::ReadsAhead(mode));
        ADD_FAILURE() << "no error";
    } catch (const ERegexTooComplexError& e) {
        EXPECT_EQ(e.Message(), "Regular expression too complex for " + (dir / "deep.txt"));
    }
    engine.SetOptions(regex(true));
    WriteFile(dir / "other.txt", "zz\n");
    const SearchTest::TWholeSearchResult skipped =
        SearchTest::WholeSearch(engine, dir.Path(), backRef, SearchTest::ReadsAhead(mode));
    EXPECT_EQ(skipped.Kept, std::vector<std::string>{dir / "other.txt"});
    const std::vector<TSkipped> expected{{dir / "deep.txt", TSkipReason::TooComplex}};
    EXPECT_EQ(engine.Skipped(), expected);
    EXPECT_STREQ(SkipReasonText(TSkipReason::TooComplex), "規則運算式太複雜");
}

INSTANTIATE_TEST_SUITE_P(Modes, RegexLimitsSearch, SearchTest::EngineModes(),
                         SearchTest::EngineModeName);
