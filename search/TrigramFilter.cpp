#include "search/TrigramFilter.h"

#include "search/EncodingScanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace Trigrams {
namespace {

constexpr unsigned char fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// A trigram's word (32 bits) in a filter of 2^log2 bits, the top bits of one hash of it (so that
// a filter folds by OR-ing neighbouring words), and its two bits in that word, the top bits of
// another: one memory access a trigram. Built the same by the vectorised builder.
constexpr uint32_t WordFactor = 0x9E3779B1u, BitFactor = 0x85EBCA77u;
inline uint32_t wordOf(uint32_t trigram, unsigned log2) {
    return (trigram * WordFactor) >> (32 - (log2 - 5));
}
inline uint32_t maskOf(uint32_t trigram) {
    const uint32_t h = trigram * BitFactor;
    return uint32_t{1} << (h >> 27) | uint32_t{1} << ((h >> 22) & 31);
}

uint32_t wordAt(const uint64_t* words, uint32_t i) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(words) + 4 * size_t{i}, 4);
    return w;
}

// Bits of filter a byte of text a filter is built with (folded smaller when its text held fewer
// distinct trigrams), and the largest filter built.
constexpr uint64_t BuildBitsPerByte = 2;
constexpr unsigned MaxBuildLog2Bits = MaxLog2Bits;

unsigned log2For(uint64_t bytes) {
    const uint64_t bits = std::max<uint64_t>(bytes * BuildBitsPerByte, 1);
    const unsigned log2 = static_cast<unsigned>(std::bit_width(bits - 1));
    return std::clamp(log2, MinLog2Bits, MaxBuildLog2Bits);
}

// A filter folds while no more than this share of its bits would be set: a query of q trigrams
// then passes a file that holds none of them about once in (1 / share^2)^q.
constexpr double MaxSetShare = 0.5;

// A trigram: its three folded bytes, the first in the low byte.
void addGrams(std::string_view run, std::vector<uint32_t>& grams) {
    for (size_t i = 0; i + 3 <= run.size(); ++i) {
        const auto at = [&](size_t k) { return static_cast<uint32_t>(fold(run[i + k])); };
        grams.push_back(at(0) | at(1) << 8 | at(2) << 16);
    }
}

bool isWordEscape(char c) {
    // Escapes that stand for a class of characters or an assertion, and take no argument.
    return std::strchr("dDwWsSbBhHvVRX", c) != nullptr;
}

// How many bytes the character at p[i] takes.
size_t charLength(std::string_view p, size_t i, TPatternBytes bytes,
                  const CodePage::LeadByteTable& lead) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (bytes == TPatternBytes::DoubleByte && lead[c] && i + 1 < p.size()) return 2;
    if (bytes != TPatternBytes::Utf8 || c < 0xC0) return 1;
    size_t n = 1;
    while (i + n < p.size() && (static_cast<unsigned char>(p[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// `{...}` at p[i] is a quantifier: digits, commas and blanks up to a `}`.
size_t quantifierEnd(std::string_view p, size_t i) {
    for (size_t j = i + 1; j < p.size(); ++j) {
        if (p[j] == '}') return j + 1;
        if (!std::strchr("0123456789, ", p[j])) return 0;
    }
    return 0;
}

} // namespace

std::optional<std::vector<std::string>> RequiredLiterals(std::string_view p, TPatternBytes bytes,
                                                         bool caseless,
                                                         const CodePage::LeadByteTable& lead) {
    std::vector<std::string> runs;
    std::string run;
    size_t lastAtom = 0; // the bytes of the run's last character, which a quantifier may take
    int depth = 0;
    auto flush = [&] {
        if (depth == 0 && !run.empty()) runs.push_back(run);
        run.clear();
        lastAtom = 0;
    };
    auto skipModifier = [&](size_t i) {
        return i < p.size() && (p[i] == '?' || p[i] == '+') ? i + 1 : i;
    };
    size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        std::string_view atom;
        if (c == '\\') {
            if (i + 1 >= p.size()) return std::nullopt;
            const auto d = static_cast<unsigned char>(p[i + 1]);
            if (d >= 0x80) return std::nullopt;
            if (std::isalnum(d)) {
                if (!isWordEscape(static_cast<char>(d))) return std::nullopt;
                flush();
                i += 2;
                continue;
            }
            atom = p.substr(i + 1, 1);
            i += 2;
        } else if (c == '|') {
            return std::nullopt;
        } else if (c == '(') {
            if (i + 1 < p.size() && (p[i + 1] == '?' || p[i + 1] == '*')) return std::nullopt;
            flush();
            ++depth;
            ++i;
            continue;
        } else if (c == ')') {
            flush();
            if (--depth < 0) return std::nullopt;
            ++i;
            continue;
        } else if (c == '[') {
            size_t j = i + 1;
            if (j < p.size() && p[j] == '^') ++j;
            if (j < p.size() && p[j] == ']') ++j;
            while (j < p.size() && p[j] != ']') {
                if (p[j] == '\\') {
                    j += 2;
                } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
                    const size_t end = p.find(":]", j + 2);
                    if (end == std::string_view::npos) return std::nullopt;
                    j = end + 2;
                } else {
                    j += charLength(p, j, bytes, lead);
                }
            }
            if (j >= p.size()) return std::nullopt;
            flush();
            i = j + 1;
            continue;
        } else if (c == '.' || c == '^' || c == '$') {
            flush();
            ++i;
            continue;
        } else if (c == '*' || c == '?' || (c == '{' && quantifierEnd(p, i))) {
            // The character before may be absent: it leaves the run.
            run.resize(run.size() - lastAtom);
            flush();
            i = skipModifier(c == '{' ? quantifierEnd(p, i) : i + 1);
            continue;
        } else if (c == '+') {
            flush();
            i = skipModifier(i + 1);
            continue;
        } else if (c == '{') {
            flush();
            ++i;
            continue;
        } else {
            atom = p.substr(i, charLength(p, i, bytes, lead));
            i += atom.size();
        }
        const bool ascii = static_cast<unsigned char>(atom[0]) < 0x80;
        const bool other = (!ascii && (caseless || bytes == TPatternBytes::DoubleByte)) ||
                           (caseless && std::strchr("kKsS", atom[0]));
        if (other) {
            flush();
            continue;
        }
        if (depth == 0) {
            run += atom;
            lastAtom = atom.size();
        }
    }
    if (depth != 0) return std::nullopt;
    flush();
    return runs;
}

TQuery QueryFor(const TScanPlan& plan) {
    TQuery q;
    const TSearchOptions& o = plan.Options;
    auto add = [&](std::string_view needle, int page, const CodePage::LeadByteTable& lead) {
        std::vector<std::string> runs;
        if (!o.Regex) {
            runs.emplace_back(needle);
        } else {
            const bool doubleByte = std::find(lead.begin(), lead.end(), true) != lead.end();
            const TPatternBytes bytes = page == CodePage::UTF8 ? TPatternBytes::Utf8
                                        : doubleByte           ? TPatternBytes::DoubleByte
                                                               : TPatternBytes::Single;
            auto required = RequiredLiterals(needle, bytes, o.IgnoreCase, lead);
            if (!required) {
                q.Everything = true;
                return;
            }
            runs = std::move(*required);
        }
        std::vector<uint32_t> grams;
        for (const std::string& run : runs)
            addGrams(run, grams);
        if (grams.empty()) q.Everything = true;
        std::sort(grams.begin(), grams.end());
        grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
        q.Alternatives.push_back(std::move(grams));
    };
    if (plan.Auto) {
        if (plan.Auto->Utf8CanMatch)
            add(plan.Auto->Utf8Needle, CodePage::UTF8, CodePage::LeadBytes(CodePage::UTF8));
        if (plan.Auto->PageCanMatch)
            add(plan.Auto->PageNeedle, plan.Auto->Page, plan.Auto->PageLead);
    } else {
        add(plan.Needle, plan.Page, plan.Lead);
    }
    return q;
}

bool MayHold(std::span<const uint64_t> words, unsigned log2Bits, const TQuery& query) {
    if (query.Everything) return true;
    for (const std::vector<uint32_t>& grams : query.Alternatives) {
        bool all = true;
        for (const uint32_t g : grams) {
            const uint32_t mask = maskOf(g);
            if ((wordAt(words.data(), wordOf(g, log2Bits)) & mask) != mask) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

namespace {

// The trigrams at folded[0..n) (folded[n] readable), as the builder sets them.
void setGrams(uint32_t* words, unsigned log2, const unsigned char* folded, size_t n) {
    const unsigned shift = 32 - (log2 - 5);
    for (size_t i = 0; i + 3 <= n; ++i) {
        uint32_t g;
        std::memcpy(&g, folded + i, 4);
        g &= 0xFFFFFF;
        const uint32_t h = g * BitFactor;
        words[(g * WordFactor) >> shift] |= uint32_t{1} << (h >> 27) | uint32_t{1}
                                                                           << ((h >> 22) & 31);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight trigrams at once: their words and masks in vector registers, then set one by one.
__attribute__((target("avx2"))) void setGramsAvx2(uint32_t* words, unsigned log2,
                                                  const unsigned char* folded, size_t n) {
    const unsigned shift = 32 - (log2 - 5);
    const __m256i pick = _mm256_setr_epi8(0, 1, 2, -1, 1, 2, 3, -1, 2, 3, 4, -1, 3, 4, 5, -1, //
                                          4, 5, 6, -1, 5, 6, 7, -1, 6, 7, 8, -1, 7, 8, 9, -1);
    const __m256i wordFactor = _mm256_set1_epi32(static_cast<int>(WordFactor));
    const __m256i bitFactor = _mm256_set1_epi32(static_cast<int>(BitFactor));
    const __m256i one = _mm256_set1_epi32(1), low5 = _mm256_set1_epi32(31);
    const __m128i shiftBy = _mm_cvtsi32_si128(static_cast<int>(shift));
    alignas(32) uint32_t at[8], mask[8];
    size_t i = 0;
    // Sixteen bytes read for eight trigrams: up to folded[i + 15].
    for (; i + 16 <= n + 1; i += 8) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(folded + i));
        const __m256i g = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), pick);
        const __m256i w = _mm256_srl_epi32(_mm256_mullo_epi32(g, wordFactor), shiftBy);
        const __m256i h = _mm256_mullo_epi32(g, bitFactor);
        const __m256i m = _mm256_or_si256(
            _mm256_sllv_epi32(one, _mm256_srli_epi32(h, 27)),
            _mm256_sllv_epi32(one, _mm256_and_si256(_mm256_srli_epi32(h, 22), low5)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), w);
        _mm256_store_si256(reinterpret_cast<__m256i*>(mask), m);
        for (int k = 0; k < 8; ++k)
            words[at[k]] |= mask[k];
    }
    setGrams(words, log2, folded + i, n - i);
}

bool avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

bool vectorised = true;

} // namespace

void SetVectorisedForTest(bool on) {
    vectorised = on;
}

TBuilder::TBuilder(uint64_t sizeHint) : FLog2(log2For(sizeHint)) {
    FWords.assign(size_t{1} << (FLog2 - 5), 0);
}

void TBuilder::Grams(const unsigned char* b, size_t n, TGrams& run) {
    // Folded into a buffer after the run's last two bytes; each trigram is then read from it in
    // one load, no trigram waiting for the one before.
    constexpr size_t Chunk = 4096;
    unsigned char folded[2 + Chunk + 2];
    uint32_t* const words = FWords.data();
    while (n) {
        const size_t take = std::min(n, Chunk);
        const size_t have = run.Have;
        std::memcpy(folded, run.Tail, have);
        for (size_t i = 0; i < take; ++i) {
            const unsigned char c = b[i];
            folded[have + i] = static_cast<unsigned char>(
                c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
        }
        const size_t len = have + take;
        folded[len] = 0;
#if defined(__x86_64__) && defined(__GNUC__)
        if (vectorised && avx2())
            setGramsAvx2(words, FLog2, folded, len);
        else
#endif
            setGrams(words, FLog2, folded, len);
        run.Have = static_cast<unsigned>(std::min<size_t>(len, 2));
        std::memcpy(run.Tail, folded + len - run.Have, run.Have);
        b += take;
        n -= take;
    }
}

void TBuilder::Raw(const unsigned char* b, size_t n) {
    if (FRawDone) return;
    const void* nul = std::memchr(b, 0, n);
    const size_t text = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - b) : n;
    Grams(b, text, FRawRun);
    FTextBytes += text;
    if (nul) FRawDone = true;
}

void TBuilder::Decoded(const std::string& utf8) {
    if (FDecodedDone) return;
    const size_t nul = utf8.find('\0');
    const size_t text = nul == std::string::npos ? utf8.size() : nul;
    Grams(reinterpret_cast<const unsigned char*>(utf8.data()), text, FDecodedRun);
    FTextBytes += text;
    if (nul != std::string::npos) FDecodedDone = true;
}

// The mark is judged on the file's first three bytes (or all of them when it is shorter), as
// the automatic encoding's reader judges it.
void TBuilder::Head() {
    FHeadDone = true;
    const TByteOrderMark mark = FindByteOrderMark(FHead);
    FUtf16 = mark.Encoding == TTextEncoding::Utf16LE || mark.Encoding == TTextEncoding::Utf16BE;
    if (!FUtf16) return;
    FDecoder.emplace(mark.Encoding == TTextEncoding::Utf16BE);
    FDecoder->Decode(FHead.data() + mark.Length, FHead.size() - mark.Length, FOut);
    Decoded(FOut);
    FOut.clear();
}

void TBuilder::Feed(uint64_t offset, const char* b, size_t n) {
    if (FEnded || offset > FPos || offset + n <= FPos) return;
    const size_t skip = static_cast<size_t>(FPos - offset);
    b += skip;
    n -= skip;
    FPos += n;
    Raw(reinterpret_cast<const unsigned char*>(b), n);
    if (!FHeadDone) {
        const size_t take = std::min(n, 3 - FHead.size());
        FHead.append(b, take);
        b += take;
        n -= take;
        if (FHead.size() < 3) return;
        Head();
    }
    if (FUtf16 && !FDecodedDone && n) {
        FDecoder->Decode(b, n, FOut);
        Decoded(FOut);
        FOut.clear();
    }
}

void TBuilder::EndAt(uint64_t offset) {
    if (FEnded || offset != FPos) return;
    if (!FHeadDone) Head();
    if (FUtf16 && !FDecodedDone) {
        FDecoder->End(FOut);
        Decoded(FOut);
        FOut.clear();
    }
    FEnded = true;
}

namespace {

// The bits set in the filter `words` would have folded once: a pair of words each.
uint64_t setAfterFold(const uint32_t* words, size_t half) {
    uint64_t set = 0;
    for (size_t i = 0; i < half; ++i)
        set += static_cast<uint64_t>(std::popcount(words[2 * i] | words[2 * i + 1]));
    return set;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) uint64_t setAfterFoldPopcnt(const uint32_t* words, size_t half) {
    uint64_t set = 0;
    for (size_t i = 0; i < half; ++i)
        set += static_cast<uint64_t>(__builtin_popcount(words[2 * i] | words[2 * i + 1]));
    return set;
}
#endif

} // namespace

std::vector<uint64_t> TBuilder::Take() {
    // Folds (neighbouring words OR-ed) while the smaller filter keeps few enough bits set.
    while (FLog2 > MinLog2Bits) {
        const size_t half = FWords.size() / 2;
#if defined(__x86_64__) && defined(__GNUC__)
        static const bool popcnt = __builtin_cpu_supports("popcnt");
        const uint64_t set =
            popcnt ? setAfterFoldPopcnt(FWords.data(), half) : setAfterFold(FWords.data(), half);
#else
        const uint64_t set = setAfterFold(FWords.data(), half);
#endif
        if (static_cast<double>(set) > MaxSetShare * static_cast<double>(half * 32)) break;
        for (size_t i = 0; i < half; ++i)
            FWords[i] = FWords[2 * i] | FWords[2 * i + 1];
        FWords.resize(half);
        --FLog2;
    }
    // Of its own size (the filter is kept long after its builder is gone), in 64-bit words.
    std::vector<uint64_t> words(FWords.size() / 2);
    std::memcpy(words.data(), FWords.data(), words.size() * 8);
    return words;
}

} // namespace Trigrams
