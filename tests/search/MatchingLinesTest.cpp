#include "search/MatchingLines.h"

#include "SearchTestUtil.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using SearchTest::TempDir;

const size_t kBlockSizes[] = {1, 2, 3, 7, 64, 256 * 1024};

struct Listed {
    std::vector<TShownLine> Lines;
    int64_t Matches = 0;
    size_t Batches = 0;
};

Listed listLines(const std::string& path, std::string_view needle, int page, size_t blockSize) {
    Os::TFileReader file;
    EXPECT_EQ(file.Open(path), Os::TFileReader::TOpenResult::Opened) << path;
    TMatchingLinesScan scan(needle, CodePage::LeadBytes(page), blockSize);
    const std::atomic<bool> never{false};
    Listed out;
    out.Matches = scan.Run(file, never, [&](std::vector<TShownLine>&& lines) {
        ++out.Batches;
        out.Lines.insert(out.Lines.end(), lines.begin(), lines.end());
    });
    return out;
}

// The rows for a context setting: "n*" a matching line, "n" a context line, "~" a gap. The lines
// go in two at a time, as batches come from a scan; each batch adds the rows it said it would.
std::string rowsText(const std::vector<TShownLine>& lines, int context) {
    TShownLines rows;
    rows.SetContext(context);
    for (size_t i = 0; i < lines.size(); i += 2) {
        std::vector<TShownLine> batch(lines.begin() + i,
                                      lines.begin() + std::min(i + 2, lines.size()));
        const size_t expected = rows.RowsAdded(batch);
        EXPECT_EQ(rows.Append(std::move(batch)), expected);
    }
    TShownLines whole;
    whole.Append(std::vector<TShownLine>(lines));
    whole.SetContext(context);
    EXPECT_EQ(whole.RowCount(), rows.RowCount());
    std::string s;
    for (size_t i = 0; i < rows.RowCount(); ++i) {
        const TShownLine* l = rows.Row(i);
        s += (s.empty() ? "" : " ") +
             (l ? std::to_string(l->Number) + (l->Distance ? "" : "*") : std::string("~"));
    }
    return s;
}

// Every line of a text, the slow way: its start and end offsets.
std::vector<std::pair<uint64_t, uint64_t>> referenceLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    std::vector<std::pair<uint64_t, uint64_t>> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        lines.emplace_back(start, i);
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.emplace_back(start, bytes.size());
    return lines;
}

// What the viewer must list of `text`, from the line-string reference: every line within
// MaxContext lines of a matching line, with its offsets and distance, and the matching lines with
// their first occurrence.
std::vector<TShownLine> referenceShown(std::string_view text, std::string_view needle,
                                       const CodePage::LeadByteTable& lead) {
    const auto all = referenceLines(text);
    const auto matched = SearchTest::ReferenceMatchedLines(text, needle, lead);
    std::vector<TShownLine> out;
    for (size_t i = 0; i < all.size(); ++i) {
        const int64_t number = static_cast<int64_t>(i) + 1;
        int64_t distance = INT64_MAX;
        uint64_t match = all[i].first;
        for (const auto& m : matched) {
            distance = std::min(distance, std::abs(m.Number - number));
            if (m.Number == number) match = m.Match;
        }
        if (distance <= TMatchingLinesScan::MaxContext)
            out.push_back({all[i].first, all[i].second, match, number, static_cast<int>(distance)});
    }
    return out;
}

std::string describe(const std::vector<TShownLine>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += std::to_string(l.Number) + ":" + std::to_string(l.Start) + "-" +
             std::to_string(l.End) + "@" + std::to_string(l.Match) + "/" +
             std::to_string(l.Distance) + " ";
    return s;
}

} // namespace

// The lines listed for each context setting: matching lines, their neighbours merged where they
// overlap, gaps between groups, nothing past the text's end (a final line end, a NUL).
TEST(MatchingLines, RowsForEachContext) {
    // Lines 1..12 of "l<n>"; the text on lines 3, 4 and 11.
    std::string twelve;
    for (int n = 1; n <= 12; ++n)
        twelve += (n == 3 || n == 4 || n == 11 ? "hit" : "l" + std::to_string(n)) + "\n";
    struct Row {
        const char* name;
        std::string text, needle;
        int page;
        std::vector<std::string> rows; // for context 0, 1, 2, 5
    } rows[] = {
        {"groups merge where they overlap",
         twelve,
         "hit",
         CodePage::Latin1,
         {"3* 4* 11*", "2 3* 4* 5 ~ 10 11* 12", "1 2 3* 4* 5 6 ~ 9 10 11* 12",
          "1 2 3* 4* 5 6 7 8 9 10 11* 12"}},
        {"CR-only lines, the match on the first",
         "hit\ra\rb\rc\rd\re\rf\rg",
         "hit",
         CodePage::Latin1,
         {"1*", "1* 2", "1* 2 3", "1* 2 3 4 5 6"}},
        {"a final line end adds no line",
         "a\nb\nhit\r\n",
         "hit",
         CodePage::Latin1,
         {"3*", "2 3*", "1 2 3*", "1 2 3*"}},
        {"the text ends at its first NUL",
         std::string("a\nhit\nb\n\0c\nhit\n", 15),
         "hit",
         CodePage::Latin1,
         {"2*", "1 2* 3", "1 2* 3", "1 2* 3"}},
        {"Big5: a needle on a trail byte is no match",
         "\xA5\\\nx\\\ny\n\xA5\\",
         "\\",
         CodePage::Big5,
         {"2*", "1 2* 3", "1 2* 3 4", "1 2* 3 4"}},
        {"empty lines count",
         "\n\n\nhit\n\n",
         "hit",
         CodePage::Latin1,
         {"4*", "3 4* 5", "2 3 4* 5", "1 2 3 4* 5"}},
    };
    TempDir dir;
    for (const auto& r : rows) {
        SearchTest::WriteFile(dir / "f", r.text);
        for (size_t bs : kBlockSizes) {
            const Listed listed = listLines(dir / "f", r.needle, r.page, bs);
            const int contexts[] = {0, 1, 2, 5};
            for (size_t k = 0; k < 4; ++k)
                EXPECT_EQ(rowsText(listed.Lines, contexts[k]), r.rows[k])
                    << r.name << ", context " << contexts[k] << ", block " << bs;
        }
    }
}

// Random texts: the viewer lists exactly the lines the count counts (same number, same lines,
// same first occurrence) and, around them, every line within MaxContext lines with its offsets and
// distance, as the line-string reference cuts them, at every block size. The seed is fixed.
TEST(MatchingLines, ListsExactlyTheCountedLinesAndTheirNeighbours) {
    std::mt19937 rng(777);
    const std::string alphabet = std::string("ab\\\r\n\xA4\xA5xyz   ", 14);
    const std::string needles[] = {"a", "ab", "\\", "\xA4\\", "ba\xA4"};
    TempDir dir;
    for (int round = 0; round < 60; ++round) {
        std::string text(rng() % 500, ' ');
        for (char& ch : text) {
            const unsigned k = rng() % 1000;
            ch = k < 2 ? '\0' : alphabet[k % alphabet.size()];
        }
        SearchTest::WriteFile(dir / "f", text);
        for (const auto& needle : needles)
            for (int page : {CodePage::Latin1, CodePage::Big5}) {
                const auto& lead = CodePage::LeadBytes(page);
                const std::string expected = describe(referenceShown(text, needle, lead));
                const int64_t count = SearchTest::ReferenceCount(text, needle, lead);
                for (size_t bs : kBlockSizes) {
                    const Listed listed = listLines(dir / "f", needle, page, bs);
                    ASSERT_EQ(describe(listed.Lines), expected)
                        << "round " << round << " needle " << needle << " page " << page
                        << " block " << bs;
                    ASSERT_EQ(listed.Matches, count);
                }
            }
    }
}

// Lines are handed over while the file is read, not all at the end; a stop ends the scan early
// without a line cut short by it.
TEST(MatchingLines, HandsLinesOverBlockByBlockAndStops) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += i % 10 == 0 ? "a hit here\n" : "nothing\n";
    TempDir dir;
    SearchTest::WriteFile(dir / "f", text);
    const Listed all = listLines(dir / "f", "hit", CodePage::Latin1, 1024);
    EXPECT_EQ(all.Matches, 200);
    EXPECT_GT(all.Batches, 10u);

    // With an interval longer than the scan: the first lines at once, the rest at the end.
    {
        Os::TFileReader file;
        ASSERT_EQ(file.Open(dir / "f"), Os::TFileReader::TOpenResult::Opened);
        TMatchingLinesScan scan("hit", CodePage::LeadBytes(CodePage::Latin1), 1024,
                                std::chrono::hours(1));
        const std::atomic<bool> never{false};
        std::vector<size_t> batches;
        EXPECT_EQ(
            scan.Run(file, never,
                     [&](std::vector<TShownLine>&& lines) { batches.push_back(lines.size()); }),
            200);
        ASSERT_EQ(batches.size(), 2u);
        EXPECT_EQ(batches[0] + batches[1], all.Lines.size());
    }

    Os::TFileReader file;
    ASSERT_EQ(file.Open(dir / "f"), Os::TFileReader::TOpenResult::Opened);
    TMatchingLinesScan scan("hit", CodePage::LeadBytes(CodePage::Latin1), 1024);
    std::atomic<bool> stop{false};
    std::vector<TShownLine> got;
    const int64_t matches = scan.Run(file, stop, [&](std::vector<TShownLine>&& lines) {
        got.insert(got.end(), lines.begin(), lines.end());
        stop = true;
    });
    EXPECT_TRUE(scan.Stopped());
    EXPECT_GT(matches, 0);
    EXPECT_LT(matches, 200);
    for (const TShownLine& l : got)
        EXPECT_EQ(text.substr(l.Start, l.End - l.Start), l.Distance ? "nothing" : "a hit here");
}

// What a row shows of a line: the bytes, cut at whole characters when the line is long, from a
// little before the first occurrence when that lies beyond the cut, and the marks.
TEST(MatchingLines, ShownTextAndMarks) {
    const std::string longX(2000, 'x');
    const std::string leadRun(2000, '\xA4'); // 1000 double-byte characters
    struct Row {
        const char* name;
        std::string line, needle;
        int page;
        std::string shownFrom; // the shown bytes begin with this
        size_t shownSize;
        std::vector<std::pair<size_t, size_t>> marks;
        bool cutBefore, cutAfter;
    } rows[] = {
        {"every occurrence",
         "xx ab yy ab",
         "ab",
         CodePage::Latin1,
         "xx",
         11,
         {{3, 5}, {9, 11}},
         false,
         false},
        {"not overlapping",
         "aaaa",
         "aa",
         CodePage::Latin1,
         "aa",
         4,
         {{0, 2}, {2, 4}},
         false,
         false},
        {"Big5: not on a trail byte",
         "\xA5\\x\\",
         "\\",
         CodePage::Big5,
         "\xA5",
         4,
         {{3, 4}},
         false,
         false},
        {"Big5: a mark ending in a lead byte takes the whole character",
         "a\xA4\x40z",
         "a\xA4",
         CodePage::Big5,
         "a",
         4,
         {{0, 3}},
         false,
         false},
        {"long: cut after whole characters",
         "hit" + std::string(1020, 'x') + "\xA4\x40yy",
         "hit",
         CodePage::Big5,
         "hit",
         1023,
         {{0, 3}},
         false,
         true},
        {"long UTF-8: no sequence split",
         "hit" + std::string(1020, 'x') + "\xE4\xB8\xADyy",
         "hit",
         CodePage::UTF8,
         "hit",
         1023,
         {{0, 3}},
         false,
         true},
        // Right after the first byte of the lead-in that ends a character.
        {"long: begins a little before the first occurrence",
         longX + "hit" + longX,
         "hit",
         CodePage::Latin1,
         std::string(47, 'x') + "hit",
         1024,
         {{47, 50}},
         true,
         true},
        {"long Big5 run of lead bytes: begins at the occurrence",
         leadRun + "\xA5\x40" + longX,
         "\xA5\x40",
         CodePage::Big5,
         "\xA5\x40",
         1024,
         {{0, 2}},
         true,
         true},
    };
    TempDir dir;
    for (const auto& r : rows) {
        SearchTest::WriteFile(dir / "f", "first line\r\n" + r.line + "\nlast");
        Os::TFileReader file;
        ASSERT_EQ(file.Open(dir / "f"), Os::TFileReader::TOpenResult::Opened);
        TFileWindow window(file);
        const uint64_t start = 12, end = start + r.line.size();
        const auto matched =
            SearchTest::ReferenceMatchedLines(r.line, r.needle, CodePage::LeadBytes(r.page));
        const uint64_t match = start + (matched.empty() ? 0 : matched[0].Match);
        const TShownText shown =
            ShownText(window, {start, end, match, 2, matched.empty() ? 1 : 0}, r.needle, r.page);
        EXPECT_EQ(shown.Bytes.substr(0, r.shownFrom.size()), r.shownFrom) << r.name;
        EXPECT_EQ(shown.Bytes.size(), r.shownSize) << r.name;
        EXPECT_EQ(shown.Marks, r.marks) << r.name;
        EXPECT_EQ(shown.CutBefore, r.cutBefore) << r.name;
        EXPECT_EQ(shown.CutAfter, r.cutAfter) << r.name;
    }
}
