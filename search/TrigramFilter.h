#pragma once
// A compact filter of the byte trigrams of one file's text, and what a search asks of it.
//
// The text a filter covers is every byte any search may scan in the file, whatever its encoding
// setting: the raw bytes up to the first NUL, and for a file that begins with a UTF-16 byte-order
// mark also its UTF-8 (as the automatic encoding transcodes it) up to the first U+0000. ASCII
// letters are folded to lower case before a trigram is taken, so one filter serves a search with
// and without ignore case.
//
// A filter is a Bloom filter of 2^k bits (6 <= k <= 22), two bits a trigram, both in one 32-bit
// word chosen by the top k-5 bits of a hash of it (one memory access a trigram): a filter of 2^k
// bits folds (each pair of neighbouring words OR-ed into one) into a valid one of 2^(k-1) bits.
// It is built at two bits a byte of text and folds while at most half its bits are set, so
// its size follows the distinct trigrams of the text, not its length. It can say "may hold" for
// a text that is not there, never "does not hold" for one that is.

#include "search/ScanPlan.h"
#include "search/TextEncoding.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Trigrams {

inline constexpr unsigned MinLog2Bits = 6;
inline constexpr unsigned MaxLog2Bits = 22;

// What a search needs the filter to hold: every trigram of one of the alternatives (one for each
// encoding the search reads files in). Everything: no filter can rule a file out.
struct TQuery {
    bool Everything = false;
    std::vector<std::vector<uint32_t>> Alternatives; // folded trigrams, 24 bits each
};

// The query for a plan: the needle in each encoding the plan reads files in (the code page; or
// UTF-8 and the fallback page), as plain text for the plain search, ignore case and whole word,
// and through the literals a regular expression requires (none: Everything).
TQuery QueryFor(const TScanPlan& plan);

// The runs of bytes every match of the regular expression `pattern` (in a page of the given
// kind) holds, outside any group; nullopt where no such run can be told (an alternation, inline
// options, an escape that stands for an unknown character, ...). Under `caseless` the letters k
// and s and every non-ASCII character end a run (they match other bytes: U+212A folds to k,
// U+017F to s); in a double-byte page so does every double-byte character (the line is matched
// converted, and two of a page's characters may convert alike).
enum class TPatternBytes { Single, Utf8, DoubleByte };
std::optional<std::vector<std::string>> RequiredLiterals(std::string_view pattern,
                                                         TPatternBytes bytes, bool caseless,
                                                         const CodePage::LeadByteTable& lead);

// Whether the filter (2^log2Bits bits, little-endian 64-bit words) may hold what `query` asks.
bool MayHold(std::span<const uint64_t> words, unsigned log2Bits, const TQuery& query);

// The builder sets eight trigrams at once where the processor can (the same filter as one at a
// time); tests turn that off to compare.
void SetVectorisedForTest(bool on);

// Builds one file's filter from its bytes as a scan reads them: blocks at any offset, of which
// only the bytes at the next position to take count (a second pass from the start is ignored).
class TBuilder {
public:
    // `sizeHint`: the file's size, which chooses the size the filter is built at (it folds
    // smaller at the end, as its text's distinct trigrams allow).
    explicit TBuilder(uint64_t sizeHint);
    void Feed(uint64_t offset, const char* b, size_t n);
    // The file ended at `offset`.
    void EndAt(uint64_t offset);
    // Every byte the filter covers has been taken, or the file ended.
    bool Done() const { return FEnded || (FRawDone && (!FUtf16 || FDecodedDone)); }
    uint64_t Position() const { return FPos; }
    // The filter, once Done; its size is 2^Log2Bits().
    std::vector<uint64_t> Take();
    unsigned Log2Bits() const { return FLog2; }

private:
    void Head();
    // The trigrams of one text, fed in pieces: the last two bytes (folded) of the pieces so far.
    struct TGrams {
        unsigned char Tail[2] = {};
        unsigned Have = 0;
    };
    void Grams(const unsigned char* b, size_t n, TGrams& run);
    void Raw(const unsigned char* b, size_t n);
    void Decoded(const std::string& utf8);
    std::vector<uint32_t> FWords;
    unsigned FLog2;
    uint64_t FPos = 0;
    bool FEnded = false;
    // The first three bytes, while the byte-order mark is not decided.
    std::string FHead;
    bool FHeadDone = false;
    bool FRawDone = false, FUtf16 = false, FBigEndian = false, FDecodedDone = false;
    TGrams FRawRun, FDecodedRun;
    uint64_t FTextBytes = 0;
    // UTF-16: the automatic encoding's own decoder, and its output not taken yet.
    std::optional<TUtf16Decoder> FDecoder;
    std::string FOut;
};

} // namespace Trigrams
