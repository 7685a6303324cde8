#include "search/LineScanner.h"

#include "SearchTestUtil.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct Counts {
    int64_t Count;
    bool Contains;
};

// With `shortReads`, reads hand out less than asked, as SearchTest::TShortReads says.
Counts scan(std::string_view text, std::string_view needle, int page, size_t blockSize,
            unsigned shortReads = 0) {
    std::vector<char> buffer;
    Counts c{};
    for (bool first : {false, true}) {
        TLineScanner scanner(needle, CodePage::LeadBytes(page));
        const int64_t r =
            scanner.Run(SearchTest::MemoryReader(text, SearchTest::TShortReads(shortReads)), buffer,
                        blockSize, first);
        if (first)
            c.Contains = r > 0;
        else
            c.Count = r;
    }
    return c;
}

} // namespace

// Lines end at CR LF, LF and lone CR; LF CR is two line ends; the text stops at the first NUL;
// a line counts once however often it holds the needle.
TEST(LineScanner, LinesTable) {
    struct Row {
        const char* name;
        int page;
        std::string text, needle;
        int64_t count;
    } rows[] = {
        {"empty text", CodePage::Latin1, "", "a", 0},
        {"no line end", CodePage::Latin1, "xay", "a", 1},
        {"mixed ends", CodePage::Latin1, "a\r\nb\na\rxa\n\ra", "a", 4},
        {"twice on a line counts once", CodePage::Latin1, "x\nab ab ab\n", "ab", 1},
        {"second and fifth lines", CodePage::Latin1, "1\nfoo\n3\n4\nfoo foo\n6\n", "foo", 2},
        {"never across CR LF", CodePage::Latin1, "ab\r\ncd", "b\r\nc", 0},
        {"never across a line end", CodePage::Latin1, "ab\ncd", "bc", 0},
        {"empty needle", CodePage::Latin1, "abc", "", 0},
        {"final line end adds nothing", CodePage::Latin1, "ab\r\n", "ab", 1},
        {"after NUL ignored", CodePage::Latin1, std::string("ab\nab\0ab\nab\n", 12), "ab", 2},
        {"NUL inside a matched line", CodePage::Latin1, std::string("ab\0\nab", 6), "ab", 1},
        {"NUL before needle on line", CodePage::Latin1, std::string("x\0ab", 4), "ab", 0},
        {"NUL first", CodePage::Latin1, std::string("\0ab", 3), "ab", 0},
        {"UTF-16 in effect not searched", CodePage::Latin1, std::string("a\0b\0", 4), "ab", 0},
        {"long needle", CodePage::Latin1, "0123456789abcdef\n0123456789abcdeF", "0123456789abcdef",
         1},
        {"needle of one byte per line", CodePage::Latin1, "q\nq\r\nq\rq", "q", 4},
        {"Big5 trail equals needle", CodePage::Big5,
         "\xA5\\\n\xA4"
         "a\n",
         "\\", 0},
        {"Big5 trail then real", CodePage::Big5,
         "\xA5\\\\\n\xA4"
         "aa\n",
         "\\", 1},
        {"Big5 char itself", CodePage::Big5, "\xA5\\\r\nx\xA5\\\n", "\xA5\\", 2},
        {"Big5 char starts a line after lead at line end", CodePage::Big5, "ab\xA4\n\\", "\\", 1},
        {"Big5 pair across characters", CodePage::Big5, "\xA4\xA4\xA5\x40\n", "\xA4\xA5", 0},
        {"Big5 long lead-valued run", CodePage::Big5,
         "\xA4\xA4\xA4\xA4\xA4\xA4\xA4\xA4\xA4\xA5\xA6\xA7\n", "\xA5\xA6", 0},
        {"Big5 long lead-valued run, aligned", CodePage::Big5,
         "\xA4\xA4\xA4\xA4\xA4\xA4\xA4\xA4\xA5\xA6\xA7\xA8\n", "\xA5\xA6", 1},
        {"single-byte page ignores leads", CodePage::Latin1, "\xA5\\\n", "\\", 1},
    };
    for (const auto& r : rows)
        for (size_t bs : SearchTest::BlockSizes) {
            const Counts c = scan(r.text, r.needle, r.page, bs);
            EXPECT_EQ(c.Count, r.count) << r.name << ", block " << bs;
            EXPECT_EQ(c.Contains, r.count > 0) << r.name << ", block " << bs;
            // The reference splits the text into line strings and applies the match rule.
            EXPECT_EQ(SearchTest::ReferenceCount(r.text, r.needle, CodePage::LeadBytes(r.page)),
                      r.count)
                << r.name;
        }
}

// Random texts over a small alphabet rich in line ends, NULs, lead bytes and needle bytes, checked
// against the line-string reference at every block size, with whole reads and with reads that
// hand out less than asked. The seed is fixed.
TEST(LineScanner, AgreesWithLineStringsAtEveryBlockSize) {
    std::mt19937 rng(12345);
    const std::string alphabet = std::string("ab\\\r\n\xA4\xA5x", 8) + std::string(1, '\0');
    const std::string needles[] = {"a", "ab", "\\", "a\\", "\xA4\\", "\xA4\xA5", "ba\xA4", "aaaa"};
    for (int round = 0; round < 400; ++round) {
        std::string text(rng() % 60, ' ');
        for (char& ch : text) {
            const unsigned k = rng() % 100;
            // NUL is rare, so that most texts have matches after the early lines.
            ch = k < 1 ? '\0' : alphabet[k % (alphabet.size() - 1)];
        }
        for (const auto& needle : needles)
            for (int page : {CodePage::Latin1, CodePage::Big5}) {
                const int expected =
                    SearchTest::ReferenceCount(text, needle, CodePage::LeadBytes(page));
                for (size_t bs : SearchTest::BlockSizes)
                    for (unsigned shortReads : {0u, 5u}) {
                        const Counts c = scan(text, needle, page, bs, shortReads);
                        ASSERT_EQ(c.Count, expected)
                            << "round " << round << " needle " << needle << " page " << page
                            << " block " << bs << " short reads " << shortReads;
                        ASSERT_EQ(c.Contains, expected > 0);
                    }
            }
    }
}

// A line far longer than the block is read through it without the buffer growing.
TEST(LineScanner, LongLineKeepsTheBufferSmall) {
    std::string text(100000, 'x');
    text.replace(50000, 6, "needle");
    text += "\nneedle";
    std::vector<char> buffer;
    TLineScanner scanner("needle", CodePage::LeadBytes(CodePage::Latin1));
    EXPECT_EQ(scanner.Run(SearchTest::MemoryReader(text), buffer, 4096, false), 2);
    EXPECT_LE(buffer.size(), 4096u + 6u);
}

namespace {

std::vector<TMatchedLine> scanLines(std::string_view text, std::string_view needle, int page,
                                    size_t blockSize, int64_t& count, unsigned shortReads = 0) {
    std::vector<char> buffer;
    std::vector<TMatchedLine> lines;
    TLineScanner scanner(needle, CodePage::LeadBytes(page));
    count = scanner.RunLines(SearchTest::MemoryReader(text, SearchTest::TShortReads(shortReads)),
                             buffer, blockSize,
                             [&](const TMatchedLine& line) { lines.push_back(line); });
    return lines;
}

std::string describe(const std::vector<TMatchedLine>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += std::to_string(l.Number) + ":" + std::to_string(l.Start) + "-" +
             std::to_string(l.End) + "@" + std::to_string(l.Match) + " ";
    return s;
}

// 100 times "a CR LF b CR c LF": 300 lines of 7 bytes per round, before the line that matches.
std::string manyLinesThenHit() {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "a\r\nb\rc\n";
    return text + "hit";
}

} // namespace

// The lines RunLines reports are the lines Run counts: the same count, and each line's place,
// number and first occurrence as the line-string reference finds them, at every block size.
TEST(LineScanner, ReportsTheCountedLines) {
    struct Row {
        const char* name;
        int page;
        std::string text, needle;
        std::vector<TMatchedLine> lines; // {Start, End, Match, Number}
    } rows[] = {
        {"CR-only file",
         CodePage::Latin1,
         "ab\rx\rab\r\rab",
         "ab",
         {{0, 2, 0, 1}, {5, 7, 5, 3}, {9, 11, 9, 5}}},
        {"CR LF, then LF CR: an empty line each",
         CodePage::Latin1,
         "a\r\n\n\ra\n\ra",
         "a",
         {{0, 1, 0, 1}, {5, 6, 5, 4}, {8, 9, 8, 6}}},
        {"NUL ends a matched line and the text",
         CodePage::Latin1,
         std::string("x\nab\0ab\nab", 10),
         "ab",
         {{2, 4, 2, 2}}},
        {"NUL right after a line end",
         CodePage::Latin1,
         std::string("ab\n\0ab", 6),
         "ab",
         {{0, 2, 0, 1}}},
        {"last line without a line end", CodePage::Latin1, "\n\nfoo", "foo", {{2, 5, 2, 3}}},
        {"Big5: the first occurrence at a character start",
         CodePage::Big5,
         "\xA5\\x\\\n\\",
         "\\",
         {{0, 4, 3, 1}, {5, 6, 5, 2}}},
        {"Big5: a needle on trail bytes only", CodePage::Big5, "\xA5\\\r\n\xA5\\", "\\", {}},
        {"Big5: a lead byte at a line end stands alone",
         CodePage::Big5,
         "ab\xA4\n\\",
         "\\",
         {{4, 5, 4, 2}}},
        {"match far from its line's start",
         CodePage::Latin1,
         std::string(300, 'x') + "needle" + std::string(300, 'y') + "\r\nneedle",
         "needle",
         {{0, 606, 300, 1}, {608, 614, 608, 2}}},
        {"300 mixed line ends before the match",
         CodePage::Latin1,
         manyLinesThenHit(),
         "hit",
         {{700, 703, 700, 301}}},
        {"empty needle", CodePage::Latin1, "abc", "", {}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(describe(SearchTest::ReferenceMatchedLines(r.text, r.needle,
                                                             CodePage::LeadBytes(r.page))),
                  describe(r.lines))
            << r.name;
        for (size_t bs : SearchTest::BlockSizes) {
            int64_t count = 0;
            const auto lines = scanLines(r.text, r.needle, r.page, bs, count);
            EXPECT_EQ(describe(lines), describe(r.lines)) << r.name << ", block " << bs;
            EXPECT_EQ(count, static_cast<int64_t>(r.lines.size())) << r.name << ", block " << bs;
            EXPECT_EQ(scan(r.text, r.needle, r.page, bs).Count, count)
                << r.name << ", block " << bs;
        }
    }
}

// Random texts long enough for the vector paths, rich in lone CRs, CR LF pairs, lead bytes and
// needle bytes, with a rare NUL: the reported lines equal the reference's and their number equals
// Run's count, at every block size. The seed is fixed.
TEST(LineScanner, ReportedLinesAgreeWithLineStringsAtEveryBlockSize) {
    std::mt19937 rng(4242);
    const std::string alphabet = std::string("ab\\\r\n\xA4\xA5xyz  ", 13);
    const std::string needles[] = {"a", "ab", "\\", "\xA4\\", "\xA4\xA5", "ba\xA4"};
    for (int round = 0; round < 150; ++round) {
        std::string text(rng() % 400, ' ');
        for (char& ch : text) {
            const unsigned k = rng() % 1000;
            ch = k < 2 ? '\0' : alphabet[k % alphabet.size()];
        }
        for (const auto& needle : needles)
            for (int page : {CodePage::Latin1, CodePage::Big5}) {
                const auto expected = describe(
                    SearchTest::ReferenceMatchedLines(text, needle, CodePage::LeadBytes(page)));
                for (size_t bs : SearchTest::BlockSizes) {
                    const int64_t runCount = scan(text, needle, page, bs).Count;
                    for (unsigned shortReads : {0u, 5u}) {
                        int64_t count = 0;
                        const auto lines = scanLines(text, needle, page, bs, count, shortReads);
                        ASSERT_EQ(describe(lines), expected)
                            << "round " << round << " needle " << needle << " page " << page
                            << " block " << bs << " short reads " << shortReads;
                        ASSERT_EQ(count, runCount);
                    }
                }
            }
    }
}
