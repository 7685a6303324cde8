/*
 * Tells how a text is encoded and turns UTF-16 into UTF-8. The validator and the decoder both take
 * their input in blocks of any size and carry what a block leaves unfinished in their fields, so
 * blocks must come in file order. The validator's verdict, once reached, stays; the decoder needs
 * End after the last block to settle a surrogate still waiting.
 */
#include "search/TextEncoding.h"

#include "platform/core/CodePage.h"

#include <cstring>

TByteOrderMark FindByteOrderMark(std::string_view head) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(head[i]); };
    if (head.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        return {TTextEncoding::Utf8, 3};
    if (head.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) return {TTextEncoding::Utf16LE, 2};
    if (head.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) return {TTextEncoding::Utf16BE, 2};
    return {};
}

std::string EncodingName(TTextEncoding encoding, int codePage) {
    switch (encoding) {
    case TTextEncoding::Utf8:
        return "UTF-8";
    case TTextEncoding::Utf16LE:
        return "UTF-16LE";
    case TTextEncoding::Utf16BE:
        return "UTF-16BE";
    case TTextEncoding::Page:
        break;
    }
    switch (codePage) {
    case CodePage::Big5:
        return "Big5";
    case CodePage::GBK:
        return "GBK";
    case CodePage::ShiftJIS:
        return "Shift_JIS";
    case CodePage::Korean:
        return "EUC-KR";
    case CodePage::UTF8:
        return "UTF-8";
    default:
        return codePage >= 1250 && codePage <= 1258 ? "Windows-" + std::to_string(codePage)
                                                    : CodePage::IconvName(codePage);
    }
}

namespace {

// True when one of the eight bytes of `w` is zero or has its high bit set.
inline bool stopsAscii(uint64_t w) {
    // A zero byte less 1 borrows to 0xFF, whose high bit then shows, while 0x41 gives 0x40 and
    // does not. A borrow can also mark a 0x01 above a zero byte, but then the word holds a zero
    // anyway.
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    return ((w | ((w - ones) & ~w)) & highs) != 0;
}

} // namespace

TUtf8Validator::TState TUtf8Validator::Feed(const char* b, size_t n) {
    const auto* u = reinterpret_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n && FState == TState::Open; ++i) {
        if (FNeed == 0) {
            // Runs of ASCII without a NUL, eight bytes at a time.
            for (uint64_t w; i + 8 <= n; i += 8) {
                std::memcpy(&w, u + i, 8);
                // The word is not consumed: its bytes are judged singly from here, since the
                // stopping one may be any of the eight.
                if (stopsAscii(w)) break;
            }
            if (i == n) break;
            const unsigned char c = u[i];
            // A NUL where a character may start ends the text, so later calls return at once
            // without reading their bytes.
            if (c == 0) return FState = TState::Valid;
            if (c < 0x80) continue;
            FLo = 0x80;
            FHi = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) {
                FNeed = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                FNeed = 2;
                if (c == 0xE0) FLo = 0xA0; // overlong below U+0800
                if (c == 0xED) FHi = 0x9F; // surrogates
            } else if (c >= 0xF0 && c <= 0xF4) {
                FNeed = 3;
                if (c == 0xF0) FLo = 0x90; // overlong below U+10000
                if (c == 0xF4) FHi = 0x8F; // above U+10FFFF
            } else {
                return FState = TState::Invalid;
            }
            continue;
        }
        if (u[i] < FLo || u[i] > FHi) return FState = TState::Invalid; // a NUL among them
        --FNeed;
        // Just the second byte has a narrowed range: E0 80 fails because 80 is below A0, but in E0
        // A0 80 the third byte may be 80.
        FLo = 0x80;
        FHi = 0xBF;
    }
    return FState;
}

TUtf8Validator::TState TUtf8Validator::Finish() {
    // A sequence still owing bytes was cut by the end; an empty text is valid.
    if (FState == TState::Open) FState = FNeed == 0 ? TState::Valid : TState::Invalid;
    return FState;
}

void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC gives E2 82 AC: the top 4 bits, then 6 and 6.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void TUtf16Decoder::Unit(char16_t u, std::string& out) {
    if (FHigh) {
        if (u >= 0xDC00 && u <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            AppendUtf8(0x10000 + ((char32_t{FHigh} - 0xD800) << 10) + (u - 0xDC00), out);
            FHigh = 0;
            return;
        }
        // The waiting surrogate has no pair. The current unit is still handled below, and may
        // itself be a new high surrogate.
        AppendUtf8(0xFFFD, out);
        FHigh = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
        FHigh = u;
        return;
    }
    AppendUtf8(u >= 0xDC00 && u <= 0xDFFF ? 0xFFFD : u, out);
}

void TUtf16Decoder::Decode(const char* raw, size_t n, std::string& out) {
    const auto* b = reinterpret_cast<const unsigned char*>(raw);
    size_t i = 0;
    auto unit = [&](unsigned first, unsigned second) {
        Unit(static_cast<char16_t>(FBigEndian ? (first << 8 | second) : (second << 8 | first)),
             out);
    };
    // An empty block must leave the odd byte waiting, as b[0] does not exist.
    if (FOdd >= 0 && n > 0) {
        unit(static_cast<unsigned>(FOdd), b[0]);
        FOdd = -1;
        i = 1;
    }
    // A run of ASCII units, with no high surrogate waiting, is a byte each: copied at once (a
    // line read again is decoded twice).
    const size_t high = FBigEndian ? 0 : 1;
    while (i + 2 <= n) {
        // With a high surrogate waiting, j stays at i, so the next unit goes through Unit and
        // U+FFFD is written before it.
        size_t j = i;
        if (!FHigh)
            while (j + 2 <= n && b[j + high] == 0 && b[j + 1 - high] < 0x80)
                j += 2;
        if (j == i) {
            unit(b[i], b[i + 1]);
            i += 2;
            continue;
        }
        const size_t at = out.size();
        out.resize(at + (j - i) / 2);
        char* dst = out.data() + at;
        for (; i < j; i += 2)
            *dst++ = static_cast<char>(b[i + 1 - high]);
    }
    // A last single byte waits for the next block to complete its unit.
    if (i < n) FOdd = b[i];
}

void TUtf16Decoder::End(std::string& out) {
    if (FHigh) AppendUtf8(0xFFFD, out);
    // Clearing both fields lets the decoder start another text of the same byte order.
    FHigh = 0;
    FOdd = -1;
}
