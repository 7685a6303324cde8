#pragma once
// The lines a viewer lists of one file: every line that holds a text, found and numbered by the
// engine's own scanner (TLineScanner::RunLines: the count's rules and code), and up to MaxContext
// lines on either side of each, found by reading back and ahead from that line by offset. Only
// offsets are kept; the text of a line is read when it is shown.

#include "platform/core/CodePage.h"
#include "platform/os/FileReader.h"
#include "search/EncodingScanner.h"
#include "search/LineScanner.h"
#include "search/TextMatcher.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One line of the file as the viewer lists it.
struct TShownLine {
    uint64_t Start = 0; // the line is the bytes [Start, End) of the file, its line end excluded
    uint64_t End = 0;
    uint64_t Match = 0; // a matching line's first occurrence of the text; Start for the others
    int64_t Number = 0; // 1 for the file's first line
    int Distance = 0;   // 0: the line holds the text; else the nearest line that does is this far
    bool operator==(const TShownLine&) const = default;
};

// Reads a text's bytes from an offset, as TFileReader::ReadAt does.
using TReadAtFn = std::function<size_t(uint64_t offset, char* dst, size_t max)>;

// A file's bytes by offset, read through one window of WindowSize bytes, so that the look-ups
// around one line cost one read. Reads with TFileReader::ReadAt (or a text's own ReadAt); raises
// EReadError.
class TFileWindow {
public:
    static constexpr size_t WindowSize = 64 * 1024;
    explicit TFileWindow(const Os::TFileReader& file)
        : FReadAt(
              [&file](uint64_t at, char* dst, size_t max) { return file.ReadAt(at, dst, max); }) {}
    explicit TFileWindow(TReadAtFn readAt) : FReadAt(std::move(readAt)) {}
    // The byte at `offset`, or -1 at or past the end of the file.
    int At(uint64_t offset);
    // The first offset from `from` on that holds CR, LF or NUL, or the end of the file.
    uint64_t FindLineEnd(uint64_t from);
    // One past the last CR or LF before `before`, or 0 when there is none.
    uint64_t FindLineStart(uint64_t before);
    // The bytes [from, to), fewer when the file ends first.
    std::string Read(uint64_t from, uint64_t to);

private:
    // Makes the window hold `offset`; false when it lies at or past the end.
    bool Load(uint64_t offset);
    TReadAtFn FReadAt;
    std::vector<char> FBytes;
    uint64_t FFrom = 0; // the offset of FBytes[0]
    size_t FLen = 0;    // the bytes of the window that hold the file's
};

// What a scan looks for and how it reads: one value, handed whole to the thread that scans.
struct TMatchingLinesSettings {
    static constexpr size_t DefaultBlockSize = 256 * 1024;
    // Matching lines listed by default; a file with more lists these and counts the rest.
    static constexpr int64_t DefaultMaxListed = 1000000;
    std::string Needle;
    int Page = CodePage::UTF8; // the ANSI code page of the needle and the file
    size_t BlockSize = DefaultBlockSize;
    // Lines are handed over after the block that found them, or, with an interval, the first at
    // once and then at most once per interval (and at the end), so that a window showing them
    // is not asked to redraw for every block.
    std::chrono::milliseconds Interval{};
    int64_t MaxListed = DefaultMaxListed; // matching lines listed; the ones after only counted
    // The options' rule for the needle: the lines listed are the ones its options count. Null
    // for the plain search.
    std::shared_ptr<const TTextRule> Rule;
    // With the automatic encoding, what is looked for in each encoding: the file is then read in
    // its own (Needle, Page and Rule stand for the system code page's and are not used).
    std::shared_ptr<const TEncodingSearch> Auto;
};

// A file's text as a viewer reads it. With the automatic encoding: its encoding detected as the
// count detects it, the text after a UTF-8 mark, or a UTF-16 text transcoded to UTF-8 (held in
// memory whole), and what is looked for in that encoding. Otherwise the file's bytes in the
// settings' page. Offsets of lines count in this text.
class TViewedText {
public:
    // `file` is open and outlives this. `known`: the encoding a scan of the same file detected,
    // so that it is not judged again. `stop`, when given and set, ends the reading that judges
    // the encoding at once (what it leaves undecided no scan then looks at). Raises EReadError.
    TViewedText(const Os::TFileReader& file, const TMatchingLinesSettings& settings,
                std::optional<TTextEncoding> known = std::nullopt,
                const std::atomic<bool>* stop = nullptr);
    size_t ReadAt(uint64_t offset, char* dst, size_t max) const;
    TTextEncoding Encoding() const { return FEncoding; }
    int Page() const { return FPage; } // the page the text's bytes are in
    const std::string& Needle() const { return FNeedle; }
    const std::shared_ptr<const TTextRule>& Rule() const { return FRule; }

private:
    const Os::TFileReader& FFile;
    TTextEncoding FEncoding = TTextEncoding::Page;
    int FPage;
    std::string FNeedle;
    std::shared_ptr<const TTextRule> FRule;
    uint64_t FSkip = 0;     // a UTF-8 mark's bytes
    bool FInMemory = false; // UTF-16: the text is FText
    std::string FText;
};

// Finds the lines to list, on a worker thread: it needs nothing but its settings and its
// arguments, and shares nothing with the thread that made it.
class TMatchingLinesScan {
public:
    static constexpr int MaxContext = 5;
    explicit TMatchingLinesScan(TMatchingLinesSettings settings);

    // Takes a batch of lines and the number of matching lines found so far (those listed and
    // those past MaxListed).
    using TEmit = std::function<void(std::vector<TShownLine>&& lines, int64_t matches)>;
    // Reads the open file from its start and hands the lines to list to `emit`, in line order,
    // each once and with its final Distance: the first MaxListed matching lines with up to
    // MaxContext lines on either side, in batches (see TMatchingLinesSettings::Interval) and at
    // the end; a batch may be empty when only the count grew. Ends early when `stop` turns true
    // (Stopped() then says so). Returns the number of matching lines found. Raises EReadError.
    int64_t Run(Os::TFileReader& file, const std::atomic<bool>& stop, const TEmit& emit);
    // The same on the file at `path`; EFOpenError ("Cannot open file %s") when it is no regular
    // file that can be opened for reading.
    int64_t Run(const AnsiString& path, const std::atomic<bool>& stop, const TEmit& emit);
    bool Stopped() const { return FStopped; }
    const TMatchingLinesSettings& Settings() const { return FSettings; }
    // With the automatic encoding: called once the file's encoding is known, before any line is
    // handed over.
    std::function<void(TTextEncoding)> OnEncoding;

private:
    void Matched(const TMatchedLine& line);
    // The lines after the last matching line, up to MaxContext of them and before line `next`.
    void ListAfter(int64_t next);
    template <class ReadFn, class ReadAtFn>
    void Scan(TLineScanner& scanner, ReadFn& read, ReadAtFn& readAt, TFileWindow& window,
              const TEmit& emit, const std::atomic<bool>& stop);

    const TMatchingLinesSettings FSettings;
    TLineScanner FScanner;
    TFileWindow* FWindow = nullptr;
    std::vector<TShownLine> FBatch;
    TMatchedLine FLast;      // the last matching line listed, when FLast.Number > 0
    int64_t FLastListed = 0; // the number of the last line put into a batch
    int64_t FMatches = 0;
    bool FStopped = false;
};

// The rows a viewer lists for a context setting: the lines within that many lines of a matching
// line, in line order, and, when context is shown, a gap row wherever two rows are no neighbours.
// Memory: a line is kept as its differences from the line before (start, length, number and
// distance, and a matching line's first occurrence), each a variable-length number: a few bytes
// a line. Lines go in blocks of BlockLines, each with the state before its first line and its
// first row for every context, so a row is found by a binary search over the blocks and the
// decoding of one block; nothing is kept per row. Look-ups keep the block they decoded: one
// thread at a time.
class TShownLines {
public:
    static constexpr size_t Gap = static_cast<size_t>(-1);
    static constexpr size_t BlockLines = 64;
    // Adds lines that follow every line added so far; returns how many rows were added at the
    // end. All or nothing: a line that does not follow the one before it (or a Distance beyond
    // MaxContext, or a context line whose Match is not its Start) raises ERangeError, and that or
    // any other failure (an allocation) leaves the rows as they were.
    size_t Append(const std::vector<TShownLine>& lines);
    // Shows the rows for `lines` (0..MaxContext) lines around each match. Allocates nothing.
    void SetContext(int lines);
    int Context() const { return FContext; }
    size_t RowCount() const { return FRows[FContext]; }
    // The row's line, or nothing for a gap row.
    std::optional<TShownLine> Row(size_t row) const;
    // The index (for Line) of the row's line, or Gap.
    size_t LineIndex(size_t row) const;
    TShownLine Line(size_t index) const;
    // The row that shows line `number` in the current context; nothing when no row does.
    std::optional<size_t> RowOfLine(int64_t number) const;
    size_t LineCount() const { return FLineCount; }
    int64_t MatchCount() const { return FMatches; }
    // The bytes the lines take (their encoding and the blocks' index).
    size_t MemoryBytes() const;

private:
    struct TState {
        uint64_t End = 0;
        int64_t Number = 0;
        int Distance = TMatchingLinesScan::MaxContext + 1; // no line before: none shown
    };
    struct TBlock {
        size_t At = 0; // where the block's first line starts (see FChunks)
        TState Before; // the line before the block's first
        std::array<uint64_t, TMatchingLinesScan::MaxContext + 1> FirstRow{};
    };
    // Decodes block `block` into FDecoded (kept for the next look-up).
    const std::vector<TShownLine>& Decode(size_t block) const;
    // The block holding row `row` of the current context.
    size_t BlockOfRow(size_t row) const;
    // Walks the rows of `block`: `at(row, lineIndex)` for each row (lineIndex Gap for a gap row)
    // until it returns true.
    template <class F> void WalkRows(size_t block, F at) const;
    void Add(const TShownLine& line);

    // The lines' bytes, in chunks that are never moved or copied as they fill; a block's lines
    // lie in one chunk. A block's At is its chunk's index times ChunkBytes plus its place there.
    static constexpr size_t ChunkBytes = 256 * 1024;
    static constexpr size_t MaxLineBytes = 4 * 10; // four numbers of at most ten bytes
    std::vector<std::unique_ptr<uint8_t[]>> FChunks;
    size_t FUsed = 0; // the bytes used of the last chunk
    std::vector<TBlock> FBlocks;
    size_t FLineCount = 0;
    TState FLast;
    std::array<uint64_t, TMatchingLinesScan::MaxContext + 1> FRows{}; // rows for each context
    int FContext = 0;
    int64_t FMatches = 0;
    mutable size_t FDecodedBlock = static_cast<size_t>(-1);
    mutable std::vector<TShownLine> FDecoded;
};

// What a row shows of a line: its bytes, at most MaxShownBytes of them (or the text's length and
// a little more, when that is longer), cut at character boundaries; from the line's start, or,
// when the first occurrence lies beyond that, from a little before it. Marks are the occurrences
// of the text at character starts, left to right, not overlapping, each widened to whole
// characters; offsets into Bytes. With a matcher, the marks are the matches it counts in Bytes.
struct TShownText {
    static constexpr size_t MaxShownBytes = 1024;
    std::string Bytes;
    std::vector<std::pair<size_t, size_t>> Marks;
    bool CutBefore = false; // the line goes on before Bytes
    bool CutAfter = false;  // and after
};
TShownText ShownText(TFileWindow& file, const TShownLine& line, std::string_view needle,
                     int codePage, TTextMatcher* matcher = nullptr);

// What rows show of one file's lines, read through a file of its own by the thread that shows
// them.
class TShownTextReader {
public:
    TShownTextReader(const AnsiString& path, std::string_view needle, int codePage,
                     std::shared_ptr<const TTextRule> rule = {});
    // With the automatic encoding (settings.Auto): the file is read in `encoding`, the one its
    // scan detected; until then (SetEncoding) no line is shown.
    TShownTextReader(const AnsiString& path, const TMatchingLinesSettings& settings);
    void SetEncoding(TTextEncoding encoding);
    // The page the shown bytes are in.
    int CodePage() const { return FCodePage; }
    // The line's ShownText; empty when the file can't be opened or read (it may have changed
    // since the lines were found).
    TShownText Text(const TShownLine& line);

private:
    std::string FNeedle;
    int FCodePage;
    Os::TFileReader FFile;
    TFileWindow FWindow{FFile};
    bool FOpened = false;
    std::unique_ptr<TTextMatcher> FMatcher;      // with a rule only
    std::optional<TMatchingLinesSettings> FAuto; // the automatic encoding's settings
    std::unique_ptr<TViewedText> FText;          // its text, once the encoding is known
    std::unique_ptr<TFileWindow> FTextWindow;
};
