#pragma once
// Byte helpers shared by the record formats and the text parsers: little-endian integers,
// UTF-16LE, short strings, a bounded read cursor, and ASCII blanks and case.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Bytes {

// Appends `v`'s low `width` bytes (1 to 8), least significant first.
inline void PutLE(std::string& out, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutInt32(std::string& out, int32_t v) {
    PutLE(out, static_cast<uint32_t>(v), 4);
}
inline void PutInt16(std::string& out, int16_t v) {
    PutLE(out, static_cast<uint16_t>(v), 2);
}
// The little-endian number in the first (at most 8) bytes of `b`.
inline uint64_t GetLE(std::string_view b) {
    uint64_t u = 0;
    for (size_t i = b.size() < 8 ? b.size() : 8; i-- > 0;)
        u = (u << 8) | static_cast<unsigned char>(b[i]);
    return u;
}

// UTF-16 code units as pairs of bytes, low byte first; an odd last byte is ignored.
std::string ToUtf16LE(std::u16string_view text);
std::u16string FromUtf16LE(std::string_view bytes);

// The longest text a length byte counts.
inline constexpr size_t MaxShortString = 255;
// A length byte and the text, cut to MaxShortString bytes.
void PutShortString(std::string& out, std::string_view s);

// A read cursor over bytes that never moves past their end: asked for more than is left, it calls
// `onShort`, which raises the caller's own error.
class TByteCursor {
public:
    using ShortHandler = void (*)();
    TByteCursor(std::string_view bytes, ShortHandler onShort) : FBytes(bytes), FOnShort(onShort) {}

    size_t Position() const { return FPos; }
    size_t Left() const { return FBytes.size() - FPos; }
    std::string_view Take(size_t n) {
        if (n > Left()) Short();
        std::string_view v = FBytes.substr(FPos, n);
        FPos += n;
        return v;
    }
    uint8_t Byte() { return static_cast<uint8_t>(Take(1)[0]); }
    uint8_t Peek() {
        if (Left() == 0) Short();
        return static_cast<uint8_t>(FBytes[FPos]);
    }
    // A little-endian number of `width` (1 to 4) bytes.
    uint32_t UInt(size_t width) { return static_cast<uint32_t>(GetLE(Take(width))); }
    int32_t Int32() { return static_cast<int32_t>(UInt(4)); }
    int16_t Int16() { return static_cast<int16_t>(UInt(2)); }
    std::string_view ShortString() { return Take(Byte()); }

private:
    [[noreturn]] void Short() {
        FOnShort();
        __builtin_unreachable(); // the handler raises
    }
    std::string_view FBytes;
    size_t FPos = 0;
    ShortHandler FOnShort;
};

// A blank inside a line: space or tab.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
// `s` without the bytes of `set` at its start, at its end, or at both.
std::string_view TrimLeft(std::string_view s, std::string_view set = " \t");
std::string_view TrimRight(std::string_view s, std::string_view set = " \t");
inline std::string_view TrimBlanks(std::string_view s) {
    return TrimRight(TrimLeft(s));
}

// 'a' to 'z' upper-cased; every other byte as it is.
inline char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// True when every byte is below 0x80.
bool IsAscii(std::string_view s);
// Equal but for the case of ASCII letters: how names of properties and components compare.
bool SameName(std::string_view a, std::string_view b);

} // namespace Bytes
