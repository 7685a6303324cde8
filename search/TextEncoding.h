#pragma once
// How a file's bytes are read when each file is in its own encoding: a UTF-16 byte-order mark,
// else strict UTF-8 over the whole text, else the fallback code page. The checks here are
// streaming: they see the bytes block by block, as a scan reads them, and never look past what
// they are given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class TTextEncoding { Page, Utf8, Utf16LE, Utf16BE };

// The byte-order mark a file's first bytes begin with (Length 0 and Page when none). `head` is
// the file's first three bytes, or all of them when it is shorter.
struct TByteOrderMark {
    TTextEncoding Encoding = TTextEncoding::Page;
    size_t Length = 0;
};
TByteOrderMark FindByteOrderMark(std::string_view head);

// The short name of an encoding ("UTF-8", "UTF-16LE", "Big5", "Windows-1252", ...); for Page,
// the name of `codePage`.
std::string EncodingName(TTextEncoding encoding, int codePage);

// Judges whether a text is strict UTF-8, as its bytes come: no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut by the text's end. The text ends at its first NUL
// (bytes after it are never looked at) or where Finish is called.
class TUtf8Validator {
public:
    enum class TState { Open, Valid, Invalid };
    // Judges the next `n` bytes of the text; the state after them.
    TState Feed(const char* b, size_t n);
    // The text ended with the bytes fed so far.
    TState Finish();
    TState State() const { return FState; }

private:
    TState FState = TState::Open;
    unsigned FNeed = 0;                   // continuation bytes the character being read still owes
    unsigned char FLo = 0x80, FHi = 0xBF; // the range of the next continuation byte
};

// UTF-16 code units to UTF-8, as the raw bytes come: U+0000 becomes a NUL byte, CR and LF units
// become CR and LF, a surrogate without its pair becomes U+FFFD; End drops an odd last byte.
class TUtf16Decoder {
public:
    explicit TUtf16Decoder(bool bigEndian) : FBigEndian(bigEndian) {}
    // Appends the UTF-8 of the units that `n` more raw bytes complete to `out`.
    void Decode(const char* raw, size_t n, std::string& out);
    // The raw bytes ended: a high surrogate still waiting for its pair is appended as U+FFFD.
    void End(std::string& out);
    // The raw bytes taken that no output stands for yet (an odd byte, a high surrogate): a decoder
    // started afresh that many bytes before the next raw byte goes on with the same output.
    size_t Pending() const { return (FOdd >= 0 ? 1 : 0) + (FHigh ? 2 : 0); }

private:
    void Unit(char16_t u, std::string& out);
    bool FBigEndian;
    int FOdd = -1;      // the first byte of a unit whose second byte is still to come
    char16_t FHigh = 0; // a high surrogate waiting for its low one
};

// Appends the UTF-8 of code point `cp` (<= U+10FFFF) to `out`.
void AppendUtf8(char32_t cp, std::string& out);
