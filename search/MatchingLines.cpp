#include "search/MatchingLines.h"

#include <algorithm>
#include <climits>

// ---- TFileWindow
// ---------------------------------------------------------------------------------

bool TFileWindow::Load(uint64_t offset) {
    if (offset >= FFrom && offset - FFrom < FLen) return true;
    // Windows start at multiples of their size: a walk back or ahead loads each one once.
    if (FBytes.empty()) FBytes.resize(WindowSize);
    FFrom = offset - offset % WindowSize;
    FLen = FFile.ReadAt(FFrom, FBytes.data(), WindowSize);
    return offset - FFrom < FLen;
}

int TFileWindow::At(uint64_t offset) {
    if (!Load(offset)) return -1;
    return static_cast<unsigned char>(FBytes[offset - FFrom]);
}

uint64_t TFileWindow::FindLineEnd(uint64_t from) {
    uint64_t at = from;
    while (Load(at)) {
        const char* b = FBytes.data();
        for (size_t i = at - FFrom; i < FLen; ++i)
            if (b[i] == '\r' || b[i] == '\n' || b[i] == 0) return FFrom + i;
        at = FFrom + FLen;
    }
    return at;
}

uint64_t TFileWindow::FindLineStart(uint64_t before) {
    uint64_t at = before;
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
    for (uint64_t at = from; at < to && Load(at); at = FFrom + FLen) {
        const size_t i = at - FFrom;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(FLen - i, to - at));
        out.append(FBytes.data() + i, n);
    }
    return out;
}

// ---- TMatchingLinesScan
// --------------------------------------------------------------------------

TMatchingLinesScan::TMatchingLinesScan(std::string_view needle, const CodePage::LeadByteTable& lead,
                                       size_t blockSize, std::chrono::milliseconds interval,
                                       std::shared_ptr<const TTextRule> rule)
    : FScanner(needle, lead, std::move(rule)), FBlockSize(blockSize), FInterval(interval) {}

int64_t TMatchingLinesScan::Run(Os::TFileReader& file, const std::atomic<bool>& stop,
                                const TEmit& emit) {
    TFileWindow window(file);
    FWindow = &window;
    FBatch.clear();
    FLast = {};
    FLastListed = 0;
    FMatches = 0;
    FStopped = false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastFlush{};
    bool flushed = false;
    auto flush = [&](bool always) {
        if (FBatch.empty()) return;
        const Clock::time_point now = FInterval.count() ? Clock::now() : Clock::time_point{};
        if (!always && flushed && now - lastFlush < FInterval) return;
        emit(std::move(FBatch));
        FBatch.clear();
        lastFlush = now;
        flushed = true;
    };
    // Before each block, the lines the last ones gave are handed over.
    auto read = [&](char* dst, size_t max) -> size_t {
        flush(false);
        if (stop.load(std::memory_order_relaxed)) {
            FStopped = true;
            return 0;
        }
        return file.Read(dst, max);
    };
    TScanBuffer buffer;
    FScanner.RunLines(read, buffer, FBlockSize, [this](const TMatchedLine& m) { Matched(m); });
    if (!FStopped) ListAfter(INT64_MAX);
    flush(true);
    FWindow = nullptr;
    return FMatches;
}

int64_t TMatchingLinesScan::Run(const AnsiString& path, const std::atomic<bool>& stop,
                                const TEmit& emit) {
    Os::TFileReader file;
    if (file.Open(path) != Os::TFileReader::TOpenResult::Opened) throw FileOpenError(path);
    return Run(file, stop, emit);
}

void TMatchingLinesScan::Matched(const TMatchedLine& m) {
    // A stop looks like the end of the text to the scanner: a line still open then is cut short.
    if (FStopped) return;
    ListAfter(m.Number);
    // The lines before this one that no earlier match listed, read back from its start.
    const int64_t first = std::max(FLastListed + 1, m.Number - MaxContext);
    const size_t at = FBatch.size();
    uint64_t start = m.Start;
    for (int64_t n = m.Number - 1; n >= first && start > 0; --n) {
        uint64_t end = start - 1;
        if (end > 0 && FWindow->At(end) == '\n' && FWindow->At(end - 1) == '\r') --end;
        start = FWindow->FindLineStart(end);
        FBatch.push_back({start, end, start, n, static_cast<int>(m.Number - n)});
    }
    std::reverse(FBatch.begin() + static_cast<std::ptrdiff_t>(at), FBatch.end());
    FBatch.push_back({m.Start, m.End, m.Match, m.Number, 0});
    FLastListed = m.Number;
    FLast = m;
    ++FMatches;
}

void TMatchingLinesScan::ListAfter(int64_t next) {
    if (FLast.Number == 0) return;
    uint64_t end = FLast.End;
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

const TShownLine* TShownLines::Row(size_t row) const {
    return FRows[row] == Gap ? nullptr : &FLines[FRows[row]];
}

void TShownLines::AddRow(size_t line) {
    if (FLines[line].Distance > FContext) return;
    if (FContext > 0 && !FRows.empty() && FLines[FRows.back()].Number + 1 < FLines[line].Number)
        FRows.push_back(Gap);
    FRows.push_back(line);
}

size_t TShownLines::Append(std::vector<TShownLine>&& lines) {
    const size_t rows = FRows.size();
    const size_t from = FLines.size();
    FLines.insert(FLines.end(), lines.begin(), lines.end());
    for (size_t i = from; i < FLines.size(); ++i) {
        FMatches += FLines[i].Distance == 0;
        AddRow(i);
    }
    return FRows.size() - rows;
}

size_t TShownLines::RowsAdded(const std::vector<TShownLine>& lines) const {
    // A gap row is always followed by a line's row, so the last row is a line's.
    int64_t last = FRows.empty() ? 0 : FLines[FRows.back()].Number;
    size_t rows = 0;
    for (const TShownLine& line : lines) {
        if (line.Distance > FContext) continue;
        rows += (FContext > 0 && last > 0 && last + 1 < line.Number) ? 2 : 1;
        last = line.Number;
    }
    return rows;
}

void TShownLines::SetContext(int lines) {
    FContext = std::clamp(lines, 0, TMatchingLinesScan::MaxContext);
    FRows.clear();
    for (size_t i = 0; i < FLines.size(); ++i)
        AddRow(i);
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
    const size_t cap = std::max(TShownText::MaxShownBytes, needle.size() + 2 * LeadIn);
    TShownText out;
    uint64_t from = line.Start;
    if (line.Match > line.Start && line.Match + needle.size() > line.Start + cap) {
        // Begin a little before the first occurrence, at a character start: right after a byte
        // that is no lead byte (it ends a character), or at the occurrence itself.
        const uint64_t q = std::max(line.Start, line.Match - LeadIn);
        const std::string before = file.Read(q, line.Match);
        from = line.Match;
        for (size_t k = 1; k <= before.size(); ++k) {
            const auto c = static_cast<unsigned char>(before[k - 1]);
            const bool next = k < before.size() ? isUtf8Continuation(before[k]) : false;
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
    const size_t limit = std::min<size_t>(out.Bytes.size(), to - from);
    while (cut < limit) {
        const size_t next = CodePage::NextChar(out.Bytes, cut, lead);
        if (next > limit) break;
        cut = next;
    }
    if (utf8)
        while (cut > 0 && cut < out.Bytes.size() && isUtf8Continuation(out.Bytes[cut]))
            --cut;
    out.Bytes.resize(cut);
    out.CutBefore = from > line.Start;
    out.CutAfter = from + cut < line.End;
    if (needle.empty()) return out;
    const std::string& b = out.Bytes;
    if (matcher) {
        for (const auto& [begin, end] : matcher->FindAll(b))
            if (end > begin) out.Marks.emplace_back(begin, end);
        return out;
    }
    for (size_t i = 0; i < b.size();) {
        if (b.compare(i, needle.size(), needle) != 0) {
            i = CodePage::NextChar(b, i, lead);
            continue;
        }
        size_t end = i;
        while (end < i + needle.size())
            end = CodePage::NextChar(b, end, lead);
        out.Marks.emplace_back(i, std::min(end, b.size()));
        i = end;
    }
    return out;
}

// ---- TShownTextReader --------------------------------------------------------------------------

TShownTextReader::TShownTextReader(const AnsiString& path, std::string_view needle, int codePage,
                                   std::shared_ptr<const TTextRule> rule)
    : FNeedle(needle), FCodePage(codePage) {
    if (rule && !rule->Options().PlainMatch()) FMatcher = std::make_unique<TTextMatcher>(rule);
    FOpened = FFile.Open(path) == Os::TFileReader::TOpenResult::Opened;
}

TShownText TShownTextReader::Text(const TShownLine& line) {
    if (!FOpened) return {};
    try {
        return ShownText(FWindow, line, FNeedle, FCodePage, FMatcher.get());
    } catch (const EReadError&) {
        // A line that can no longer be read (the file shrank or failed) shows empty.
        return {};
    }
}
