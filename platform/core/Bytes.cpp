/*
 * Converts UTF-16 text to and from bytes, writes length-prefixed strings, and trims and compares
 * byte strings. The trimmers return views into the caller's bytes, which must outlive the result.
 */
#include "platform/core/Bytes.h"

#include <algorithm>

namespace Bytes {

std::string ToUtf16LE(std::u16string_view text) {
    std::string out;
    out.reserve(2 * text.size());
    for (char16_t c : text)
        PutLE(out, c, 2);
    return out;
}

std::u16string FromUtf16LE(std::string_view bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(GetLE(bytes.substr(2 * i, 2)));
    return out;
}

void PutShortString(std::string& out, std::string_view s) {
    // Cut before the length is written, so that it fits one byte.
    s = s.substr(0, std::min(s.size(), MaxShortString));
    out.push_back(static_cast<char>(s.size()));
    out.append(s);
}

std::string_view TrimLeft(std::string_view s, std::string_view set) {
    size_t b = s.find_first_not_of(set);
    // When nothing but bytes of the set is found, the start is the size, which gives an empty
    // view; npos would make substr throw.
    return s.substr(b == std::string_view::npos ? s.size() : b);
}

std::string_view TrimRight(std::string_view s, std::string_view set) {
    size_t e = s.find_last_not_of(set);
    return s.substr(0, e == std::string_view::npos ? 0 : e + 1);
}

bool IsAscii(std::string_view s) {
    // Where char is signed, bytes from 0x80 up would be negative and pass without the cast.
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

} // namespace Bytes
