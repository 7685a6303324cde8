#pragma once
// The process's ANSI code page, its lead bytes, and conversions to and from Unicode.

#include "platform/core/Bytes.h"
#include "platform/core/SysUtils.h"

#include <array>
#include <string>
#include <string_view>

namespace CodePage {

inline constexpr int ShiftJIS = 932;
inline constexpr int GBK = 936;
inline constexpr int Korean = 949;
inline constexpr int Big5 = 950;
inline constexpr int Latin1 = 1252;
inline constexpr int UTF8 = 65001;

// The page the locale's character set names (nl_langinfo(CODESET)); UTF-8 for plain ASCII; 1252
// when it names none we know.
int FromLocale();

// The double-byte page the locale's language suggests for text not in Unicode: Big5 for
// Traditional Chinese, GBK for Simplified Chinese, Shift_JIS for Japanese, the Korean page for
// Korean, 1252 for any other. Read from LC_ALL, LC_CTYPE, LANG in that order.
int FallbackFromLocale();
int FallbackForLanguage(std::string_view localeName);

// The process-wide ANSI code page; the locale's until SetACP is called.
int GetACP();
void SetACP(int codePage);

// 256 flags: true for the bytes that begin a double-byte character. All false for UTF-8 and
// single-byte pages, where every byte is a character of its own.
using LeadByteTable = std::array<bool, 256>;
const LeadByteTable& LeadBytes(int codePage);
inline const LeadByteTable& LeadBytes() {
    return LeadBytes(GetACP());
}
bool HasLeadBytes(int codePage);

// The iconv name of a code page ("BIG5", "CP1252", ...).
std::string IconvName(int codePage);
// True when text converts between the page and UTF-8 here.
bool IsKnown(int codePage);

// Conversions through iconv. Bytes that do not convert become '?' (to ANSI) or U+FFFD (to Unicode).
std::u16string ToUtf16(std::string_view ansi, int codePage);
std::string FromUtf16(std::u16string_view text, int codePage);
std::string ToUtf8(std::string_view ansi, int codePage);
std::string FromUtf8(std::string_view utf8, int codePage);
inline std::u16string ToUtf16(std::string_view ansi) {
    return ToUtf16(ansi, GetACP());
}
inline std::string FromUtf16(std::u16string_view text) {
    return FromUtf16(text, GetACP());
}
inline std::string ToUtf8(std::string_view ansi) {
    return ToUtf8(ansi, GetACP());
}
inline std::string FromUtf8(std::string_view utf8) {
    return FromUtf8(utf8, GetACP());
}

// `in`, in page `fromPage`, as page `toPage` in `out`; false when some character of it has no
// form there (or does not convert at all).
bool ConvertStrict(std::string_view in, int fromPage, int toPage, std::string& out);

// A text of the program's own (a caption, a unit), written as UTF-8 in the source, in the ANSI
// code page.
inline AnsiString Text(std::string_view utf8) {
    return FromUtf8(utf8);
}

// The double-byte boundary rule, the one place it is written. A lead byte and the byte after it
// are one character; any other byte is one on its own.

// Where the character after the one starting at `index` (< text.size()) starts: two bytes on for
// a lead byte with a byte after it, one byte on otherwise (a lead byte at the very end stands
// alone).
inline size_t NextChar(std::string_view text, size_t index, const LeadByteTable& lead) {
    return index +
           (lead[static_cast<unsigned char>(text[index])] && index + 1 < text.size() ? 2 : 1);
}

// The start of the character that holds the byte at `index` (<= text.size(); at the end, the
// byte a next block would bring): `index` when a character starts there, else `index - 1`, the
// byte being the second of a double-byte character. `known` (<= index) is where a character is
// known to start (0: the text's start); the scan goes back from `index` no further, so a scanner
// that keeps such a start stays fast. A byte that is no lead byte ends a character, so one starts
// right after it; from there the lead-valued bytes pair up.
inline size_t CharStart(std::string_view text, size_t index, const LeadByteTable& lead,
                        size_t known = 0) {
    size_t i = index;
    while (i > known && lead[static_cast<unsigned char>(text[i - 1])])
        --i;
    return ((index - i) & 1) == 0 ? index : index - 1;
}
inline bool IsCharStart(std::string_view text, size_t index, const LeadByteTable& lead,
                        size_t known = 0) {
    return CharStart(text, index, lead, known) == index;
}

// The one rule by which names (INI sections and idents, registry keys) compare without regard
// to case: an ASCII letter that is a character of its own is upper-cased, the bytes of a
// double-byte character stay as they are. Hands each byte of `name` so folded to `emit`. Two names
// are the same name exactly when their folded bytes are equal, so a hash of the folded bytes
// agrees with the comparison.
template <class Emit>
void ForEachFoldedByte(std::string_view name, const LeadByteTable& lead, Emit&& emit) {
    for (size_t i = 0, next; i < name.size(); i = next) {
        next = NextChar(name, i, lead);
        if (next == i + 1) {
            emit(Bytes::FoldAscii(name[i]));
            continue;
        }
        for (size_t j = i; j < next; ++j)
            emit(name[j]);
    }
}
// `name` folded by that rule.
std::string FoldedName(std::string_view name, const LeadByteTable& lead);

} // namespace CodePage
