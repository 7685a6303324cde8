/*
 * Lists the lines of a text that hold a match, with their neighbours, and reads their bytes again
 * when they are to be shown. TMatchingLinesScan drives the line scanner, finds neighbours through
 * a TFileWindow and emits batches of offsets and line numbers. TShownLines packs such lines in
 * ascending order and turns row numbers back into lines for the context set. TShownTextReader uses
 * ShownText to cut a line to a displayable length and mark the matches. With automatic encoding,
 * TViewedText sits between file and readers, so offsets then count in the viewed text, and
 * SetEncoding must come before Text.
 */
#include "search/MatchingLines.h"

#include <algorithm>
#include <climits>
#include <cstring>

// ---- TFileWindow
// ---------------------------------------------------------------------------------

bool TFileWindow::Load(uint64_t offset) {
    // The first comparison keeps the subtraction from wrapping around.
    if (offset >= FFrom && offset - FFrom < FLen) return true;
    // Windows start at multiples of their size: a walk back or ahead loads each one once.
    if (FBytes.empty()) FBytes.resize(WindowSize);
    FFrom = offset - offset % WindowSize;
    FLen = FReadAt(FFrom, FBytes.data(), WindowSize);
    // The read may come up short at the end of the text; an offset past the bytes obtained gives
    // false, which the walks below take as the end.
    return offset - FFrom < FLen;
}

int TFileWindow::At(uint64_t offset) {
    if (!Load(offset)) return -1;
    // The cast keeps a byte 0xFF at 255, apart from the -1 that means there is no byte.
    return static_cast<unsigned char>(FBytes[offset - FFrom]);
}

// Gives the offset of the first CR, LF or NUL at or after `from`, or the end of the readable text
// if there is none.
uint64_t TFileWindow::FindLineEnd(uint64_t from) {
    uint64_t at = from;
    while (Load(at)) {
        const char* b = FBytes.data();
        for (size_t i = at - FFrom; i < FLen; ++i)
            if (b[i] == '\r' || b[i] == '\n' || b[i] == 0) return FFrom + i;
        // The next Load moves the window, so FFrom and FLen have to be read before it.
        at = FFrom + FLen;
    }
    return at;
}

// Looks only at bytes below `before`: in "ab\ncd", 5 gives 3, and so does 3 itself. Without a line
// end the walk reaches 0.
uint64_t TFileWindow::FindLineStart(uint64_t before) {
    uint64_t at = before;
    // Loading at - 1 rather than at brings in the window that holds the byte to be tested, even
    // when `at` is a window's first offset.
    while (at > 0 && Load(at - 1)) {
        const char* b = FBytes.data();
        for (size_t i = at - FFrom; i > 0; --i)
            if (b[i - 1] == '\r' || b[i - 1] == '\n') return FFrom + i;
        at = FFrom;
    }
    return at;
}

std::string TFileWindow::Read(uint64_t from, uint64_t to) {
    std::string out;
    // Joins the pieces of a range that spans windows. The result is shorter than to - from when
    // the text ends first.
    for (uint64_t at = from; at < to && Load(at); at = FFrom + FLen) {
        const size_t i = at - FFrom;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(FLen - i, to - at));
        out.append(FBytes.data() + i, n);
    }
    return out;
}

// ---- TMatchingLinesScan
// --------------------------------------------------------------------------

TMatchingLinesScan::TMatchingLinesScan(TMatchingLinesSettings settings)
    : FSettings(std::move(settings)),
      FScanner(FSettings.Needle, CodePage::LeadBytes(FSettings.Page), FSettings.Rule) {}

// ---- TViewedText

TViewedText::TViewedText(const Os::TFileReader& file, const TMatchingLinesSettings& settings,
                         std::optional<TTextEncoding> known, const std::atomic<bool>* stop)
    : FFile(file), FPage(settings.Page), FNeedle(settings.Needle), FRule(settings.Rule) {
    // Without automatic detection the page, needle and rule from the settings stay as they are.
    if (!settings.Auto) return;
    const TEncodingSearch& search = *settings.Auto;
    uint64_t at = 0;
    auto read = [&](char* dst, size_t max) -> size_t {
        // A stop looks like the end of the file here, so both the detection and the loading of a
        // UTF-16 text finish early.
        if (stop && stop->load(std::memory_order_relaxed)) return 0;
        const size_t n = file.ReadAt(at, dst, max);
        at += n;
        return n;
    };
    TDetectingReader<decltype(read)> detecting(read);
    std::vector<char> block(TFileWindow::WindowSize);
    size_t n = detecting(block.data(), block.size());
    // Page is only a placeholder while nothing is decided; the value is used just for the UTF-16
    // test.
    const TTextEncoding first = detecting.Decided() ? detecting.Encoding() : TTextEncoding::Page;
    if (first == TTextEncoding::Utf16LE || first == TTextEncoding::Utf16BE) {
        // A UTF-16 text is kept in memory as the detecting reader hands it out and is treated as
        // UTF-8 below. Its offsets are positions in FText, not in the file.
        FEncoding = first;
        FInMemory = true;
        for (; n > 0; n = detecting(block.data(), block.size()))
            FText.append(block.data(), n);
    } else if (detecting.Utf8MarkLength()) {
        FEncoding = TTextEncoding::Utf8;
        // ReadAt adds this length, so offset 0 is the first byte after the mark.
        FSkip = detecting.Utf8MarkLength();
    } else if (known) {
        // A known encoding ranks below what the file's start has shown, but spares the further
        // decision in the last branch.
        FEncoding = *known;
    } else {
        detecting.Decide(block, block.size());
        FEncoding = detecting.Encoding();
    }
    // Page, needle and rule switch together, because the needle is compared byte for byte and must
    // be in the text's own encoding.
    const bool page = FEncoding == TTextEncoding::Page;
    FPage = page ? search.Page : CodePage::UTF8;
    FNeedle = page ? search.PageNeedle : search.Utf8Needle;
    FRule = page ? search.PageRule : search.Utf8Rule;
}

size_t TViewedText::ReadAt(uint64_t offset, char* dst, size_t max) const {
    if (!FInMemory) return FFile.ReadAt(offset + FSkip, dst, max);
    // Past the end nothing is read; this also keeps the subtraction below from wrapping around.
    if (offset >= FText.size()) return 0;
    const size_t n = std::min<size_t>(max, FText.size() - offset);
    std::memcpy(dst, FText.data() + offset, n);
    return n;
}

// ---- TMatchingLinesScan

int64_t TMatchingLinesScan::Run(Os::TFileReader& file, const std::atomic<bool>& stop,
                                const TEmit& emit) {
    if (!FSettings.Auto) {
        TFileWindow window(file);
        auto read = [&file](char* dst, size_t max) { return file.Read(dst, max); };
        auto readAt = [&file](uint64_t at, char* dst, size_t max) {
            return file.ReadAt(at, dst, max);
        };
        Scan(FScanner, read, readAt, window, emit, stop);
        return FMatches;
    }
    const TViewedText text(file, FSettings, std::nullopt, &stop);
    // The encoding is reported before the scan starts, so the receiver knows it before the first
    // batch.
    if (OnEncoding) OnEncoding(text.Encoding());
    // FScanner was built from the settings' own needle and page, so the detected text needs a
    // scanner of its own.
    TLineScanner scanner(text.Needle(), CodePage::LeadBytes(text.Page()), text.Rule());
    TFileWindow window(
        [&text](uint64_t at, char* dst, size_t max) { return text.ReadAt(at, dst, max); });
    // TViewedText reads by offset only; this keeps the position for the scanner's sequential
    // reads.
    uint64_t at = 0;
    auto read = [&](char* dst, size_t max) {
        const size_t n = text.ReadAt(at, dst, max);
        at += n;
        return n;
    };
    auto readAt = [&text](uint64_t from, char* dst, size_t max) {
        return text.ReadAt(from, dst, max);
    };
    Scan(scanner, read, readAt, window, emit, stop);
    return FMatches;
}

template <class ReadFn, class ReadAtFn>
void TMatchingLinesScan::Scan(TLineScanner& scanner, ReadFn& readText, ReadAtFn& readTextAt,
                              TFileWindow& window, const TEmit& emit,
                              const std::atomic<bool>& stop) {
    // The window is borrowed from Run for this scan. The fields below are reset so that one object
    // can run several times.
    FWindow = &window;
    FBatch.clear();
    FLast = {};
    FLastListed = 0;
    FMatches = 0;
    FStopped = false;
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds interval = FSettings.Interval;
    Clock::time_point lastFlush{};
    int64_t handedOver = 0; // the count the last batch carried
    bool flushed = false;
    auto flush = [&](bool always) {
        // Past MaxListed the batch stays empty while the count grows, so a changed count alone is
        // enough to emit.
        if (FBatch.empty() && FMatches == handedOver) return;
        // With an interval of zero the clock is not read: both times are zero, the difference is
        // not below the interval, and each flush goes through.
        const Clock::time_point now = interval.count() ? Clock::now() : Clock::time_point{};
        if (!always && flushed && now - lastFlush < interval) return;
        emit(std::move(FBatch), FMatches);
        // A moved-from vector has no specified content, so it is emptied before it is filled
        // again.
        FBatch.clear();
        handedOver = FMatches;
        lastFlush = now;
        flushed = true;
    };
    // Before each block, the lines the last ones gave are handed over.
    auto read = [&](char* dst, size_t max) -> size_t {
        // Flushing before the stop test hands over finished lines even when the scan is about to
        // end, if the interval allows it.
        flush(false);
        if (stop.load(std::memory_order_relaxed)) {
            FStopped = true;
            return 0;
        }
        return readText(dst, max);
    };
    TScanBuffer buffer(true); // no one to hand a long line to: it waits for budget
    scanner.RunLines(read, readTextAt, buffer, FSettings.BlockSize,
                     [this](const TMatchedLine& m) { Matched(m); });
    // INT64_MAX stands for no further match. After a stop the last match gets no following lines.
    if (!FStopped) ListAfter(INT64_MAX);
    // This last flush ignores the interval, so the remaining lines and the final count are handed
    // over.
    flush(true);
    FWindow = nullptr;
}

int64_t TMatchingLinesScan::Run(const AnsiString& path, const std::atomic<bool>& stop,
                                const TEmit& emit) {
    Os::TFileReader file;
    if (file.Open(path) != Os::TFileReader::TOpenResult::Opened) throw FileOpenError(path);
    // The scanner's limits named as the search names them; running out of memory stays the
    // viewer's own "Out of memory".
    try {
        return Run(file, stop, emit);
    } catch (const ELineTooLongError&) {
        // The same type is thrown again with the path in its message, so handlers for that type
        // still apply.
        throw ELineTooLongError(FormatMessage(LineTooLongFor, {path}));
    } catch (const ERegexTooComplexError&) {
        throw ERegexTooComplexError(FormatMessage(RegexTooComplexFor, {path}));
    }
}

void TMatchingLinesScan::Matched(const TMatchedLine& m) {
    // A stop looks like the end of the text to the scanner: a line still open then is cut short.
    if (FStopped) return;
    // The count before the increment is compared: with MaxListed at 3 the first three matches see
    // 0, 1 and 2 and are listed, the fourth sees 3.
    if (FMatches++ >= FSettings.MaxListed) {
        // Past the listed ones: the last listed line's neighbours before this one, then only
        // the count.
        ListAfter(m.Number);
        // An empty FLast makes ListAfter return at once for the matches that follow.
        FLast = {};
        return;
    }
    // This must run before the lines ahead of this match are gathered: it moves FLastListed
    // forward, which prevents listing a line twice. With MaxContext at 3 and matches on 10 and 15,
    // it lists 11 to 13, leaving only 14 for the loop below.
    ListAfter(m.Number);
    // The lines before this one that no earlier match listed, read back from its start.
    const int64_t first = std::max(FLastListed + 1, m.Number - MaxContext);
    const size_t at = FBatch.size();
    uint64_t start = m.Start;
    for (int64_t n = m.Number - 1; n >= first && start > 0; --n) {
        // `start` is above 0, so start - 1 is the last byte of the previous line end. In
        // "ab\r\ncd", start 4 gives 3, and the CR before the LF moves the end to 2.
        uint64_t end = start - 1;
        if (end > 0 && FWindow->At(end) == '\n' && FWindow->At(end - 1) == '\r') --end;
        start = FWindow->FindLineStart(end);
        FBatch.push_back({start, end, start, n, static_cast<int>(m.Number - n)});
    }
    // The loop walked backwards; only its own part is turned round, since TShownLines accepts
    // ascending lines only.
    std::reverse(FBatch.begin() + static_cast<std::ptrdiff_t>(at), FBatch.end());
    FBatch.push_back({m.Start, m.End, m.Match, m.Number, 0});
    FLastListed = m.Number;
    FLast = m;
}

void TMatchingLinesScan::ListAfter(int64_t next) {
    // Number 0 means that no listed match is waiting for its following lines.
    if (FLast.Number == 0) return;
    uint64_t end = FLast.End;
    // Stops short of `next`, which Matched adds itself, with distance 0.
    for (int k = 1; k <= MaxContext && FLast.Number + k < next; ++k) {
        // The line end at `end` (a NUL or the file's end: the text ends there) and the line after.
        const int c = FWindow->At(end);
        if (c != '\r' && c != '\n') break;
        const uint64_t start = (c == '\r' && FWindow->At(end + 1) == '\n') ? end + 2 : end + 1;
        const int first = FWindow->At(start);
        if (first == -1 || first == 0) break; // a final line end adds no line
        end = FWindow->FindLineEnd(start);
        const int64_t n = FLast.Number + k;
        const int64_t toNext = next == INT64_MAX ? k : std::min<int64_t>(k, next - n);
        FBatch.push_back({start, end, start, n, static_cast<int>(toNext)});
        FLastListed = n;
    }
}

// ---- TShownLines
// ---------------------------------------------------------------------------------

namespace {

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC
// 02.
uint8_t* putNumber(uint8_t* out, uint64_t v) {
    while (v >= 0x80) {
        *out++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<uint8_t>(v);
    return out;
}

// Moves the caller's pointer past the number, so calls must follow the order of writing. No length
// is checked; the final byte's clear top bit ends the loop.
uint64_t getNumber(const uint8_t*& p) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        v |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
    }
}

constexpr int MaxContext = TMatchingLinesScan::MaxContext;

// Whether a shown line gets a gap row before it, for context `c`: context is shown, some row
// came before, and the line before it is not its neighbour on a row of its own.
bool gapBefore(int c, uint64_t rowsBefore, int64_t number, int64_t prevNumber, int prevDistance) {
    return c > 0 && rowsBefore > 0 && !(prevNumber + 1 == number && prevDistance <= c);
}

} // namespace

void TShownLines::Add(const TShownLine& line) {
    // The differences below are stored unsigned, so a line that went backwards would wrap into a
    // huge number. The test comes before anything is changed.
    const bool follows = line.Start >= FLast.End && line.End >= line.Start &&
                         line.Number > FLast.Number && line.Distance >= 0 &&
                         line.Distance <= MaxContext &&
                         (line.Distance == 0 ? line.Match >= line.Start && line.Match <= line.End
                                             : line.Match == line.Start);
    if (!follows) throw ERangeError(AnsiString(Messages::RangeError));
    if (FLineCount % BlockLines == 0) {
        // Room for a whole block at its largest is required up front, so a block never crosses
        // chunks and Decode can read it with one pointer.
        if (FChunks.empty() || ChunkBytes - FUsed < BlockLines * MaxLineBytes) {
            auto chunk = std::make_unique_for_overwrite<uint8_t[]>(ChunkBytes);
            FChunks.push_back(std::move(chunk));
            FUsed = 0;
        }
        // The position counts through all chunks as if they lay end to end. The state before the
        // block lets it be decoded and its rows numbered without the earlier blocks.
        FBlocks.push_back({(FChunks.size() - 1) * ChunkBytes + FUsed, FLast, FRows});
    }
    uint8_t* const at = FChunks.back().get() + FUsed;
    uint8_t* out = putNumber(at, line.Start - FLast.End);
    out = putNumber(out, line.End - line.Start);
    out = putNumber(out, static_cast<uint64_t>(line.Number - FLast.Number - 1) << 3 |
                             static_cast<uint64_t>(line.Distance));
    // A neighbour's Match equals its Start and is not written; Decode fills it in.
    if (line.Distance == 0) out = putNumber(out, line.Match - line.Start);
    FUsed += static_cast<size_t>(out - at);
    // Rows are counted for each context that shows this line, so changing the context needs no
    // recount. FLast must still be the previous line here, as the gap test reads it.
    for (int c = line.Distance; c <= MaxContext; ++c)
        FRows[c] += 1 + gapBefore(c, FRows[c], line.Number, FLast.Number, FLast.Distance);
    FMatches += line.Distance == 0;
    FLast = {line.End, line.Number, line.Distance};
    ++FLineCount;
}

size_t TShownLines::Append(const std::vector<TShownLine>& lines) {
    // All or nothing: the counters are saved so that a failure partway through the batch restores
    // the state from before it.
    const size_t chunks = FChunks.size(), used = FUsed, blocks = FBlocks.size();
    const size_t count = FLineCount;
    const TState last = FLast;
    const auto rows = FRows;
    const int64_t matches = FMatches;
    try {
        for (const TShownLine& line : lines)
            Add(line);
    } catch (...) {
        // Shrinking allocates nothing.
        FChunks.resize(chunks);
        FUsed = used;
        FBlocks.resize(blocks);
        FLineCount = count;
        FLast = last;
        FRows = rows;
        FMatches = matches;
        // A decoded block whose index lies beyond the restored count no longer exists; the value
        // -1 means that none is decoded.
        if (FDecodedBlock >= blocks) FDecodedBlock = static_cast<size_t>(-1);
        throw;
    }
    // The last block may have grown: decode it again when asked.
    if (!FBlocks.empty() && FDecodedBlock + 1 >= blocks) FDecodedBlock = static_cast<size_t>(-1);
    // The growth in rows at the current context, gap rows included.
    return FRows[FContext] - rows[FContext];
}

void TShownLines::SetContext(int lines) {
    // The clamped value is used as an index into the row counts. Decoded lines do not depend on
    // it, so they stay valid.
    FContext = std::clamp(lines, 0, MaxContext);
}

const std::vector<TShownLine>& TShownLines::Decode(size_t block) const {
    // One block is kept decoded. The returned reference shows other lines once a different block
    // is decoded.
    if (block == FDecodedBlock) return FDecoded;
    // Marked as none while it is rebuilt, so that an exception cannot leave a half-filled block
    // looking valid.
    FDecodedBlock = static_cast<size_t>(-1);
    FDecoded.clear();
    const size_t first = block * BlockLines;
    // The last block may hold fewer than BlockLines lines.
    const size_t n = std::min(BlockLines, FLineCount - first);
    const size_t at = FBlocks[block].At;
    const uint8_t* p = FChunks[at / ChunkBytes].get() + at % ChunkBytes;
    TState prev = FBlocks[block].Before;
    for (size_t i = 0; i < n; ++i) {
        TShownLine line;
        line.Start = prev.End + getNumber(p);
        line.End = line.Start + getNumber(p);
        const uint64_t numberAndDistance = getNumber(p);
        line.Number = prev.Number + 1 + static_cast<int64_t>(numberAndDistance >> 3);
        line.Distance = static_cast<int>(numberAndDistance & 7);
        // The fourth number exists for matches only; reading it for a neighbour would consume the
        // next line's first number.
        line.Match = line.Start + (line.Distance == 0 ? getNumber(p) : 0);
        FDecoded.push_back(line);
        prev = {line.End, line.Number, line.Distance};
    }
    FDecodedBlock = block;
    return FDecoded;
}

size_t TShownLines::BlockOfRow(size_t row) const {
    // Picks the last block that starts at or before the row. A block with no visible line shares
    // its first row with the next: for starts 0, 40, 40, 75, row 40 belongs to the third block.
    // The list must not be empty.
    auto after =
        std::upper_bound(FBlocks.begin(), FBlocks.end(), static_cast<uint64_t>(row),
                         [this](uint64_t r, const TBlock& b) { return r < b.FirstRow[FContext]; });
    return static_cast<size_t>(after - FBlocks.begin()) - 1;
}

// Calls `at` with each visible row and its line index, or Gap for a gap row, until it returns
// true.
template <class F> void TShownLines::WalkRows(size_t block, F at) const {
    const std::vector<TShownLine>& lines = Decode(block);
    uint64_t row = FBlocks[block].FirstRow[FContext];
    TState prev = FBlocks[block].Before;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TShownLine& line = lines[i];
        // The previous stored line is tracked even when hidden, because gapBefore needs its number
        // and distance.
        const TState was = prev;
        prev = {line.End, line.Number, line.Distance};
        if (line.Distance > FContext) continue;
        // The row number advances for a gap only if there is one, matching the count made in Add.
        if (gapBefore(FContext, row, line.Number, was.Number, was.Distance) && at(row++, Gap))
            return;
        if (at(row++, block * BlockLines + i)) return;
    }
}

size_t TShownLines::LineIndex(size_t row) const {
    // A row past the end gives the same answer as a gap row, so Row returns nothing for both.
    if (row >= RowCount()) return Gap;
    size_t found = Gap;
    WalkRows(BlockOfRow(row), [&](uint64_t r, size_t line) {
        if (r != row) return false;
        found = line;
        return true;
    });
    return found;
}

std::optional<TShownLine> TShownLines::Row(size_t row) const {
    const size_t index = LineIndex(row);
    if (index == Gap) return std::nullopt;
    return Line(index);
}

std::optional<size_t> TShownLines::RowOfLine(int64_t number) const {
    // Finds the last block whose preceding line number is below `number`; only that block can hold
    // the line.
    const auto after = std::partition_point(
        FBlocks.begin(), FBlocks.end(), [&](const TBlock& b) { return b.Before.Number < number; });
    if (after == FBlocks.begin()) return std::nullopt;
    const size_t block = static_cast<size_t>(after - FBlocks.begin()) - 1;
    std::optional<size_t> found;
    WalkRows(block, [&](uint64_t row, size_t line) {
        // WalkRows has just decoded this block, so FDecoded holds its lines. A line not stored, or
        // hidden at this context, gives no row.
        if (line == Gap || FDecoded[line % BlockLines].Number != number) return false;
        found = static_cast<size_t>(row);
        return true;
    });
    return found;
}

TShownLine TShownLines::Line(size_t index) const {
    // The index is not checked and must be below the number of stored lines.
    return Decode(index / BlockLines)[index % BlockLines];
}

size_t TShownLines::MemoryBytes() const {
    // Chunks count in full even when partly filled, and the block list by what it has reserved.
    return FChunks.size() * ChunkBytes + FBlocks.capacity() * sizeof(TBlock);
}

// ---- ShownText
// -----------------------------------------------------------------------------------

namespace {

// How far before the first occurrence a line cut at its start begins.
constexpr size_t LeadIn = 48;

bool isUtf8Continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

TShownText ShownText(TFileWindow& file, const TShownLine& line, std::string_view needle,
                     int codePage, TTextMatcher* matcher) {
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes(codePage);
    const bool utf8 = codePage == CodePage::UTF8;
    // A long needle raises the limit, so that it fits with a lead-in on both sides.
    const size_t cap = std::max(TShownText::MaxShownBytes, needle.size() + 2 * LeadIn);
    TShownText out;
    uint64_t from = line.Start;
    // The start is cut only when the occurrence would not fit whole. The match then lies more than
    // two lead-ins past the line's start, so subtracting LeadIn cannot wrap around.
    if (line.Match > line.Start && line.Match + needle.size() > line.Start + cap) {
        // Begin a little before the first occurrence, at a character start: right after a byte
        // that is no lead byte (it ends a character), or at the occurrence itself.
        const uint64_t q = std::max(line.Start, line.Match - LeadIn);
        const std::string before = file.Read(q, line.Match);
        from = line.Match;
        for (size_t k = 1; k <= before.size(); ++k) {
            const auto c = static_cast<unsigned char>(before[k - 1]);
            const bool next = k < before.size() ? isUtf8Continuation(before[k]) : false;
            // A byte with a lead byte's value may be the first half of a character, so it is
            // passed over. In UTF-8 a byte followed by a continuation byte does not end its
            // character either.
            if (!lead[c] && !(utf8 && next)) {
                from = q + k;
                break;
            }
        }
    }
    const uint64_t to = std::min<uint64_t>(line.End, from + cap);
    // One byte more when cut, to see whether the cut splits a UTF-8 sequence.
    out.Bytes = file.Read(from, to < line.End ? to + 1 : to);
    size_t cut = 0;
    // The extra byte read for the UTF-8 test is not part of what may be shown.
    const size_t limit = std::min<size_t>(out.Bytes.size(), to - from);
    while (cut < limit) {
        const size_t next = CodePage::NextChar(out.Bytes, cut, lead);
        // A double-byte character that would cross the limit is left out whole.
        if (next > limit) break;
        cut = next;
    }
    // If the limit falls between C3 and A9, the byte at the cut is A9, so the cut moves back to C3
    // and the whole character is dropped.
    if (utf8)
        while (cut > 0 && cut < out.Bytes.size() && isUtf8Continuation(out.Bytes[cut]))
            --cut;
    out.Bytes.resize(cut);
    out.CutBefore = from > line.Start;
    // Uses the cut after trimming, so a dropped character also counts as text left out.
    out.CutAfter = from + cut < line.End;
    if (needle.empty()) return out;
    const std::string& b = out.Bytes;
    if (matcher) {
        // Marks are positions in the shown bytes; empty matches have nothing to mark.
        for (const auto& [begin, end] : matcher->FindAll(b))
            if (end > begin) out.Marks.emplace_back(begin, end);
        return out;
    }
    for (size_t i = 0; i < b.size();) {
        if (b.compare(i, needle.size(), needle) != 0) {
            i = CodePage::NextChar(b, i, lead);
            continue;
        }
        // The mark runs on to the end of a character, even if the needle ends inside it.
        size_t end = i;
        while (end < i + needle.size())
            end = CodePage::NextChar(b, end, lead);
        out.Marks.emplace_back(i, std::min(end, b.size()));
        // The search goes on after the mark, so marks do not overlap: "aa" in "aaa" gives one
        // mark, 0 to 2.
        i = end;
    }
    return out;
}

// ---- TShownTextReader --------------------------------------------------------------------------

TShownTextReader::TShownTextReader(const AnsiString& path, std::string_view needle, int codePage,
                                   std::shared_ptr<const TTextRule> rule)
    : FNeedle(needle), FCodePage(codePage) {
    // A matcher is made only for rules that are more than a plain comparison; otherwise ShownText
    // compares the needle's bytes itself.
    if (rule && !rule->Options().PlainMatch()) FMatcher = std::make_unique<TTextMatcher>(rule);
    FOpened = FFile.Open(path) == Os::TFileReader::TOpenResult::Opened;
}

TShownTextReader::TShownTextReader(const AnsiString& path, const TMatchingLinesSettings& settings)
    : TShownTextReader(path, settings.Needle, settings.Page, settings.Rule) {
    // Once FAuto is set, Text returns empty results until SetEncoding has built a window.
    if (settings.Auto) FAuto = settings;
}

void TShownTextReader::SetEncoding(TTextEncoding encoding) {
    if (!FAuto || !FOpened) return;
    try {
        // The given encoding only fills in what the file's start leaves open: UTF-16 found there,
        // or a UTF-8 mark, takes precedence.
        FText = std::make_unique<TViewedText>(FFile, *FAuto, encoding);
    } catch (const EReadError&) {
        return; // no line is shown
    }
    FNeedle = FText->Needle();
    FCodePage = FText->Page();
    // The matcher belongs to the previous rule and must go even if the new one is plain.
    FMatcher.reset();
    if (FText->Rule() && !FText->Rule()->Options().PlainMatch())
        FMatcher = std::make_unique<TTextMatcher>(FText->Rule());
    // The window reads through a raw pointer to FText and caches its bytes, so a new text needs a
    // new window.
    FTextWindow =
        std::make_unique<TFileWindow>([text = FText.get()](uint64_t at, char* dst, size_t max) {
            return text->ReadAt(at, dst, max);
        });
}

TShownText TShownTextReader::Text(const TShownLine& line) {
    if (!FOpened || (FAuto && !FTextWindow)) return {};
    try {
        // The line's offsets must come from a scan of the same text: the viewed one when an
        // encoding was set, otherwise the file itself.
        return ShownText(FTextWindow ? *FTextWindow : FWindow, line, FNeedle, FCodePage,
                         FMatcher.get());
    } catch (const EReadError&) {
        // A line that can no longer be read (the file shrank or failed) shows empty.
        return {};
    }
}
