#pragma once
// The count of matching lines when each file is read in its own encoding. A file that begins with
// a UTF-16 byte-order mark is transcoded to UTF-8 as it is read and scanned for the text's UTF-8;
// one with the UTF-8 mark is scanned past it; any other is scanned as UTF-8 while its bytes are
// checked, and when its text proves not to be strict UTF-8 it is scanned again from its start in
// the fallback page, for the text in that page. A hit found while the text may still prove
// otherwise is believed only once the rest of the text has been checked.

#include "platform/core/CodePage.h"
#include "search/LineScanner.h"
#include "search/SearchOptions.h"
#include "search/TextEncoding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class TTextRule;

// What an automatic search looks for in each encoding: built once per search, shared by every
// thread. A text the fallback page can't represent has no needle there (an empty one), so no
// file in that page can match it.
struct TEncodingSearch {
    // `text` is in page `textPage`; `fallbackPage` is the page of files in neither Unicode form.
    // Raises EPatternError for a pattern PCRE2 refuses.
    TEncodingSearch(std::string_view text, int textPage, int fallbackPage,
                    const TSearchOptions& options);
    std::string Utf8Needle;
    std::shared_ptr<const TTextRule> Utf8Rule; // null for the plain search
    int Page = 0;
    CodePage::LeadByteTable PageLead{};
    std::string PageNeedle;
    std::shared_ptr<const TTextRule> PageRule;
    bool Utf8CanMatch = false, PageCanMatch = false;
};

// Hands a file's text to a UTF-8 scanner: the byte-order mark found and skipped, UTF-16
// transcoded, anything else checked as UTF-8 on the way through (a read then ends early once the
// text proves not to be UTF-8). `read(dst, max)` is the file's own, from its first byte. ReadAt
// reads the text handed out from any offset in it.
template <class ReadFn> class TDetectingReader {
public:
    explicit TDetectingReader(ReadFn& read) : FRead(read) {}

    size_t operator()(char* dst, size_t max) {
        if (max == 0) return 0;
        if (FFirst) return First(dst, max);
        if (FMode == TMode::Utf16) {
            FLineBefore = FLine;
            return ServeUtf16(dst, max);
        }
        const size_t n = Serve(dst, max);
        return FMode == TMode::Checked ? Checked(dst, n) : n;
    }

    // The encoding, once Decided.
    TTextEncoding Encoding() const {
        if (FMode == TMode::Utf16)
            return FBigEndian ? TTextEncoding::Utf16BE : TTextEncoding::Utf16LE;
        if (FMode == TMode::Marked) return TTextEncoding::Utf8;
        return FValid.State() == TUtf8Validator::TState::Valid ? TTextEncoding::Utf8
                                                               : TTextEncoding::Page;
    }
    // The file begins with a UTF-8 mark of this many bytes (known after the first read).
    size_t Utf8MarkLength() const { return FMode == TMode::Marked ? 3 : 0; }
    // The first read (into the caller's buffer) proved the text no UTF-8: how many bytes it
    // read, the file's first ones, still where it read them (0 otherwise).
    size_t FailedFirst() const { return FFailedFirst; }
    bool Decided() const {
        return !FFirst &&
               (FMode != TMode::Checked || FValid.State() != TUtf8Validator::TState::Open);
    }
    // The text handed out (or still to come) from its offset `offset` on, where `fileAt(offset,
    // dst, max)` reads the file from any offset: the file's own bytes past a UTF-8 mark; UTF-16
    // decoded again from a place whose output starts at or before `offset` (the start of the
    // raw read that holds the last line end handed out before the last read, for the start of
    // the line open then: so at most about a read's output is decoded and dropped).
    template <class ReadAtFn>
    size_t ReadAt(ReadAtFn& fileAt, uint64_t offset, char* dst, size_t max) {
        if (FMode != TMode::Utf16) return fileAt(offset + Utf8MarkLength(), dst, max);
        TAgain& a = FAgain;
        TMark from{0, 2};
        for (const TMark& m : {FLineBefore, FLine, FChunk})
            if (m.Decoded <= offset && m.Decoded > from.Decoded) from = m;
        if (!a.Decoder || a.Decoded > offset || a.Decoded < from.Decoded) {
            a.Decoder.emplace(FBigEndian);
            a.Decoded = from.Decoded;
            a.File = from.File;
            a.Out.clear();
            a.OutAt = 0;
            a.Ended = false;
        }
        for (;;) {
            const size_t held = a.Out.size() - a.OutAt;
            if (a.Decoded + held > offset) {
                const auto skip = static_cast<size_t>(offset - a.Decoded);
                const size_t n = std::min(max, held - skip);
                std::memcpy(dst, a.Out.data() + a.OutAt + skip, n);
                a.OutAt += skip + n;
                a.Decoded += skip + n;
                return n;
            }
            a.Decoded += held;
            a.Out.clear();
            a.OutAt = 0;
            if (a.Ended) return 0;
            a.Raw.resize(std::clamp<size_t>(max, 4, AgainBlock));
            const size_t got = fileAt(a.File, a.Raw.data(), a.Raw.size());
            a.File += got;
            if (got == 0) {
                a.Decoder->End(a.Out);
                a.Ended = true;
            } else {
                a.Decoder->Decode(a.Raw.data(), got, a.Out);
            }
        }
    }
    // Reads the rest of the text through `buffer` until the encoding is decided.
    template <class Buffer> void Decide(Buffer& buffer, size_t blockSize) {
        if (Decided()) return;
        blockSize = std::max<size_t>(blockSize, 1);
        if (buffer.size() < blockSize) buffer.resize(blockSize);
        while (!Decided() && (*this)(buffer.data(), blockSize) > 0) {
        }
    }

private:
    enum class TMode { Checked, Marked, Utf16 };

    size_t Raw(char* dst, size_t max) {
        if (FEnded) return 0;
        const size_t n = FRead(dst, max);
        FEnded = n == 0;
        FFileAt += n;
        return n;
    }
    // The bytes read for the mark and not handed out yet come first.
    size_t Serve(char* dst, size_t max) {
        if (FHeadAt == FHeadLen) return Raw(dst, max);
        const size_t n = std::min(max, FHeadLen - FHeadAt);
        std::memcpy(dst, FHead + FHeadAt, n);
        FHeadAt += n;
        return n;
    }
    size_t Checked(const char* dst, size_t n) {
        if (n == 0) {
            FValid.Finish();
            return 0;
        }
        return FValid.Feed(dst, n) == TUtf8Validator::TState::Invalid ? 0 : n;
    }
    // Reads the first three bytes (into `dst` when it has room for them) and looks for a mark.
    size_t First(char* dst, size_t max) {
        FFirst = false;
        char* head = max >= 3 ? dst : FHead;
        const size_t room = max >= 3 ? max : 3;
        size_t n = 0;
        while (n < 3) {
            const size_t got = Raw(head + n, room - n);
            if (got == 0) break;
            n += got;
        }
        const TByteOrderMark mark = FindByteOrderMark({head, n});
        if (mark.Encoding == TTextEncoding::Utf16LE || mark.Encoding == TTextEncoding::Utf16BE) {
            FMode = TMode::Utf16;
            FBigEndian = mark.Encoding == TTextEncoding::Utf16BE;
            FDecoder.emplace(FBigEndian);
            FDecoder->Decode(head + mark.Length, n - mark.Length, FOut);
            return ServeUtf16(dst, max);
        }
        FMode = mark.Length ? TMode::Marked : TMode::Checked;
        if (head == FHead) {
            FHeadAt = mark.Length;
            FHeadLen = n;
            return (*this)(dst, max);
        }
        n -= mark.Length;
        std::memmove(dst, dst + mark.Length, n);
        if (n == 0) return (*this)(dst, max);
        if (FMode == TMode::Marked) return n;
        const size_t passed = Checked(dst, n);
        if (passed == 0) FFailedFirst = n;
        return passed;
    }
    size_t ServeUtf16(char* dst, size_t max) {
        while (FOutAt == FOut.size()) {
            FOut.clear();
            FOutAt = 0;
            if (FDecoded) return 0;
            FRaw.resize(std::max<size_t>(max, 4));
            // All output so far is handed out: the next starts at FServed.
            FChunk = {FServed, FFileAt - FDecoder->Pending()};
            const size_t got = Raw(FRaw.data(), FRaw.size());
            if (got == 0) {
                FDecoder->End(FOut);
                FDecoded = true;
            } else {
                FDecoder->Decode(FRaw.data(), got, FOut);
            }
        }
        const size_t n = std::min(max, FOut.size() - FOutAt);
        std::memcpy(dst, FOut.data() + FOutAt, n);
        FOutAt += n;
        FServed += n;
        if (std::memchr(dst, '\n', n) || std::memchr(dst, '\r', n)) FLine = FChunk;
        return n;
    }

    ReadFn& FRead;
    bool FFirst = true;
    bool FEnded = false; // the file's read returned its end
    TMode FMode = TMode::Checked;
    TUtf8Validator FValid;
    char FHead[3] = {};
    size_t FHeadAt = 0, FHeadLen = 0;
    size_t FFailedFirst = 0;
    // UTF-16: the raw bytes of the last read, and their UTF-8 not handed out yet.
    bool FBigEndian = false;
    bool FDecoded = false;
    std::optional<TUtf16Decoder> FDecoder;
    std::string FRaw, FOut;
    size_t FOutAt = 0;
    // UTF-16 for ReadAt. A mark: a file offset where a decoder started afresh gives the text's
    // output from offset Decoded on. FChunk: that of the raw read now in FOut; FLine: that of the
    // last read whose output handed out holds a line end; FLineBefore: FLine before the last read.
    struct TMark {
        uint64_t Decoded = 0, File = 2;
    };
    uint64_t FFileAt = 0; // the file's bytes read
    uint64_t FServed = 0; // the output handed out
    TMark FChunk, FLine, FLineBefore;
    // ReadAt's own decoder: its output not handed out yet starts at offset Decoded; File, its
    // next raw byte.
    static constexpr size_t AgainBlock = 256 * 1024;
    struct TAgain {
        std::optional<TUtf16Decoder> Decoder;
        uint64_t Decoded = 0, File = 0;
        std::string Raw, Out;
        size_t OutAt = 0;
        bool Ended = false;
    } FAgain;
};

class TEncodingScanner {
public:
    // `search` must outlive the scanner.
    explicit TEncodingScanner(const TEncodingSearch& search);

    // The lines counted by the last Run, once it decided the file's encoding (0 before).
    int64_t Count() const { return FCount; }
    TTextEncoding Encoding() const { return FEncoding; }

    // Counts as TLineScanner::Run does, in the file's own encoding: `read(dst, max)` reads the
    // file from its first byte on, `readAt(offset, dst, max)` reads it from any offset (for a
    // line read again, and a second scan in the fallback page).
    template <class ReadFn, class ReadAtFn, class Buffer>
    int64_t Run(ReadFn&& read, ReadAtFn&& readAt, Buffer& buffer, size_t blockSize,
                bool stopAtFirst) {
        FCount = 0;
        FEncoding = TTextEncoding::Page;
        if (!FSearch.Utf8CanMatch && !FSearch.PageCanMatch) return 0;
        TDetectingReader<ReadFn> detecting(read);
        auto textAt = [&](uint64_t offset, char* dst, size_t max) {
            return detecting.ReadAt(readAt, offset, dst, max);
        };
        const int64_t count = FUtf8.Run(detecting, textAt, buffer, blockSize, stopAtFirst);
        detecting.Decide(buffer, blockSize);
        FEncoding = detecting.Encoding();
        if (FEncoding != TTextEncoding::Page) return FCount = count;
        TLineScanner& page = PageScanner();
        // When the first read already failed, its bytes are still at the buffer's start, where
        // the second scan reads its first block (the buffer only grows, keeping them): no read
        // is needed for them.
        size_t replay = detecting.FailedFirst();
        uint64_t at = 0;
        auto again = [&](char* dst, size_t max) {
            if (replay && dst == buffer.data() && max >= replay) {
                at = std::exchange(replay, 0);
                return static_cast<size_t>(at);
            }
            replay = 0;
            const size_t n = readAt(at, dst, max);
            at += n;
            return n;
        };
        return FCount = page.Run(again, readAt, buffer, blockSize, stopAtFirst);
    }

private:
    TLineScanner& PageScanner();

    const TEncodingSearch& FSearch;
    TLineScanner FUtf8;
    std::optional<TLineScanner> FPage; // made when a file needs it
    int64_t FCount = 0;
    TTextEncoding FEncoding = TTextEncoding::Page;
};
