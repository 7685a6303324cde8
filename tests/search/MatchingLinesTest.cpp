#include "search/MatchingLines.h"

#include "SearchTestUtil.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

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
    TMatchingLinesScan scan({.Needle = std::string(needle), .Page = page, .BlockSize = blockSize});
    const std::atomic<bool> never{false};
    Listed out;
    out.Matches = scan.Run(file, never, [&](std::vector<TShownLine>&& lines, int64_t) {
        ++out.Batches;
        out.Lines.insert(out.Lines.end(), lines.begin(), lines.end());
    });
    return out;
}

// The rows for a context setting: "n*" a matching line, "n" a context line, "~" a gap. The lines
// go in two at a time, as batches come from a scan; each batch says how many rows it added.
std::string rowsText(const std::vector<TShownLine>& lines, int context) {
    TShownLines rows;
    rows.SetContext(context);
    for (size_t i = 0; i < lines.size(); i += 2) {
        std::vector<TShownLine> batch(lines.begin() + i,
                                      lines.begin() + std::min(i + 2, lines.size()));
        const size_t before = rows.RowCount();
        const size_t added = rows.Append(batch);
        EXPECT_EQ(added, rows.RowCount() - before);
    }
    TShownLines whole;
    whole.Append(std::vector<TShownLine>(lines));
    whole.SetContext(context);
    EXPECT_EQ(whole.RowCount(), rows.RowCount());
    std::string s;
    for (size_t i = 0; i < rows.RowCount(); ++i) {
        const std::optional<TShownLine> l = rows.Row(i);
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

// `lines` lines, every `every`th one (the first among them) holding "hit".
std::string hitsEvery(int lines, int every) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += i % every == 0 ? "a hit here\n" : "nothing\n";
    return text;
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
    const std::string text = hitsEvery(2000, 10);
    TempDir dir;
    SearchTest::WriteFile(dir / "f", text);
    const Listed all = listLines(dir / "f", "hit", CodePage::Latin1, 1024);
    EXPECT_EQ(all.Matches, 200);
    EXPECT_GT(all.Batches, 10u);

    // With an interval longer than the scan: the first lines at once, the rest at the end.
    {
        Os::TFileReader file;
        ASSERT_EQ(file.Open(dir / "f"), Os::TFileReader::TOpenResult::Opened);
        TMatchingLinesScan scan({.Needle = "hit",
                                 .Page = CodePage::Latin1,
                                 .BlockSize = 1024,
                                 .Interval = std::chrono::hours(1)});
        const std::atomic<bool> never{false};
        std::vector<size_t> batches;
        EXPECT_EQ(scan.Run(file, never,
                           [&](std::vector<TShownLine>&& lines, int64_t) {
                               batches.push_back(lines.size());
                           }),
                  200);
        ASSERT_EQ(batches.size(), 2u);
        EXPECT_EQ(batches[0] + batches[1], all.Lines.size());
    }

    Os::TFileReader file;
    ASSERT_EQ(file.Open(dir / "f"), Os::TFileReader::TOpenResult::Opened);
    TMatchingLinesScan scan({.Needle = "hit", .Page = CodePage::Latin1, .BlockSize = 1024});
    std::atomic<bool> stop{false};
    std::vector<TShownLine> got;
    const int64_t matches = scan.Run(file, stop, [&](std::vector<TShownLine>&& lines, int64_t) {
        got.insert(got.end(), lines.begin(), lines.end());
        stop = true;
    });
    EXPECT_TRUE(scan.Stopped());
    EXPECT_GT(matches, 0);
    EXPECT_LT(matches, 200);
    for (const TShownLine& l : got)
        EXPECT_EQ(text.substr(l.Start, l.End - l.Start), l.Distance ? "nothing" : "a hit here");
}

// The rows of a long listing, where lines span many of the store's blocks, for every context:
// each row's line and each gap as the plain rule gives them (a line within the context, a gap
// where two shown lines are no neighbours), whole and batch by batch.
TEST(MatchingLines, RowsOfManyBlocksForEveryContext) {
    std::mt19937 rng(4242);
    std::string text;
    for (int n = 0; n < 3000; ++n) {
        const unsigned k = rng() % 100;
        text += (k < 6   ? "a hit"
                 : k < 8 ? ""
                         : "no match here, a longer line " + std::string(rng() % 300, 'x')) +
                std::string(k % 3 == 0 ? "\r\n" : "\n");
    }
    TempDir dir;
    SearchTest::WriteFile(dir / "f", text);
    const Listed listed = listLines(dir / "f", "hit", CodePage::Latin1, 4096);
    ASSERT_GT(listed.Lines.size(), 10 * TShownLines::BlockLines);
    TShownLines rows;
    for (size_t i = 0; i < listed.Lines.size(); i += 37)
        rows.Append(
            std::vector<TShownLine>(listed.Lines.begin() + i,
                                    listed.Lines.begin() + std::min(i + 37, listed.Lines.size())));
    EXPECT_EQ(rows.LineCount(), listed.Lines.size());
    EXPECT_EQ(rows.MatchCount(), listed.Matches);
    for (int context = 0; context <= TMatchingLinesScan::MaxContext; ++context) {
        rows.SetContext(context);
        std::vector<size_t> expected; // line indexes, Gap for a gap row
        const TShownLine* last = nullptr;
        for (size_t i = 0; i < listed.Lines.size(); ++i) {
            const TShownLine& line = listed.Lines[i];
            if (line.Distance > context) continue;
            if (context > 0 && last && last->Number + 1 < line.Number)
                expected.push_back(TShownLines::Gap);
            expected.push_back(i);
            last = &line;
        }
        ASSERT_EQ(rows.RowCount(), expected.size()) << "context " << context;
        // Backwards, so that every look-up leaves the block it decoded.
        for (size_t r = expected.size(); r-- > 0;) {
            ASSERT_EQ(rows.LineIndex(r), expected[r]) << "context " << context << " row " << r;
            const std::optional<TShownLine> got = rows.Row(r);
            ASSERT_EQ(got.has_value(), expected[r] != TShownLines::Gap);
            if (got) {
                ASSERT_EQ(*got, listed.Lines[expected[r]]);
            }
        }
        // Each line's row, found by its number; none for a line this context does not show.
        for (size_t i = 0, r = 0; i < listed.Lines.size(); ++i) {
            const TShownLine& line = listed.Lines[i];
            if (line.Distance > context) {
                ASSERT_FALSE(rows.RowOfLine(line.Number)) << "line " << line.Number;
                continue;
            }
            while (expected[r] != i)
                ++r;
            ASSERT_EQ(rows.RowOfLine(line.Number), r) << "line " << line.Number;
        }
    }
}

// Rows take a few bytes a line, not a line's worth of fields: a million short matching lines.
TEST(MatchingLines, RowsKeepAFewBytesALine) {
    TShownLines rows;
    std::vector<TShownLine> batch;
    uint64_t at = 0;
    for (int64_t n = 1; n <= 1000000; ++n, at += 4) {
        batch.push_back({at, at + 3, at, n, 0});
        if (batch.size() == 4096) {
            rows.Append(batch);
            batch.clear();
        }
    }
    rows.Append(batch);
    ASSERT_EQ(rows.RowCount(), 1000000u);
    EXPECT_LT(rows.MemoryBytes(), 12u * 1000000);
    EXPECT_EQ(*rows.Row(999999), (TShownLine{3999996, 3999999, 3999996, 1000000, 0}));
}

// A batch that fails part way (here a line that does not follow the one before it; an allocation
// that fails takes the same path) adds nothing: the rows stay as they were and go on growing from
// there as if the batch had never come.
TEST(MatchingLines, AFailedBatchAddsNothing) {
    std::vector<TShownLine> lines;
    for (int64_t n = 1; n <= 200; ++n) {
        const uint64_t at = static_cast<uint64_t>(n - 1) * 4;
        lines.push_back({at, at + 3, at, n, n % 7 == 0 ? 0 : 1 + static_cast<int>(n % 3)});
    }
    const std::vector<TShownLine> head(lines.begin(), lines.begin() + 100);
    const std::vector<TShownLine> tail(lines.begin() + 100, lines.end());
    TShownLine behind = lines[50];
    struct Bad {
        const char* name;
        TShownLine line;
    } bads[] = {
        {"a line before the last", behind},
        {"a distance beyond the context", {800, 803, 800, 201, TMatchingLinesScan::MaxContext + 1}},
        {"a context line with an occurrence", {800, 803, 801, 201, 1}},
        {"an occurrence past the line's end", {800, 803, 804, 201, 0}},
    };
    TShownLines whole;
    whole.Append(lines);
    for (const auto& bad : bads) {
        TShownLines rows;
        rows.SetContext(2);
        rows.Append(head);
        const size_t count = rows.RowCount();
        const TShownLine lastRow = *rows.Row(count - 1);
        std::vector<TShownLine> failing(tail.begin(), tail.begin() + 70); // across a block's end
        failing.push_back(bad.line);
        EXPECT_THROW(rows.Append(failing), ERangeError) << bad.name;
        EXPECT_EQ(rows.RowCount(), count) << bad.name;
        EXPECT_EQ(rows.LineCount(), head.size()) << bad.name;
        EXPECT_EQ(*rows.Row(count - 1), lastRow) << bad.name;
        rows.Append(tail);
        for (int context = 0; context <= TMatchingLinesScan::MaxContext; ++context) {
            rows.SetContext(context);
            whole.SetContext(context);
            ASSERT_EQ(rows.RowCount(), whole.RowCount()) << bad.name;
            for (size_t r = 0; r < rows.RowCount(); ++r)
                ASSERT_EQ(rows.Row(r), whole.Row(r)) << bad.name << " row " << r;
        }
        EXPECT_EQ(rows.MatchCount(), whole.MatchCount());
    }
}

// Past MaxListed matching lines the scan lists nothing more but counts on: the first ones with
// their neighbours, the count whole, and every batch carries the count so far.
TEST(MatchingLines, ListsAtMostMaxListedMatchesAndCountsTheRest) {
    std::string text;
    for (int n = 1; n <= 40; ++n)
        text += n % 4 == 0 ? "hit\n" : "line\n"; // the text on lines 4, 8, ..., 40
    TempDir dir;
    SearchTest::WriteFile(dir / "f", text);
    for (size_t bs : kBlockSizes) {
        Os::TFileReader file;
        ASSERT_EQ(file.Open(dir / "f"), Os::TFileReader::TOpenResult::Opened);
        TMatchingLinesScan scan(
            {.Needle = "hit", .Page = CodePage::Latin1, .BlockSize = bs, .MaxListed = 3});
        const std::atomic<bool> never{false};
        std::vector<TShownLine> got;
        int64_t lastCount = -1;
        const int64_t matches =
            scan.Run(file, never, [&](std::vector<TShownLine>&& lines, int64_t count) {
                EXPECT_GE(count, lastCount);
                lastCount = count;
                got.insert(got.end(), lines.begin(), lines.end());
            });
        EXPECT_EQ(matches, 10);
        EXPECT_EQ(lastCount, 10);
        // Lines 1..15: the three listed matches and their neighbours, up to the fourth match.
        TShownLines rows;
        rows.Append(got);
        rows.SetContext(TMatchingLinesScan::MaxContext);
        EXPECT_EQ(rows.MatchCount(), 3);
        ASSERT_EQ(rows.RowCount(), 15u) << "block " << bs;
        EXPECT_EQ(rows.Row(14)->Number, 15);
        EXPECT_EQ(rows.Row(14)->Distance, 1); // the fourth match, not listed, is its neighbour
    }
}

// The scan on a thread of its own, as the viewer runs it, handing batches to a receiver on
// another thread through a queue; the receiver stops it part way. Run under ThreadSanitizer with
// the engine's tests: the scan shares nothing with the thread that made it but the stop flag and
// what it hands over.
TEST(MatchingLines, ScansOnItsOwnThreadForAReceiverOnAnother) {
    const std::string text = hitsEvery(20000, 3);
    TempDir dir;
    SearchTest::WriteFile(dir / "f", text);
    const Listed serial = listLines(dir / "f", "hit", CodePage::Latin1, 256);
    for (const bool stopEarly : {false, true}) {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<std::pair<std::vector<TShownLine>, int64_t>> queue;
        bool done = false;
        int64_t handed = 0, handled = 0; // batches emitted, and judged by the receiver
        std::atomic<bool> stop{false};
        int64_t found = 0;
        std::thread worker([&] {
            TMatchingLinesScan scan({.Needle = "hit", .Page = CodePage::Latin1, .BlockSize = 256});
            found = scan.Run(dir / "f", stop, [&](std::vector<TShownLine>&& lines, int64_t n) {
                std::unique_lock<std::mutex> hold(lock);
                queue.emplace_back(std::move(lines), n);
                ++handed;
                ready.notify_all();
                // Stopping early, each batch waits for the receiver's word on it, so the stop is
                // seen before the next read however the threads are scheduled.
                if (stopEarly) ready.wait(hold, [&] { return handled == handed; });
            });
            const std::lock_guard<std::mutex> hold(lock);
            done = true;
            ready.notify_all();
        });
        TShownLines rows;
        int64_t count = 0;
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            ready.wait(hold, [&] { return done || !queue.empty(); });
            if (queue.empty()) break;
            auto [lines, n] = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            rows.Append(lines);
            count = n;
            if (stopEarly && count > 100) stop = true;
            hold.lock();
            ++handled;
            ready.notify_all();
        }
        worker.join();
        EXPECT_EQ(count, found);
        EXPECT_EQ(rows.MatchCount(), found);
        if (stopEarly)
            EXPECT_LT(found, serial.Matches);
        else
            EXPECT_EQ(found, serial.Matches);
        ASSERT_LE(rows.LineCount(), serial.Lines.size());
        for (size_t i = 0; i < rows.LineCount(); ++i)
            ASSERT_EQ(rows.Line(i), serial.Lines[i]) << "line " << i;
    }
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
