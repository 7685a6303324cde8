#pragma once
// The pieces of a state record ("TPF0…") and of its binary payloads, written out by hand, so that
// a test states the bytes it expects without going through the writer it checks.

#include <cstdint>
#include <string>
#include <string_view>

namespace RecordBytes {

// A short string: its length in one byte, then its bytes.
inline std::string shortStr(std::string_view s) {
    return std::string(1, static_cast<char>(s.size())) + std::string(s);
}
// One property: its name as a short string, then its tagged value.
inline std::string entry(std::string_view name, std::string value) {
    return shortStr(name) + value;
}
// An integer that fits a signed byte, with its tag (2).
inline std::string int8(int v) {
    return std::string{'\x02', static_cast<char>(v)};
}
// Four bytes, little-endian, untagged.
inline std::string int32le(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}
// The signature, the class name and the component name that open a record.
inline std::string head(std::string_view cls, std::string_view name) {
    return "TPF0" + shortStr(cls) + shortStr(name);
}
// The two empty lists that end a record: no more properties, no children.
inline const std::string End("\0\0", 2);

} // namespace RecordBytes
