#include "search/LineScanner.h"
#include "search/MatchingLines.h"
#include "search/TextMatcher.h"

#include "SearchTestUtil.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TSearchOptions options(const char* flags) {
    TSearchOptions o;
    o.IgnoreCase = std::strchr(flags, 'i') != nullptr;
    o.WholeWord = std::strchr(flags, 'w') != nullptr;
    o.Regex = std::strchr(flags, 'r') != nullptr;
    return o;
}

// What the scanner makes of a text at one block size: the count, whether it holds a match, and
// the lines RunLines hands over.
struct TScanned {
    int64_t Count = 0;
    bool Contains = false;
    std::vector<TMatchedLine> Lines;
};

TScanned scan(std::string_view text, std::string_view needle, int page, const TSearchOptions& o,
              size_t blockSize) {
    const auto& lead = CodePage::LeadBytes(page);
    auto rule = std::make_shared<const TTextRule>(needle, lead, page, o);
    std::vector<char> buffer;
    TScanned out;
    TLineScanner scanner(needle, lead, rule);
    out.Count = scanner.Run(SearchTest::MemoryReader(text), buffer, blockSize, false);
    out.Contains = scanner.Run(SearchTest::MemoryReader(text), buffer, blockSize, true) > 0;
    TLineScanner lines(needle, lead, rule);
    lines.RunLines(SearchTest::MemoryReader(text), buffer, blockSize,
                   [&](const TMatchedLine& m) { out.Lines.push_back(m); });
    return out;
}

using SearchTest::ReferenceLines;

void expectAgrees(std::string_view text, std::string_view needle, int page, const TSearchOptions& o,
                  const std::string& name) {
    const std::vector<TMatchedLine> expected = ReferenceLines(text, needle, page, o);
    for (size_t bs : SearchTest::BlockSizes) {
        const TScanned got = scan(text, needle, page, o, bs);
        ASSERT_EQ(got.Count, static_cast<int64_t>(expected.size())) << name << ", block " << bs;
        ASSERT_EQ(got.Contains, !expected.empty()) << name << ", block " << bs;
        ASSERT_EQ(got.Lines, expected) << name << ", block " << bs;
    }
}

} // namespace

// Each option and their combinations on texts made to show one rule each; the count is written
// out, and the scanner agrees with the slow reference at every block size.
TEST(SearchOptions, RulesTable) {
    struct Row {
        const char* name;
        int page;
        std::string text, needle;
        const char* flags;
        int64_t count;
    } rows[] = {
        {"case folds", CodePage::Latin1, "Foo\nfoo\nFOO\nfo\nfOo", "foo", "i", 4},
        {"case kept without the option", CodePage::Latin1, "Foo\nfoo\nFOO", "foo", "", 1},
        {"only ASCII folds", CodePage::UTF8, "\xC3\x89t\xC3\xA9\n\xC3\xA9t\xC3\xA9", "\xC3\xA9t",
         "i", 1},
        {"Big5 trail in the letter range never folds", CodePage::Big5,
         "\xA4"
         "a\n\xA4"
         "A\n",
         "\xA4"
         "A",
         "i", 1},
        {"Big5 trail is no match start", CodePage::Big5,
         "\xA4"
         "A\nxA\n",
         "a", "i", 1},
        {"letter after a Big5 character folds", CodePage::Big5,
         "\xA4\x40"
         "A\n",
         "a", "i", 1},
        {"whole word", CodePage::Latin1, "foo bar\nfoobar\nbarfoo\n_foo\nfoo_\nfoo1\n(foo)\nfoo",
         "foo", "w", 3},
        {"a later occurrence qualifies", CodePage::Latin1, "foobar foo\nfoofoo\n", "foo", "w", 1},
        {"line ends are boundaries", CodePage::Latin1, "foo\r\nfoo\rfoo\n\nfoo", "foo", "w", 4},
        {"Big5 character is a boundary", CodePage::Big5,
         "\xA4\x40"
         "foo\xA4\x40\n",
         "foo", "w", 1},
        {"Big5 trail letter before is no word", CodePage::Big5,
         "\xA4"
         "afoo\n",
         "foo", "w", 1},
        {"letter before in a single-byte page", CodePage::Latin1,
         "\xA4"
         "afoo\n",
         "foo", "w", 0},
        {"UTF-8 letters are boundaries", CodePage::UTF8,
         "\xC3\xA9"
         "foo\n",
         "foo", "w", 1},
        {"whole word ignoring case", CodePage::Latin1, "FOO foo\nFoobar\nxFOO\n", "foo", "iw", 1},
        {"pattern", CodePage::Latin1, "QZX_ABC_771\nQZX__77\nqzx_A_770\n", "QZX_[A-Z]+_77[0-9]+",
         "r", 1},
        {"pattern ignoring case", CodePage::Latin1, "QZX_ABC_771\nQZX__77\nqzx_A_770\n",
         "QZX_[A-Z]+_77[0-9]+", "ri", 2},
        {"empty lines by an empty match", CodePage::Latin1, "a\n\nb\r\n\r\n\n", "^$", "r", 3},
        {"final line end adds no empty line", CodePage::Latin1, "a\n", "^$", "r", 0},
        {"never across a line end", CodePage::Latin1, "ab\ncd\r\nab\rcd", "b\\sc|b.c|b\\Rc", "r",
         0},
        {"line end before $", CodePage::Latin1, "ab\r\nab \nab", "b$", "r", 2},
        {"invalid UTF-8 in lines", CodePage::UTF8,
         "\xFF\xFE"
         "abc\n\xC3(x\n\xE2\x82\n",
         ".", "r", 2},
        {"invalid UTF-8 around a match", CodePage::UTF8,
         "\xFF"
         "abc\xFE\n",
         "b", "r", 1},
        {"Unicode caseless in UTF-8", CodePage::UTF8,
         "\xC3\x89"
         "COLE\n",
         "\xC3\xA9"
         "cole",
         "ri", 1},
        {"bytes are characters in a single-byte page", CodePage::Latin1, "\xE9t\xE9\n", "\xE9.",
         "r", 1},
        {"Big5 pattern keeps to characters", CodePage::Big5, "\xA4\x40\n@\n", "@", "r", 1},
        {"Big5 trail letter never matches", CodePage::Big5,
         "\xA4"
         "a\n",
         "a", "ri", 0},
        {"Big5 character in a pattern", CodePage::Big5, "x\xA4\x40y\n\xA4\x41\n", "\xA4\x40|z", "r",
         1},
        {"pattern by whole words", CodePage::Latin1, "foo_bar foo\nfoobar\n", "fo+", "rw", 1},
        {"lookbehind stays in the line", CodePage::Latin1, "a\nx\n", "(?<!\\n)x", "r", 1},
        {"subject start is the line start", CodePage::Latin1, "b\nxb\nb", "\\Ab", "r", 2},
        {"lookbehind inside a line", CodePage::Latin1, "ab\nxb\n", "(?<=a)b", "r", 1},
        {"empty match at the text's end", CodePage::Latin1, "ab\ncd", "$", "r", 2},
        {"empty match by whole words at the text's end", CodePage::UTF8, "ab\na.", "x*", "rw", 1},
        {"a search over many lines that gives up judges each line", CodePage::Latin1,
         std::string(24, 'a') + "\nc\n", "(?:a|a)*c", "r", 1},
        {"negated character types take characters of several bytes", CodePage::UTF8,
         "a \xC3\xA9\nb\xC3\xA9\n\xC3\xA9\n", "\\s\\S|b\\D|^\\W", "r", 3},
        {"negated character types take double-byte characters", CodePage::Big5, "abc \xA4\xA4\n",
         "\\s\\S", "r", 1},
        {"forms PCRE2 holds for no UTF-8 never match", CodePage::UTF8,
         "\xC0\x80\n\xE0\x80\x80\n\xED\xA0\x80\n\xF4\x90\x80\x80\n\xF8\x88\x80\x80\x80\n\xC3\xA9\n"
         "\xF0\x9F\x98\x80\n",
         "^.$", "r", 2},
        {"no line start after an invalid byte", CodePage::UTF8,
         "\r\xA9"
         "a .\r\xA9"
         "a\n",
         "^a", "r", 0},
    };
    for (const auto& r : rows) {
        const TSearchOptions o = options(r.flags);
        EXPECT_EQ(static_cast<int64_t>(ReferenceLines(r.text, r.needle, r.page, o).size()), r.count)
            << r.name;
        expectAgrees(r.text, r.needle, r.page, o, r.name);
    }
}

// Random texts over an alphabet rich in letters of both cases, word characters, line ends, NULs
// and Big5 lead bytes, every option combination, at every block size. The seed is fixed.
TEST(SearchOptions, AgreesWithReferenceAtEveryBlockSize) {
    std::mt19937 rng(2024);
    const std::string alphabet = std::string("aAbB_ 1\r\n\xA4\xA5.x", 14);
    const std::string needles[] = {"a",
                                   "ab",
                                   "Ab",
                                   "b_",
                                   "\xA4"
                                   "a",
                                   "a b"};
    const char* flagSets[] = {"i", "w", "iw"};
    for (int round = 0; round < 150; ++round) {
        std::string text(rng() % 50, ' ');
        for (char& ch : text)
            ch = rng() % 100 == 0 ? '\0' : alphabet[rng() % alphabet.size()];
        for (const auto& needle : needles)
            for (const char* flags : flagSets)
                for (int page : {CodePage::Latin1, CodePage::Big5})
                    expectAgrees(text, needle, page, options(flags),
                                 "round " + std::to_string(round) + " needle " + needle + " " +
                                     flags);
    }
}

// Patterns on random texts: UTF-8 ones hold invalid sequences, and the matches must keep to the
// lines as the engine cuts them.
TEST(SearchOptions, PatternsAgreeWithReferenceAtEveryBlockSize) {
    std::mt19937 rng(77);
    const std::string alphabet = std::string("aAb_ 7\r\n\xC3\xA9\xFF.", 12);
    const char* patterns[] = {"a", "^a", "b$", "a.b", "[ab]+7", "^$", "(?<=a)b", "\\bA"};
    for (int round = 0; round < 60; ++round) {
        std::string text(rng() % 40, ' ');
        for (char& ch : text)
            ch = alphabet[rng() % alphabet.size()];
        for (const char* pattern : patterns)
            for (const char* flags : {"r", "ri", "rw"})
                for (int page : {CodePage::Latin1, CodePage::UTF8})
                    expectAgrees(text, pattern, page, options(flags),
                                 "round " + std::to_string(round) + " pattern " + pattern + " " +
                                     flags);
    }
}

// A pattern PCRE2 refuses names its error and the character where it stopped, counted in the
// pattern as typed.
TEST(SearchOptions, InvalidPatternNamesErrorAndPosition) {
    struct Row {
        int page;
        std::string pattern;
        const char* flags;
        size_t position;
    } rows[] = {
        {CodePage::Latin1, "ab(c", "r", 4},
        {CodePage::UTF8, "\xC3\xA9\xC3\xA9[", "r", 3},
        {CodePage::Big5, "\xA4\x40\xA4\x40*+)", "rw", 4},
        {CodePage::Latin1, "(*UTF)a", "r", 6},
        // Nested as deep as PCRE2 allows: only the whole-word wrap's own group is one too many.
        {CodePage::Latin1, std::string(250, '(') + "a" + std::string(250, ')'), "rw", 250},
    };
    for (const auto& r : rows) {
        try {
            TTextRule(r.pattern, CodePage::LeadBytes(r.page), r.page, options(r.flags));
            ADD_FAILURE() << r.pattern << " compiled";
        } catch (const EPatternError& e) {
            EXPECT_EQ(e.Position, r.position) << r.pattern;
            EXPECT_FALSE(e.Reason.empty());
            EXPECT_NE(e.Message().find(e.Reason), std::string::npos);
        }
    }
}

// By whole words, a pattern keeps what it means alone: the items that must start a pattern, a \Q
// quoting to its end, a comment ending it in extended mode, a backtracking verb at its start (which
// stays inside the wrap: put in front, "(*SKIP)a\+b|(?)" would match the line "-" by its empty
// alternative). The count is written out.
TEST(SearchOptions, WholeWordsKeepThePatternsOwnSyntax) {
    struct Row {
        std::string pattern;
        int64_t count;
    } rows[] = {
        {"\\Qa+b", 2},
        {"(*CR)a\\+b", 2},
        {"(*LIMIT_MATCH=1000)(*UCP)a\\+b", 2},
        {"(?x)a \\+ b # the sum", 2},
        {"(*CR)(?x)a \\+ b # the sum", 2},
        {"(*SKIP)a\\+b|(?)", 2},
        {"(*CR)(*COMMIT)a\\+b|(?)", 1},
    };
    const std::string text = "a+b\nxa+b\n(a+b)\na+bc\n-\n";
    for (const auto& r : rows) {
        const TSearchOptions o = options("rw");
        for (size_t bs : SearchTest::BlockSizes)
            EXPECT_EQ(scan(text, r.pattern, CodePage::Latin1, o, bs).Count, r.count)
                << r.pattern << ", block " << bs;
    }
}

// Word characters are the ASCII letters, digits and '_' alone, under ignore case too: in UTF-8,
// caseless matching takes the Kelvin sign (U+212A, E2 84 AA) for k and the long s (U+017F, C5 BF)
// for s, and neither may count as a letter beside a match. The counts are written out, and the
// plain search (no regular expression) must agree.
TEST(SearchOptions, WholeWordBoundariesIgnoreNoCase) {
    struct Row {
        std::string line;
        int64_t ignoringCase, matchingCase;
    } rows[] = {
        {"needle\xE2\x84\xAA", 1, 1},
        {"\xE2\x84\xAAneedle", 1, 1},
        {"\xC5\xBFneedle\xC5\xBF", 1, 1},
        {"NEEDLE\xE2\x84\xAA x", 1, 0},
        {"needlek", 0, 0},
        {"Kneedle", 0, 0},
        {"needle_", 0, 0},
    };
    for (const auto& r : rows)
        for (const char* flags : {"riw", "iw", "rw", "w"})
            for (size_t bs : SearchTest::BlockSizes)
                EXPECT_EQ(scan(r.line + "\n", "needle", CodePage::UTF8, options(flags), bs).Count,
                          std::strchr(flags, 'i') ? r.ignoringCase : r.matchingCase)
                    << r.line << " " << flags << ", block " << bs;
}

// A possessive quantifier may swallow a line end when many lines are searched at once, and give
// none of it back: each line still counts as it matches alone.
TEST(SearchOptions, PossessiveQuantifiersCountLineByLine) {
    struct Row {
        std::string pattern;
        const char* flags;
        int64_t count;
    } rows[] = {
        {"a\\s*+$", "r", 2},
        {"(C|\\s*+)", "riw", 3},
        {"b[^x]*+$", "r", 2},
    };
    const std::string text = "a \nb\nc a\t\n  \nab\n";
    for (const auto& r : rows)
        for (int page : {CodePage::Latin1, CodePage::UTF8})
            for (size_t bs : SearchTest::BlockSizes)
                EXPECT_EQ(scan(text, r.pattern, page, options(r.flags), bs).Count, r.count)
                    << r.pattern << ", page " << page << ", block " << bs;
}

// Marks: every match that counts, left to right, not overlapping.
TEST(SearchOptions, FindAllMarksWhatCounts) {
    struct Row {
        int page;
        std::string line, needle;
        const char* flags;
        std::vector<std::pair<size_t, size_t>> marks;
    } rows[] = {
        {CodePage::Latin1, "Foo foo FOOx", "foo", "i", {{0, 3}, {4, 7}, {8, 11}}},
        {CodePage::Latin1, "Foo foo FOOx", "foo", "iw", {{0, 3}, {4, 7}}},
        {CodePage::Latin1, "a1 b22 c", "[0-9]+", "r", {{1, 2}, {4, 6}}},
        {CodePage::Latin1, "ab", "x*", "r", {{0, 0}, {1, 1}, {2, 2}}},
        {CodePage::Big5, "\xA4\x40@\xA4\x40", "\xA4\x40", "r", {{0, 2}, {3, 5}}},
    };
    for (const auto& r : rows) {
        auto rule = std::make_shared<const TTextRule>(r.needle, CodePage::LeadBytes(r.page), r.page,
                                                      options(r.flags));
        TTextMatcher matcher(rule);
        EXPECT_EQ(matcher.FindAll(r.line), r.marks) << r.line << " " << r.needle;
    }
}

// The viewer's scan lists exactly the lines the count counts under the same options, and its rows
// mark what matched.
TEST(SearchOptions, ViewerListsTheCountedLinesAndMarksTheMatches) {
    SearchTest::TempDir dir;
    const std::string path = dir / "a.txt";
    const std::string text = "x foo\nFOO and foo\nfoobar\nfoo_x\n";
    SearchTest::WriteFile(path, text);
    const int page = CodePage::Latin1;
    const auto& lead = CodePage::LeadBytes(page);
    auto rule = std::make_shared<const TTextRule>("foo", lead, page, options("iw"));
    TMatchingLinesScan scan({.Needle = "foo", .Page = page, .BlockSize = 3, .Rule = rule});
    std::vector<TShownLine> shown;
    const std::atomic<bool> stop{false};
    const int64_t matches = scan.Run(path, stop, [&](std::vector<TShownLine>&& lines, int64_t) {
        for (const TShownLine& l : lines)
            if (l.Distance == 0) shown.push_back(l);
    });
    const std::vector<TMatchedLine> expected = ReferenceLines(text, "foo", page, options("iw"));
    ASSERT_EQ(matches, static_cast<int64_t>(expected.size()));
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].Number, expected[i].Number);
        EXPECT_EQ(shown[i].Match, expected[i].Match);
    }
    TShownTextReader reader(path, "foo", page, rule);
    const TShownText row = reader.Text(shown[1]); // "FOO and foo"
    EXPECT_EQ(row.Bytes, "FOO and foo");
    EXPECT_EQ(row.Marks, (std::vector<std::pair<size_t, size_t>>{{0, 3}, {8, 11}}));
}
