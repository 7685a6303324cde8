#include "search/LineScanner.h"

#include "platform/core/VectorClones.h"
#include "search/BytePairScan.h"
#include "search/ByteVector.h"
#include "search/TextMatcher.h"

// The scans below are written once over the compiler's portable vectors; ZELMORA_VECTOR_CLONES
// adds a copy for AVX2 where the platform can choose it at load time.

namespace {

using ByteVector::anyLane;
using ByteVector::Bytes;
using ByteVector::firstLane;
using ByteVector::load;
using ByteVector::W;

constexpr size_t npos = static_cast<size_t>(-1);

// The first s in [from, last] with b[s + o1] == r1 and b[s + o2] == r2, or b[s] == 0.
ZELMORA_VECTOR_CLONES
size_t findPairOrNul(const char* b, size_t from, size_t last, size_t o1, unsigned char r1,
                     size_t o2, unsigned char r2) {
    const Bytes v1 = Bytes{} + r1, v2 = Bytes{} + r2, zero = Bytes{};
    size_t s = from;
    for (; s + W <= last + 1; s += W) {
        Bytes a, c, z;
        load(a, b + s + o1);
        load(c, b + s + o2);
        load(z, b + s);
        auto m = ((a == v1) & (c == v2)) | (z == zero);
        if (anyLane(m)) return s + firstLane(m);
    }
    for (; s <= last; ++s) {
        const auto* u = reinterpret_cast<const unsigned char*>(b);
        if ((u[s + o1] == r1 && u[s + o2] == r2) || u[s] == 0) return s;
    }
    return npos;
}

// The first index in [from, len) holding CR, LF or NUL, or len.
ZELMORA_VECTOR_CLONES
size_t findLineEnd(const char* b, size_t from, size_t len) {
    const Bytes cr = Bytes{} + '\r', lf = Bytes{} + '\n', zero = Bytes{};
    size_t i = from;
    for (; i + W <= len; i += W) {
        Bytes v;
        load(v, b + i);
        auto m = (v == cr) | (v == lf) | (v == zero);
        if (anyLane(m)) return i + firstLane(m);
    }
    for (; i < len; ++i)
        if (b[i] == '\r' || b[i] == '\n' || b[i] == 0) return i;
    return len;
}

// The sum of the byte lanes of `acc` (each at most 255).
ZELMORA_INLINE size_t laneSum(const Bytes& acc) {
    uint64_t w[W / 8];
    std::memcpy(w, &acc, W);
    size_t sum = 0;
    for (uint64_t x : w) {
        x = (x & 0x00FF00FF00FF00FFull) + ((x >> 8) & 0x00FF00FF00FF00FFull);
        sum += (x * 0x0001000100010001ull) >> 48;
    }
    return sum;
}

// The line ends in b[from, to) (from < to): each CR, and each LF not right after a CR, where the
// byte before b[from] counts as a CR when `afterCR`.
ZELMORA_VECTOR_CLONES
size_t countLineEnds(const char* b, size_t from, size_t to, bool afterCR) {
    const auto* u = reinterpret_cast<const unsigned char*>(b);
    size_t count = u[from] == '\r' || (u[from] == '\n' && !afterCR);
    const Bytes cr = Bytes{} + '\r', lf = Bytes{} + '\n';
    size_t i = from + 1;
    // Each lane of acc counts the line ends at its place, up to 255 chunks at a time; a true lane
    // of a comparison is all ones, so subtracting it adds one.
    while (i + W <= to) {
        Bytes acc{};
        for (int k = 0; k < 255 && i + W <= to; ++k, i += W) {
            Bytes v, p;
            load(v, b + i);
            load(p, b + i - 1);
            acc -= (Bytes)((v == cr) | ((v == lf) & ~(p == cr)));
        }
        count += laneSum(acc);
    }
    for (; i < to; ++i)
        count += u[i] == '\r' || (u[i] == '\n' && u[i - 1] != '\r');
    return count;
}

// The last index in [from, to) holding CR or LF, or npos.
ZELMORA_VECTOR_CLONES
size_t findLastLineEnd(const char* b, size_t from, size_t to) {
    const Bytes cr = Bytes{} + '\r', lf = Bytes{} + '\n';
    size_t i = to;
    for (; i >= from + W; i -= W) {
        Bytes v;
        load(v, b + i - W);
        const auto m = (v == cr) | (v == lf);
        if (!anyLane(m)) continue;
        for (size_t k = i; k > i - W; --k)
            if (b[k - 1] == '\r' || b[k - 1] == '\n') return k - 1;
    }
    for (; i > from; --i)
        if (b[i - 1] == '\r' || b[i - 1] == '\n') return i - 1;
    return npos;
}

} // namespace

TLineScanner::TLineScanner(std::string_view needle, const CodePage::LeadByteTable& lead,
                           std::shared_ptr<const TTextRule> rule)
    : TLineScanner(needle, lead) {
    if (!rule || rule->Options().PlainMatch()) return;
    FCanMatch = rule->CanMatch();
    FMatcher = std::make_unique<TTextMatcher>(std::move(rule));
}

TLineScanner::~TLineScanner() = default;
TLineScanner::TLineScanner(TLineScanner&&) noexcept = default;

TLineScanner::TLineScanner(std::string_view needle, const CodePage::LeadByteTable& lead)
    : FNeedle(needle), FLead(lead) {
    FDoubleByte = std::memchr(lead.data(), true, lead.size()) != nullptr;
    FCanMatch = !needle.empty() && needle.find_first_of(std::string_view("\r\n\0", 3)) == npos;
    if (!FCanMatch) return;
    for (size_t i = 1; i < needle.size(); ++i)
        if (RareByteRank(needle[i]) < RareByteRank(needle[FOff1])) FOff1 = i;
    FOff2 = FOff1;
    for (size_t i = 0; i < needle.size(); ++i)
        if (i != FOff1 && (FOff2 == FOff1 || RareByteRank(needle[i]) < RareByteRank(needle[FOff2])))
            FOff2 = i;
    FRare1 = static_cast<unsigned char>(needle[FOff1]);
    FRare2 = static_cast<unsigned char>(needle[FOff2]);
}

void TLineScanner::Reset() {
    FCount = 0;
    FLineCounted = false;
    FDone = false;
}

void TLineScanner::ResetLines() {
    FBase = FLinesTo = FLineStart = 0;
    FLineNo = 1;
    FAfterCR = false;
    FFound.clear();
}

void TLineScanner::CountLinesTo(const char* b, size_t to) {
    const size_t from = static_cast<size_t>(FLinesTo - FBase);
    if (from >= to) return;
    FLineNo += static_cast<int64_t>(countLineEnds(b, from, to, FAfterCR));
    const size_t last = findLastLineEnd(b, from, to);
    if (last != npos) FLineStart = FBase + last + 1;
    FAfterCR = b[to - 1] == '\r';
    FLinesTo = FBase + to;
}

size_t TLineScanner::FindCandidate(const char* b, size_t from, size_t last) const {
    return findPairOrNul(b, from, last, FOff1, FRare1, FOff2, FRare2);
}

template <bool Lines> size_t TLineScanner::ScanBlock(const char* b, size_t len, bool stopAtFirst) {
    const size_t n = FNeedle.size();
    size_t pos = 0;   // no match starts before pos; every byte from pos on is still to be seen
    size_t known = 0; // b[known] begins a character (b[0] does: the carry keeps that true)
    if (FLineCounted) {
        const size_t e = findLineEnd(b, 0, len);
        if constexpr (Lines) {
            // The counted line holds no line end up to e: the cursor moves there uncounted.
            FLinesTo = FBase + e;
            if (e < len) {
                FOpenLine.End = FBase + e;
                FFound.push_back(FOpenLine);
            }
        }
        if (e == len) return 0;
        if (b[e] == 0) return FDone = true, 0;
        FLineCounted = false;
        pos = known = e + 1;
    }
    while (len >= n && pos <= len - n) {
        const size_t s = FindCandidate(b, pos, len - n);
        if (s == npos) break;
        if (b[s] == 0) return FDone = true, 0;
        if (std::memcmp(b + s, FNeedle.data(), n) != 0) {
            pos = s + 1;
            continue;
        }
        if (FDoubleByte) {
            const bool start = CodePage::IsCharStart({b, s}, s, FLead, known);
            known = start ? s : s + 1;
            if (!start) {
                pos = s + 1;
                continue;
            }
        }
        ++FCount;
        if (stopAtFirst) return FDone = true, 0;
        const size_t e = findLineEnd(b, s + n, len);
        if constexpr (Lines) {
            CountLinesTo(b, s);
            FOpenLine = {FLineStart, 0, FBase + s, FLineNo};
            // Neither the needle nor the rest of the line up to e holds a line end.
            FLinesTo = FBase + e;
            FAfterCR = false;
            if (e < len) {
                FOpenLine.End = FBase + e;
                FFound.push_back(FOpenLine);
            }
        }
        if (e == len) return FLineCounted = true, 0;
        if (b[e] == 0) return FDone = true, 0;
        pos = known = e + 1;
    }
    // Carry the last n - 1 bytes (a match may start there), or less when a line starts among them,
    // or one more so that the carried bytes begin at a character.
    const size_t seen = (len >= n) ? std::max(pos, len - n + 1) : pos;
    size_t keepFrom = std::max(pos, len >= n - 1 ? len - (n - 1) : 0);
    for (size_t i = len; i > keepFrom; --i)
        if (b[i - 1] == '\r' || b[i - 1] == '\n') {
            keepFrom = i;
            break;
        }
    if (keepFrom > seen && std::memchr(b + seen, 0, keepFrom - seen)) return FDone = true, 0;
    if (FDoubleByte) keepFrom = CodePage::CharStart({b, keepFrom}, keepFrom, FLead, known);
    if constexpr (Lines) CountLinesTo(b, keepFrom);
    return len - keepFrom;
}

template size_t TLineScanner::ScanBlock<false>(const char*, size_t, bool);
template size_t TLineScanner::ScanBlock<true>(const char*, size_t, bool);

size_t TLineScanner::ScanRuleBlock(const char* b, size_t len, size_t carried, bool end,
                                   bool stopAtFirst, bool lines) {
    // The text ends at its first NUL; the carried bytes hold none.
    if (const void* nul = std::memchr(b + carried, 0, len - carried)) {
        len = static_cast<size_t>(static_cast<const char*>(nul) - b);
        end = true;
    }
    FMatcher->NewBlock();
    size_t pos = 0; // a line starts here; it is line FLineNo
    // An LF right after a CR that ended the last block belongs to that line end.
    if (FAfterCR && carried == 0 && len > 0 && b[0] == '\n') pos = 1;
    FAfterCR = false;
    if (FPassing) {
        pos = PassLine(b, len, end);
        if (pos == npos) return 0;
        if (pos == len && len > 0 && b[len - 1] == '\r') FAfterCR = true;
        if (pos == len && !end) return 0;
    }
    if (FRestCounted) {
        pos = PassCountedLine(b, len, end, lines);
        if (pos == npos) return 0;
        if (pos == len && len > 0 && b[len - 1] == '\r') FAfterCR = true;
        if (pos == len && !end) return 0;
    }
    // The whole lines: up to the text's end, or to the last line end of the bytes read now.
    size_t regionEnd = len;
    if (!end) {
        const size_t last = findLastLineEnd(b, std::max(pos, carried), len);
        if (last == npos) {
            if (!FMatcher->JudgesByNeighbours()) return PassOrCarry(b, pos, len);
            const size_t carry = ScanRuleTail(b, pos, len, stopAtFirst, lines);
            return carry != npos ? carry : len - pos;
        }
        regionEnd = last + 1;
    }
    // A line read again ends among these bytes.
    FWholeLine = false;
    while (pos < regionEnd) {
        size_t p = FMatcher->FindCandidate(b, pos, regionEnd);
        if (p >= regionEnd) break;
        // The line that holds p: an LF of a CR LF pair belongs to the line its CR ends.
        if (p > pos && b[p] == '\n' && b[p - 1] == '\r') --p;
        const size_t before = p > pos ? findLastLineEnd(b, pos, p) : npos;
        const size_t start = before == npos ? pos : before + 1;
        const size_t stop = findLineEnd(b, p, regionEnd);
        int64_t number = 0;
        if (lines && start > pos)
            FLineNo += static_cast<int64_t>(countLineEnds(b, pos, start, false));
        number = FLineNo;
        // The carried end of a line that began in an earlier block: its judged bytes skipped.
        const bool piece = FPiece && start == 0;
        const size_t at = piece ? FMatcher->FindFrom({b, stop}, FPieceSkip)
                                : FMatcher->Find({b + start, stop - start});
        if (at != TTextMatcher::npos) {
            ++FCount;
            const uint64_t from = piece ? FPieceStart : FBase + start;
            if (lines) FFound.push_back({from, FBase + stop, FBase + start + at, number});
            if (stopAtFirst) return FDone = true, 0;
        }
        // On to the next line, past the whole line end.
        pos = stop;
        if (pos < regionEnd) {
            pos += (b[pos] == '\r' && pos + 1 < len && b[pos + 1] == '\n') ? 2 : 1;
            FLineNo = number + 1;
        }
    }
    if (end) return FDone = true, 0;
    if (lines && pos < regionEnd)
        FLineNo += static_cast<int64_t>(countLineEnds(b, pos, regionEnd, false));
    // A CR that ends the bytes read now may pair with an LF the next block begins with.
    FAfterCR = regionEnd == len && b[len - 1] == '\r';
    // The piece is judged once its line ends among these bytes.
    if (FPiece && regionEnd > 0) FPiece = false;
    if (FMatcher->JudgesByNeighbours() && regionEnd < len) {
        const size_t carry = ScanRuleTail(b, regionEnd, len, stopAtFirst, lines);
        if (carry != npos) return carry;
    }
    return len - regionEnd;
}

bool TLineScanner::RuleHasRequired() const {
    return FMatcher->HasRequired();
}

size_t TLineScanner::PassOrCarry(const char* b, size_t from, size_t len) {
    if (!FCanPass || FWholeLine || FMatcher->FindRequired(b, from, len) < len) return len - from;
    FPassing = true;
    FPassedFrom = FBase + from;
    return 0;
}

size_t TLineScanner::PassLine(const char* b, size_t len, bool end) {
    const size_t e = findLineEnd(b, 0, len);
    if (FMatcher->FindRequired(b, 0, e) < e) {
        FPassing = false;
        FRecall = true;
        return npos;
    }
    if (e == len && !end) return npos;
    // The line ends here holding no match.
    FPassing = false;
    ++FLineNo;
    if (e == len) return len;
    return e + ((b[e] == '\r' && e + 1 < len && b[e + 1] == '\n') ? 2 : 1);
}

size_t TLineScanner::PassCountedLine(const char* b, size_t len, bool end, bool lines) {
    const size_t e = findLineEnd(b, 0, len);
    if (e == len && !end) return npos;
    FRestCounted = false;
    if (lines) {
        FOpenLine.End = FBase + e;
        FFound.push_back(FOpenLine);
    }
    FLineNo = FOpenLine.Number + 1;
    if (e == len) return len;
    return e + ((b[e] == '\r' && e + 1 < len && b[e + 1] == '\n') ? 2 : 1);
}

size_t TLineScanner::ScanRuleTail(const char* b, size_t from, size_t len, bool stopAtFirst,
                                  bool lines) {
    const size_t n = FMatcher->TextLength();
    const std::string_view tail(b + from, len - from);
    // A match is judged where the two bytes after it are read (a double-byte character after it
    // is then whole); one that may start later is judged with the next block.
    if (tail.size() < n + 8) return npos;
    const bool piece = FPiece && from == 0;
    const size_t skip = piece ? FPieceSkip : 0;
    const uint64_t lineStart = piece ? FPieceStart : FBase + from;
    // The vector scan for the text first: the character-wise look only from its first occurrence.
    const size_t first = FMatcher->FindCandidate(b, from + skip, len) - from;
    size_t at = TTextMatcher::npos;
    if (first < tail.size())
        at = FMatcher->FindFrom(tail, FDoubleByte ? CodePage::CharStart(tail, first, FLead, skip)
                                                  : first);
    if (at != TTextMatcher::npos && at + n + 2 <= tail.size()) {
        ++FCount;
        FPiece = false;
        if (stopAtFirst) return FDone = true, 0;
        FRestCounted = true;
        FOpenLine = {lineStart, 0, FBase + from + at, FLineNo};
        return 0;
    }
    // Carried: the characters a match may still start at (from tail.size() - n - 1 on) and the
    // character before them.
    size_t open = tail.size() - n - 1, before = open - 1;
    if (FDoubleByte) {
        const size_t c = CodePage::CharStart(tail, open, FLead, skip);
        open = c == open ? open : CodePage::NextChar(tail, c, FLead);
        before = CodePage::CharStart(tail, open - 1, FLead, skip);
    } else {
        // A few bytes more, so that the next read lands on a cache line's start: copies into an
        // aligned place run faster.
        const size_t short64 =
            (64 - (reinterpret_cast<uintptr_t>(b) + tail.size() - before) % 64) % 64;
        if (short64 <= before) before -= short64;
    }
    FPiece = true;
    FPieceStart = lineStart;
    FPieceSkip = open - before;
    return tail.size() - before;
}
