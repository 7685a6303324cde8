#pragma once
// The automatic encoding the slow, obvious way: a file's encoding decided from its mark or by
// decoding its whole text, a UTF-16 text decoded unit by unit into code points, and the lines
// then matched by the references of SearchTestUtil.h. Written from the rules, not from the engine.

#include "platform/core/CodePage.h"
#include "search/SearchOptions.h"
#include "search/TextEncoding.h"

#include "SearchTestUtil.h"

#include <string>
#include <string_view>

namespace SearchTest {

// True when every character of `text` is a UTF-8 sequence of the shortest form for a code point
// up to U+10FFFF that is no surrogate.
inline bool IsStrictUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        if (n == 0 || i + n > text.size()) return false;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = cp << 6 | (t & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

inline TTextEncoding ReferenceEncoding(std::string_view file) {
    if (file.substr(0, 2) == "\xFF\xFE") return TTextEncoding::Utf16LE;
    if (file.substr(0, 2) == "\xFE\xFF") return TTextEncoding::Utf16BE;
    if (file.substr(0, 3) == "\xEF\xBB\xBF") return TTextEncoding::Utf8;
    return IsStrictUtf8(file.substr(0, file.find('\0'))) ? TTextEncoding::Utf8
                                                         : TTextEncoding::Page;
}

// The bytes of UTF-16 units in either order, with the byte-order mark in front when `mark`.
inline std::string Utf16Bytes(std::u16string_view text, bool bigEndian, bool mark) {
    std::string out;
    if (mark) out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// The code points of UTF-16 bytes: pairs of surrogates joined, any other surrogate U+FFFD, an
// odd last byte dropped.
inline std::u32string DecodeUtf16(std::string_view raw, bool bigEndian) {
    std::vector<char16_t> units;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        const auto a = static_cast<unsigned char>(raw[i]),
                   b = static_cast<unsigned char>(raw[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    std::u32string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            out += (high || low) ? U'\xFFFD' : static_cast<char32_t>(u);
        }
    }
    return out;
}

inline std::string Utf8Of(const std::u32string& text) {
    std::string out;
    for (char32_t c : text)
        AppendUtf8(c, out);
    return out;
}

// The file's text as the lines are matched in it, and the page that text is in.
struct TReferenceText {
    std::string Bytes;
    int Page = CodePage::UTF8;
};
inline TReferenceText ReferenceText(std::string_view file, int fallback) {
    switch (ReferenceEncoding(file)) {
    case TTextEncoding::Utf16LE:
        return {Utf8Of(DecodeUtf16(file.substr(2), false))};
    case TTextEncoding::Utf16BE:
        return {Utf8Of(DecodeUtf16(file.substr(2), true))};
    case TTextEncoding::Utf8:
        return {std::string(file.substr(file.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0))};
    case TTextEncoding::Page:
        break;
    }
    return {std::string(file), fallback};
}

// The lines of `file` that hold `text` (in page `textPage`) in automatic mode.
inline int64_t ReferenceAutoCount(std::string_view file, std::string_view text, int textPage,
                                  int fallback, const TSearchOptions& o) {
    const TReferenceText t = ReferenceText(file, fallback);
    std::string needle(text);
    if (textPage != t.Page && !CodePage::ConvertStrict(text, textPage, t.Page, needle)) return 0;
    if (needle.empty()) return 0;
    if (!o.Regex && needle.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return 0;
    return static_cast<int64_t>(ReferenceLines(t.Bytes, needle, t.Page, o).size());
}

} // namespace SearchTest
