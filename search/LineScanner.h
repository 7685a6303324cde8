#pragma once
// Counts the lines of a text that hold a needle, reading the text in blocks through one reused
// buffer. No line is ever copied: candidates are found with a fast scan for two rare bytes of
// the needle, and only around a candidate are the character boundary, the line's end and the
// first NUL looked at.
//
// The text is the bytes up to the first NUL; a line ends at CR, LF or CR LF and holds neither.
// Since a needle with CR, LF or NUL can never lie inside a line, an empty line never holds a
// needle and a line end split over two blocks needs no care.
//
// RunLines counts the same lines with the same code and also tells where each one lies and its
// number; the line ends it needs for the numbers are counted in a vector pass of its own over the
// bytes the candidate scan skips, so Run pays nothing for it.
//
// Built with a text rule (a search option that changes how the text is matched), a scanner takes
// a path of its own, chosen once per Run: it carries the unfinished last line of a block to the
// next, lets the rule's candidate scan skip the lines that cannot hold a match, and judges each
// remaining line. A regular expression sees each such line whole: the buffer then grows to hold
// the longest one (taking from the memory budget). Ignoring case and whole words judge a match by
// the bytes around it: of an unfinished line only the bytes a match may still start in and the
// character before them are carried, so the buffer never grows. Without a rule the scanner runs
// the plain path alone.

#include "platform/core/CodePage.h"
#include "platform/core/SysUtils.h"
#include "platform/os/Memory.h"
#include "search/MemoryBudget.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// A line that holds the needle, as RunLines reports it. Offsets count from the text's first byte.
struct TMatchedLine {
    uint64_t Start = 0; // the line's first byte
    uint64_t End = 0;   // one past its last byte: its line end, the first NUL or the text's end
    uint64_t Match = 0; // the first occurrence of the needle in it at a character start
    int64_t Number = 0; // 1 for the text's first line
    bool operator==(const TMatchedLine&) const = default;
};

class TTextRule;
class TTextMatcher;

class TLineScanner {
public:
    // The lead-byte table is copied: a scanner reads no process-wide state, so each worker
    // thread can own one.
    TLineScanner(std::string_view needle, const CodePage::LeadByteTable& lead);
    // With a rule for the needle (null, or one for the plain search: the plain path), shared
    // with the other threads that scan for it.
    TLineScanner(std::string_view needle, const CodePage::LeadByteTable& lead,
                 std::shared_ptr<const TTextRule> rule);
    ~TLineScanner();
    TLineScanner(TLineScanner&&) noexcept;

    // False when no line can hold the needle (empty, or holding CR, LF or NUL).
    bool CanMatch() const { return FCanMatch; }
    // The lines counted so far by the last Run (all of them once it returned).
    int64_t Count() const { return FCount; }

    // Reads the text through `read(dst, max)`, which returns up to `max` bytes and 0 at the end,
    // `blockSize` bytes at a time, and counts the lines that hold the needle, each once; stops
    // at the first such line when `stopAtFirst`. `buffer` is grown to blockSize plus the
    // needle's length once and reused; memory never depends on the text's size.
    template <class ReadFn, class Buffer>
    int64_t Run(ReadFn&& read, Buffer& buffer, size_t blockSize, bool stopAtFirst) {
        return Run(read, NoReadAt, buffer, blockSize, stopAtFirst);
    }
    // The same, where `readAt(offset, dst, max)` reads the text from any offset (null: none):
    // then a regular expression's line longer than a block that holds no byte the pattern
    // requires is never held whole, and one that turns out to hold it is read again from its
    // start.
    template <class ReadFn, class ReadAtFn, class Buffer>
    int64_t Run(ReadFn&& read, ReadAtFn&& readAt, Buffer& buffer, size_t blockSize,
                bool stopAtFirst) {
        Reset();
        if (!FCanMatch) return 0;
        if (FMatcher) return RunRule(read, readAt, buffer, blockSize, stopAtFirst, NoSink);
        blockSize = PrepareBuffer(buffer, blockSize);
        size_t keep = 0;
        for (;;) {
            const size_t got = read(buffer.data() + keep, blockSize);
            if (got == 0) return FCount;
            const size_t len = keep + got;
            keep = ScanBlock<false>(buffer.data(), len, stopAtFirst);
            if (FDone) return FCount;
            if (keep) std::memmove(buffer.data(), buffer.data() + len - keep, keep);
        }
    }

    // Reads and counts as Run does (to the end), and hands each counted line to
    // `sink(const TMatchedLine&)` in text order once its end is known: after each block, so the
    // sink sees lines while the text is still being read. Count() is the number handed over.
    template <class ReadFn, class Buffer, class SinkFn>
    int64_t RunLines(ReadFn&& read, Buffer& buffer, size_t blockSize, SinkFn&& sink) {
        return RunLines(read, NoReadAt, buffer, blockSize, sink);
    }
    // The same with `readAt`, as Run takes it.
    template <class ReadFn, class ReadAtFn, class Buffer, class SinkFn>
    int64_t RunLines(ReadFn&& read, ReadAtFn&& readAt, Buffer& buffer, size_t blockSize,
                     SinkFn&& sink) {
        Reset();
        ResetLines();
        if (!FCanMatch) return 0;
        if (FMatcher) return RunRule(read, readAt, buffer, blockSize, false, &sink);
        blockSize = PrepareBuffer(buffer, blockSize);
        size_t keep = 0;
        for (;;) {
            const size_t got = read(buffer.data() + keep, blockSize);
            if (got == 0) {
                // The text ends with the file: a line still open ends there.
                if (FLineCounted) {
                    FOpenLine.End = FBase + keep;
                    sink(FOpenLine);
                }
                return FCount;
            }
            const size_t len = keep + got;
            keep = ScanBlock<true>(buffer.data(), len, false);
            for (const TMatchedLine& line : FFound)
                sink(line);
            FFound.clear();
            if (FDone) return FCount;
            FBase += len - keep;
            if (keep) std::memmove(buffer.data(), buffer.data() + len - keep, keep);
        }
    }

private:
    static constexpr void (*NoSink)(const TMatchedLine&) = nullptr;
    static constexpr size_t (*NoReadAt)(uint64_t, char*, size_t) = nullptr;
    // Beyond the text's length, the most a rule that judges by neighbours carries: the bytes
    // after a match it needs to see and the alignment of the next read.
    static constexpr size_t CarryRoom = 128;
    // Run and RunLines with a rule: each block's whole lines judged, the unfinished last one
    // carried whole (or, for a regular expression with `readAt`, passed over while it holds no
    // byte the pattern requires); with a sink, each counted line handed to it after its block.
    template <class ReadFn, class ReadAtFn, class Buffer, class SinkFn>
    int64_t RunRule(ReadFn& read, ReadAtFn& readAt, Buffer& buffer, size_t blockSize,
                    bool stopAtFirst, SinkFn* sink) {
        if (blockSize == 0) blockSize = 1;
        FBase = 0;
        FLineNo = 1;
        FAfterCR = false;
        FPiece = FRestCounted = false;
        FCanPass = HasReadAt(readAt) && RuleHasRequired();
        FPassing = FWholeLine = FRecall = false;
        size_t keep = 0;
        // Room for a block and the bytes a rule that judges by neighbours carries, at once: the
        // buffer is never grown for those.
        const size_t room = blockSize + FNeedle.size() + CarryRoom;
        if (buffer.size() < room) buffer.resize(room);
        for (;;) {
            if (buffer.size() < keep + blockSize) buffer.resize(keep + blockSize);
            const size_t got = read(buffer.data() + keep, blockSize);
            size_t len = keep + got;
            size_t carry =
                ScanRuleBlock(buffer.data(), len, keep, got == 0, stopAtFirst, sink != nullptr);
            if (FRecall) {
                // The passed-over line holds the byte: its start, before this block, read again
                // in front of the block's bytes, and the line judged whole.
                size_t front = static_cast<size_t>(FBase - FPassedFrom);
                buffer.resize(front + len);
                std::memmove(buffer.data() + front, buffer.data(), len);
                size_t at = 0;
                while (at < front) {
                    const size_t n = readAt(FPassedFrom + at, buffer.data() + at, front - at);
                    if (n == 0) break;
                    at += n;
                }
                // A file cut short meanwhile: the line is what is left of it.
                if (at < front) {
                    std::memmove(buffer.data() + at, buffer.data() + front, len);
                    front = at;
                }
                FBase -= front;
                len += front;
                FRecall = false;
                FWholeLine = true;
                carry = ScanRuleBlock(buffer.data(), len, front, got == 0, stopAtFirst,
                                      sink != nullptr);
            }
            if (sink) {
                for (const TMatchedLine& line : FFound)
                    (*sink)(line);
                FFound.clear();
            }
            if (FDone) return FCount;
            FBase += len - carry;
            if (carry && len != carry)
                std::memmove(buffer.data(), buffer.data() + len - carry, carry);
            keep = carry;
        }
    }
    // Judges the whole lines of b[0, len), of which the first `carried` bytes are the start of a
    // line carried from the last block; `end`: the text ends with these bytes. Returns the bytes
    // to carry (the unfinished last line) and sets FDone at the text's end or the first count
    // when `stopAtFirst`. With `lines`, numbers the counted lines and puts them into FFound.
    size_t ScanRuleBlock(const char* b, size_t len, size_t carried, bool end, bool stopAtFirst,
                         bool lines);
    // A regular expression's line longer than the bytes read now: b[from, len) passed over
    // (FPassing) when it holds no byte the pattern requires. The bytes to carry.
    size_t PassOrCarry(const char* b, size_t from, size_t len);
    bool RuleHasRequired() const;
    // While FPassing: the passed-over line goes on in b[0, len). Sets FRecall when the byte shows
    // before the line's end; otherwise returns the first byte after the line (npos: the whole
    // block belongs to it).
    size_t PassLine(const char* b, size_t len, bool end);
    template <class ReadAtFn> static bool HasReadAt(const ReadAtFn& readAt) {
        if constexpr (std::is_pointer_v<std::decay_t<ReadAtFn>>) return readAt != nullptr;
        return true;
    }
    // A rule that judges by neighbours: the unfinished line b[from, len) judged as far as its
    // bytes tell. Returns the bytes to carry, or npos to carry it whole as a regular expression
    // does.
    size_t ScanRuleTail(const char* b, size_t from, size_t len, bool stopAtFirst, bool lines);
    // The line counted at the block's start goes on to its end: b[0, len) is passed over up to
    // it. The first byte after it, or npos when the whole block belongs to it.
    size_t PassCountedLine(const char* b, size_t len, bool end, bool lines);
    void Reset();
    void ResetLines();
    // Scans b[0, len); returns how many bytes at its end must be carried to the next block
    // (the start of a line that might still hold the needle), and sets FDone when the text or
    // the search ended. With Lines, also counts the line ends of the bytes it does not carry
    // and puts the counted lines whose end it found into FFound.
    template <bool Lines> size_t ScanBlock(const char* b, size_t len, bool stopAtFirst);
    // Grows `buffer` to hold a block and the carried bytes; the block size, at least 1.
    template <class Buffer> size_t PrepareBuffer(Buffer& buffer, size_t blockSize) const {
        if (blockSize == 0) blockSize = 1;
        const size_t capacity = blockSize + FNeedle.size();
        if (buffer.size() < capacity) buffer.resize(capacity);
        return blockSize;
    }
    // Lines only: counts the line ends of b[FLinesTo - FBase, to), moving the line cursor to `to`.
    void CountLinesTo(const char* b, size_t to);
    // The first start s in [from, last] of a candidate (both rare bytes in place) or of a NUL.
    size_t FindCandidate(const char* b, size_t from, size_t last) const;

    std::string FNeedle;
    CodePage::LeadByteTable FLead;
    bool FDoubleByte;
    bool FCanMatch;
    size_t FOff1 = 0, FOff2 = 0; // offsets of the two rarest bytes of the needle
    unsigned char FRare1 = 0, FRare2 = 0;

    int64_t FCount = 0;
    bool FLineCounted = false; // the unfinished line at the block's start already counted
    bool FDone = false;

    // RunLines only. The line cursor: every byte before FLinesTo has had its line ends counted;
    // the line holding FLinesTo (or starting there) begins at FLineStart and is line FLineNo.
    uint64_t FBase = 0; // the offset of the block's first byte
    uint64_t FLinesTo = 0;
    uint64_t FLineStart = 0;
    int64_t FLineNo = 1;
    bool FAfterCR = false;  // the byte before FLinesTo is a CR (an LF at FLinesTo ends no line)
    TMatchedLine FOpenLine; // the counted line whose end is not read yet (while FLineCounted)
    std::vector<TMatchedLine> FFound; // counted lines of the last block, with their ends

    std::unique_ptr<TTextMatcher> FMatcher; // with a rule only
    // A rule that judges by neighbours. FPiece: the carried bytes are the end of a line that
    // starts at FPieceStart, of which the first FPieceSkip bytes were judged already (they are
    // the character before the rest). FRestCounted: the line open at the block's start was
    // counted (FOpenLine), its end not read yet.
    bool FPiece = false, FRestCounted = false;
    // A regular expression with `readAt`. FCanPass: a line may be passed over. FPassing: the
    // line that began at FPassedFrom is being passed over (none of its bytes held); FRecall: it
    // holds the byte after all and must be read again; FWholeLine: the line open at the block's
    // start was read again, and is carried whole to its end.
    bool FCanPass = false, FPassing = false, FRecall = false, FWholeLine = false;
    uint64_t FPassedFrom = 0;
    uint64_t FPieceStart = 0;
    size_t FPieceSkip = 0;
};
