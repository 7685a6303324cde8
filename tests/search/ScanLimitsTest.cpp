// The scanner at its limits: a line PCRE2's backtracking matcher gives up on is judged again by
// its DFA matcher, and one neither can judge ends the search (or is skipped) as too complex.

#include "search/EncodingScanner.h"
#include "search/FileScan.h"
#include "search/FileSearch.h"
#include "search/MatchingLines.h"
#include "search/MemoryBudget.h"
#include "search/ScanPlan.h"
#include "search/TextMatcher.h"

#include "EncodingReference.h"
#include "SearchTestUtil.h"
#include "WholeSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

namespace {

TSearchOptions withOption(char option, bool skip = false) {
    TSearchOptions o;
    o.Regex = option == 'r';
    o.IgnoreCase = option == 'i';
    o.WholeWord = option == 'w';
    o.SkipUnreadable = skip;
    return o;
}

// A line of `bytes` bytes that holds the text once, at its end.
std::string longLine(size_t bytes, const std::string& text) {
    return std::string(bytes - text.size(), '.') + text;
}

// The budget the scans of this test program take from, made small, and back as it was at the end.
struct SmallBudget {
    explicit SmallBudget(uint64_t bytes) : Was(TMemoryBudget::Process().Total()) {
        TMemoryBudget::Process().SetTotalForTest(bytes);
    }
    ~SmallBudget() { TMemoryBudget::Process().SetTotalForTest(Was); }
    uint64_t Was;
};

// Growths from this size on fail as the system's refusal does, and none once it goes.
struct FailingGrowth {
    explicit FailingGrowth(size_t bytes) { TScanBuffer::FailGrowthForTest(bytes); }
    ~FailingGrowth() { TScanBuffer::FailGrowthForTest(0); }
};

constexpr size_t MiB = 1 << 20;

TSearchOptions autoRegex(bool skip = false) {
    TSearchOptions o = withOption('r', skip);
    o.Encoding = TSearchOptions::TEncoding::Auto;
    o.FallbackCodePage = CodePage::Latin1;
    return o;
}

// An ASCII text in each form the automatic encoding reads as Unicode, by name.
std::vector<std::pair<std::string, std::string>> unicodeForms(const std::string& ascii) {
    const std::u16string wide(ascii.begin(), ascii.end());
    return {{"plain", ascii},
            {"utf8-mark", "\xEF\xBB\xBF" + ascii},
            {"utf16le", SearchTest::Utf16Bytes(wide, false, true)},
            {"utf16be", SearchTest::Utf16Bytes(wide, true, true)}};
}

} // namespace

// A line a regular expression must see whole takes the budget only while its file is scanned; one
// longer than the budget lets a buffer hold raises ELineTooLongError on a buffer that waits (the
// calling thread's) and ENoBudgetError on one that does not (a worker's), at every block size; one
// that fits is counted as ever. Ignoring case and whole words never grow the buffer, however long
// the line.
TEST(MemoryBudget, ScannerAtTheBudget) {
    TMemoryBudget budget(MiB / 2);
    const std::string fits = "a\n" + longLine(MiB + MiB / 4, "needle") + "\nneedle\n";
    const std::string tooLong = "needle\n" + longLine(2 * MiB, "needle") + "\n";
    const auto& lead = CodePage::LeadBytes(CodePage::UTF8);
    for (const char option : {'r', 'i', 'w'}) {
        auto rule =
            std::make_shared<const TTextRule>("needle", lead, CodePage::UTF8, withOption(option));
        for (size_t bs : SearchTest::BlockSizes) {
            for (const bool waits : {true, false}) {
                const std::string at = std::string(1, option) + ", block " + std::to_string(bs);
                TScanBuffer buffer(waits);
                buffer.SetBudget(&budget);
                TLineScanner scanner("needle", lead, rule);
                EXPECT_EQ(scanner.Run(SearchTest::MemoryReader(fits), buffer, bs, false), 2) << at;
                buffer.Trim();
                EXPECT_EQ(budget.Used(), 0u) << at;
                if (option != 'r') {
                    EXPECT_EQ(scanner.Run(SearchTest::MemoryReader(tooLong), buffer, bs, false), 2)
                        << at;
                    EXPECT_LE(buffer.capacity(), TScanBuffer::BaseBytes) << at;
                } else if (waits) {
                    EXPECT_THROW(scanner.Run(SearchTest::MemoryReader(tooLong), buffer, bs, false),
                                 ELineTooLongError)
                        << at;
                } else {
                    EXPECT_THROW(scanner.Run(SearchTest::MemoryReader(tooLong), buffer, bs, false),
                                 ENoBudgetError)
                        << at;
                }
                // A buffer grows to about the line's own length, never a multiple of it.
                EXPECT_LE(buffer.capacity(), TScanBuffer::BaseBytes + MiB / 2) << at;
                buffer.Trim();
                EXPECT_EQ(budget.Used(), 0u) << at;
            }
        }
    }
}

// Ignoring case and whole words on lines longer than a block, the text at every place in them,
// with word characters, CR LF pairs and double-byte characters at the carried bytes' edges: the
// scanner agrees with the slow reference at every block size, through Run and RunLines.
TEST(MemoryBudget, LongLinesJudgedByNeighboursAgreeWithTheReference) {
    struct Row {
        const char* name;
        int page;
        std::string needle;
    } rows[] = {{"Latin-1", CodePage::Latin1, "NeEd"}, {"Big5", CodePage::Big5, "\xA5\\d"}};
    const std::vector<std::string> fillers = {std::string(40, '-'), std::string(40, 'x'),
                                              "\xA5\\\xA5\\\xA5\\ab\xA5\\cd\xA5\\ef" +
                                                  std::string(24, '.')};
    for (const Row& r : rows) {
        const auto& lead = CodePage::LeadBytes(r.page);
        for (const char* flags : {"i", "w", "iw"}) {
            TSearchOptions o;
            o.IgnoreCase = std::strchr(flags, 'i') != nullptr;
            o.WholeWord = std::strchr(flags, 'w') != nullptr;
            auto rule = std::make_shared<const TTextRule>(r.needle, lead, r.page, o);
            for (const std::string& filler : fillers)
                for (size_t at = 0; at <= filler.size(); at += 5) {
                    std::string text = filler.substr(0, at) + "need" + filler.substr(at) + "\r\n";
                    text += filler + filler + "_NEED " + filler + "\n" + filler + " need";
                    const std::vector<TMatchedLine> expected =
                        SearchTest::ReferenceLines(text, r.needle, r.page, o);
                    for (size_t bs : SearchTest::BlockSizes) {
                        const std::string where = std::string(r.name) + " " + flags + ", at " +
                                                  std::to_string(at) + ", block " +
                                                  std::to_string(bs);
                        std::vector<char> buffer;
                        TLineScanner scanner(r.needle, lead, rule);
                        EXPECT_EQ(scanner.Run(SearchTest::MemoryReader(text), buffer, bs, false),
                                  static_cast<int64_t>(expected.size()))
                            << where;
                        std::vector<TMatchedLine> lines;
                        scanner.RunLines(SearchTest::MemoryReader(text), buffer, bs,
                                         [&](const TMatchedLine& m) { lines.push_back(m); });
                        EXPECT_EQ(lines, expected) << where;
                    }
                }
        }
    }
}

// A regular expression's line longer than a block that holds no byte the pattern requires is
// passed over: the buffer never grows for it, however long it is. Without a way to read the text
// again (no `readAt`) the line is held whole as before.
TEST(MemoryBudget, RegexLineWithoutARequiredByteNeverGrows) {
    TMemoryBudget budget(MiB / 2);
    // Three MiB of dots: no n, e, d or l in it.
    const std::string text = "needle\n" + std::string(3 * MiB, '.') + "\nneedle\n";
    const auto& lead = CodePage::LeadBytes(CodePage::UTF8);
    for (const char* pattern : {"needle", "[a-z]+dle", "(?i)NEEDLE", "ne+dle$"}) {
        TSearchOptions o = withOption('r');
        o.WholeWord = std::string(pattern) == "needle";
        auto rule = std::make_shared<const TTextRule>(pattern, lead, CodePage::UTF8, o);
        for (size_t bs : {size_t{4096}, size_t{64 * 1024}, size_t{256 * 1024}}) {
            const std::string at = std::string(pattern) + ", block " + std::to_string(bs);
            TScanBuffer buffer(true);
            buffer.SetBudget(&budget);
            TLineScanner scanner(pattern, lead, rule);
            EXPECT_EQ(scanner.Run(SearchTest::MemoryReader(text), SearchTest::MemoryReaderAt(text),
                                  buffer, bs, false),
                      2)
                << at;
            EXPECT_LE(buffer.capacity(), TScanBuffer::BaseBytes) << at;
            EXPECT_THROW(scanner.Run(SearchTest::MemoryReader(text), buffer, bs, false),
                         ELineTooLongError)
                << at;
            buffer.Trim();
            EXPECT_EQ(budget.Used(), 0u) << at;
        }
    }
}

// Lines longer than a block that a regular expression passes over until the byte it requires
// shows (at every place in them, after CR LF pairs and lines that hold none, and at the text's
// end): a line that holds it is read again from its start and judged whole. The scanner agrees
// with the slow reference at every block size, through Run and RunLines.
TEST(MemoryBudget, RegexLinesReadAgainAgreeWithTheReference) {
    const auto& lead = CodePage::LeadBytes(CodePage::UTF8);
    const std::string filler(40, '-');
    for (const char* pattern : {"need", "^-*need", "[a-z]+d\b", "(?i)NEED", "d-+$", "^-+$"}) {
        TSearchOptions o = withOption('r');
        auto rule = std::make_shared<const TTextRule>(pattern, lead, CodePage::UTF8, o);
        for (size_t at = 0; at <= filler.size(); at += 7) {
            std::string text = filler.substr(0, at) + "need" + filler.substr(at) + "\r\n";
            text += filler + filler + "\r\n" + filler + "d" + filler + "\n\r" + filler + "need" +
                    filler.substr(0, at);
            const std::vector<TMatchedLine> expected =
                SearchTest::ReferenceLines(text, pattern, CodePage::UTF8, o);
            for (size_t bs : SearchTest::BlockSizes) {
                const std::string where = std::string(pattern) + ", at " + std::to_string(at) +
                                          ", block " + std::to_string(bs);
                std::vector<char> buffer;
                TLineScanner scanner(pattern, lead, rule);
                EXPECT_EQ(scanner.Run(SearchTest::MemoryReader(text),
                                      SearchTest::MemoryReaderAt(text), buffer, bs, false),
                          static_cast<int64_t>(expected.size()))
                    << where;
                EXPECT_EQ(scanner.Run(SearchTest::MemoryReader(text),
                                      SearchTest::MemoryReaderAt(text), buffer, bs, true),
                          expected.empty() ? 0 : 1)
                    << where;
                std::vector<TMatchedLine> lines;
                scanner.RunLines(SearchTest::MemoryReader(text), SearchTest::MemoryReaderAt(text),
                                 buffer, bs, [&](const TMatchedLine& m) { lines.push_back(m); });
                EXPECT_EQ(lines, expected) << where;
            }
        }
    }
}

// Under the automatic encoding the UTF-8 reading passes such a line over too, in every form: the
// file's own bytes, those after a UTF-8 mark, and UTF-16 of either order decoded again from a
// place recorded on the way.
TEST(MemoryBudget, AutomaticEncodingPassesARegexLineOverInEveryForm) {
    TMemoryBudget budget(MiB / 2);
    const TEncodingSearch search("ne+dle", CodePage::UTF8, CodePage::Latin1, autoRegex());
    for (const auto& [name, file] :
         unicodeForms("needle\n" + std::string(3 * MiB, '.') + "\nneedle\n"))
        for (size_t bs : {size_t{4096}, size_t{64 * 1024}, size_t{256 * 1024}}) {
            const std::string at = name + ", block " + std::to_string(bs);
            TScanBuffer buffer(true);
            buffer.SetBudget(&budget);
            TEncodingScanner scanner(search);
            try {
                EXPECT_EQ(scanner.Run(SearchTest::MemoryReader(file),
                                      SearchTest::MemoryReaderAt(file), buffer, bs, false),
                          2)
                    << at;
            } catch (const ELineTooLongError&) {
                ADD_FAILURE() << "held whole: " << at;
            }
            EXPECT_LE(buffer.capacity(), TScanBuffer::BaseBytes) << at;
            buffer.Trim();
            EXPECT_EQ(budget.Used(), 0u) << at;
        }
}

class MemoryBudgetSearch : public ::testing::TestWithParam<SearchTest::TEngineMode> {
protected:
    void SetUp() override {
        engine.SetThreads(SearchTest::ThreadsOf(GetParam()));
        engine.SetBlockSize(64 * 1024);
    }
    SearchTest::TWholeSearchResult search(const std::string& folder, const std::string& text) {
        return SearchTest::WholeSearch(engine, folder, text, SearchTest::ReadsAhead(GetParam()));
    }
    TdmFileSearch engine;
};

// A line past the budget ends a regular expression's search naming its file, or under the option
// is skipped as too long; files whose lines fit are listed as ever, in every engine mode. Ignoring
// case and whole words list it.
TEST_P(MemoryBudgetSearch, ALinePastTheBudget) {
    const SmallBudget small(MiB);
    TempDir dir;
    WriteFile(dir / "a.txt", "needle\n");
    WriteFile(dir / "long.txt", longLine(3 * MiB, "needle") + "\nneedle\n");
    WriteFile(dir / "z.txt", longLine(MiB + MiB / 2, "needle") + "\n");
    engine.SetOptions(withOption('r'));
    try {
        search(dir.Path(), "needle");
        ADD_FAILURE() << "no error";
    } catch (const ELineTooLongError& e) {
        EXPECT_EQ(e.Message(), "Line too long to search: " + (dir / "long.txt"));
    }
    engine.SetOptions(withOption('r', true));
    SearchTest::TWholeSearchResult found = search(dir.Path(), "needle");
    EXPECT_EQ(found.Kept, (std::vector<std::string>{dir / "a.txt", dir / "z.txt"}));
    const std::vector<TSkipped> expected{{dir / "long.txt", TSkipReason::LineTooLong}};
    EXPECT_EQ(engine.Skipped(), expected);
    EXPECT_EQ(TMemoryBudget::Process().Used(), 0u);
    EXPECT_STREQ(SkipReasonText(TSkipReason::LineTooLong), "行太長，無法搜尋");
    for (const char option : {'i', 'w'}) {
        engine.SetOptions(withOption(option));
        found = search(dir.Path(), "needle");
        EXPECT_EQ(found.Kept,
                  (std::vector<std::string>{dir / "a.txt", dir / "long.txt", dir / "z.txt"}))
            << option;
        EXPECT_EQ(found.Counts, (std::vector<int>{1, 2, 1})) << option;
    }
}

// A line past the budget that holds no byte the pattern requires holds no match: it ends no
// search and is skipped by none, in every engine mode, and the viewer's scan passes it over too.
TEST_P(MemoryBudgetSearch, ARegexLineWithoutItsByteIsPassedOver) {
    const SmallBudget small(MiB);
    TempDir dir;
    WriteFile(dir / "a.txt", "needle\n");
    WriteFile(dir / "long.txt", "needle\n" + std::string(3 * MiB, '.') + "\nneedle\n");
    WriteFile(dir / "none.txt", std::string(3 * MiB, '.'));
    engine.SetOptions(withOption('r', false));
    const SearchTest::TWholeSearchResult found = search(dir.Path(), "ne+dle");
    EXPECT_EQ(found.Kept, (std::vector<std::string>{dir / "a.txt", dir / "long.txt"}));
    EXPECT_EQ(found.Counts, (std::vector<int>{1, 2}));
    EXPECT_EQ(TMemoryBudget::Process().Used(), 0u);
    TMatchingLinesSettings s;
    s.Needle = "ne+dle";
    s.Page = CodePage::UTF8;
    s.Rule = std::make_shared<const TTextRule>("ne+dle", CodePage::LeadBytes(CodePage::UTF8),
                                               CodePage::UTF8, withOption('r'));
    TMatchingLinesScan scan(s);
    const std::atomic<bool> never{false};
    std::vector<int64_t> numbers;
    EXPECT_EQ(scan.Run(dir / "long.txt", never,
                       [&](std::vector<TShownLine>&& lines, int64_t) {
                           for (const TShownLine& l : lines)
                               if (l.Distance == 0) numbers.push_back(l.Number);
                       }),
              2);
    EXPECT_EQ(numbers, (std::vector<int64_t>{1, 3}));
}

// The same under the automatic encoding, in every form it reads as Unicode: the search lists each
// file with its count, and the viewer's scan shows the same lines.
TEST_P(MemoryBudgetSearch, AutomaticEncodingPassesARegexLineOver) {
    const SmallBudget small(MiB);
    TempDir dir;
    std::vector<std::string> paths;
    for (const auto& [name, file] :
         unicodeForms("needle\n" + std::string(3 * MiB, '.') + "\nneedle\n")) {
        paths.push_back(dir / (name + ".txt"));
        WriteFile(paths.back(), file);
    }
    std::sort(paths.begin(), paths.end());
    engine.SetOptions(autoRegex());
    const SearchTest::TWholeSearchResult found = search(dir.Path(), "ne+dle");
    EXPECT_EQ(found.Kept, paths);
    EXPECT_EQ(found.Counts, std::vector<int>(paths.size(), 2));
    EXPECT_EQ(TMemoryBudget::Process().Used(), 0u);
    TMatchingLinesSettings s;
    s.Needle = "ne+dle";
    s.Auto = std::make_shared<const TEncodingSearch>("ne+dle", CodePage::UTF8, CodePage::Latin1,
                                                     autoRegex());
    for (const std::string& path : paths) {
        TMatchingLinesScan scan(s);
        const std::atomic<bool> never{false};
        std::vector<int64_t> numbers;
        EXPECT_EQ(scan.Run(path, never,
                           [&](std::vector<TShownLine>&& lines, int64_t) {
                               for (const TShownLine& l : lines)
                                   if (l.Distance == 0) numbers.push_back(l.Number);
                           }),
                  2)
            << path;
        EXPECT_EQ(numbers, (std::vector<int64_t>{1, 3})) << path;
    }
}

// Lines that each fit the budget but not all at once: a worker that can't get budget hands its
// file to the calling thread, and every mode gives the one-thread result.
TEST_P(MemoryBudgetSearch, WorkersShortOfBudgetHandTheirFilesBack) {
    const SmallBudget small(MiB);
    TempDir dir;
    std::vector<std::string> expected;
    for (int i = 0; i < 8; ++i) {
        const std::string path = dir / ("f" + std::to_string(i) + ".txt");
        WriteFile(path, longLine(MiB + MiB / 2, "needle") + "\nneedle\n");
        expected.push_back(path);
    }
    engine.SetOptions(withOption('r'));
    const SearchTest::TWholeSearchResult found = search(dir.Path(), "needle");
    EXPECT_EQ(found.Kept, expected);
    EXPECT_EQ(found.Counts, std::vector<int>(8, 2));
    EXPECT_EQ(TMemoryBudget::Process().Used(), 0u);
}

// An allocation that fails while a file is scanned ends the search with "Out of memory: <path>",
// with or without the option (it is never skipped).
TEST_P(MemoryBudgetSearch, OutOfMemoryEndsTheSearchNamingTheFile) {
    TempDir dir;
    WriteFile(dir / "a.txt", "needle\n");
    WriteFile(dir / "long.txt", longLine(3 * MiB, "needle") + "\n");
    const FailingGrowth failing(2 * MiB);
    for (const bool skip : {false, true}) {
        engine.SetOptions(withOption('r', skip));
        try {
            search(dir.Path(), "needle");
            ADD_FAILURE() << "no error";
        } catch (const EOutOfMemory& e) {
            EXPECT_EQ(e.Message(), "Out of memory: " + (dir / "long.txt"));
        }
        EXPECT_TRUE(engine.Skipped().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MemoryBudgetSearch, SearchTest::EngineModes(),
                         SearchTest::EngineModeName);

// The viewer's scan takes the same budget: a regular expression's line past it is "Line too long
// to search: <path>"; a failed allocation stays the viewer's own "Out of memory" (std::bad_alloc,
// which its header shows as such). Ignoring case lists the line whatever its length.
TEST(MemoryBudget, ViewerScanTakesTheSameBudget) {
    const SmallBudget small(MiB);
    TempDir dir;
    const std::string path = dir / "long.txt";
    WriteFile(path, "needle\n" + longLine(3 * MiB, "needle") + "\n");
    auto listed = [&](const TSearchOptions& o) {
        TMatchingLinesSettings s;
        s.Needle = "needle";
        s.Page = CodePage::UTF8;
        s.Rule = std::make_shared<const TTextRule>("needle", CodePage::LeadBytes(CodePage::UTF8),
                                                   CodePage::UTF8, o);
        TMatchingLinesScan scan(s);
        const std::atomic<bool> never{false};
        return scan.Run(path, never, [](std::vector<TShownLine>&&, int64_t) {});
    };
    try {
        listed(withOption('r'));
        ADD_FAILURE() << "no error";
    } catch (const ELineTooLongError& e) {
        EXPECT_EQ(e.Message(), "Line too long to search: " + path);
    }
    EXPECT_EQ(TMemoryBudget::Process().Used(), 0u);
    EXPECT_EQ(listed(withOption('i')), 2);
    const SmallBudget large(64 * MiB);
    const FailingGrowth failing(2 * MiB);
    EXPECT_THROW(listed(withOption('r')), std::bad_alloc);
}
