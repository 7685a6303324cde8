#pragma once
// Counts the lines of a text that hold a needle, reading the text in blocks through one reused
// buffer. No line is ever copied: candidates are found with a fast scan for two rare bytes of
// the needle, and only around a candidate are the character boundary, the line's end and the
// first NUL looked at.
//
// The text is the bytes up to the first NUL; a line ends at CR, LF or CR LF and holds neither.
// Since a needle with CR, LF or NUL can never lie inside a line, an empty line never holds a
// needle and a line end split over two blocks needs no care.

#include "platform/core/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class TLineScanner {
public:
    // The lead-byte table is copied: a scanner reads no process-wide state, so each worker
    // thread can own one.
    TLineScanner(std::string_view needle, const CodePage::LeadByteTable& lead);

    // False when no line can hold the needle (empty, or holding CR, LF or NUL).
    bool CanMatch() const { return FCanMatch; }
    // The lines counted so far by the last Run (all of them once it returned).
    int64_t Count() const { return FCount; }

    // Reads the text through `read(dst, max)`, which returns up to `max` bytes and 0 at the end,
    // `blockSize` bytes at a time, and counts the lines that hold the needle, each once; stops
    // at the first such line when `stopAtFirst`. `buffer` is grown to blockSize plus the
    // needle's length once and reused; memory never depends on the text's size.
    template <class ReadFn>
    int64_t Run(ReadFn&& read, std::vector<char>& buffer, size_t blockSize, bool stopAtFirst) {
        Reset();
        if (!FCanMatch) return 0;
        if (blockSize == 0) blockSize = 1;
        const size_t capacity = blockSize + FNeedle.size();
        if (buffer.size() < capacity) buffer.resize(capacity);
        size_t keep = 0;
        for (;;) {
            const size_t got = read(buffer.data() + keep, blockSize);
            if (got == 0) return FCount;
            const size_t len = keep + got;
            keep = ScanBlock(buffer.data(), len, stopAtFirst);
            if (FDone) return FCount;
            if (keep) std::memmove(buffer.data(), buffer.data() + len - keep, keep);
        }
    }

private:
    void Reset();
    // Scans b[0, len); returns how many bytes at its end must be carried to the next block
    // (the start of a line that might still hold the needle), and sets FDone when the text or
    // the search ended.
    size_t ScanBlock(const char* b, size_t len, bool stopAtFirst);
    // The first start s in [from, last] of a candidate (both rare bytes in place) or of a NUL.
    size_t FindCandidate(const char* b, size_t from, size_t last) const;
    // True when b[s] begins a character, given that b[known] (known <= s) does.
    bool IsCharStart(const char* b, size_t s, size_t known) const;

    std::string FNeedle;
    CodePage::LeadByteTable FLead;
    bool FDoubleByte;
    bool FCanMatch;
    size_t FOff1 = 0, FOff2 = 0; // offsets of the two rarest bytes of the needle
    unsigned char FRare1 = 0, FRare2 = 0;

    int64_t FCount = 0;
    bool FLineCounted = false; // the unfinished line at the block's start already counted
    bool FDone = false;
};
