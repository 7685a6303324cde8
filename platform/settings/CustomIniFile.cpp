/*
 * Converts integers, floats, booleans and bytes to and from the text a settings back-end stores.
 * The typed reads fetch the text through ReadString with an empty default and parse it, so for
 * numbers a missing value and a malformed one both give the caller's default. The typed writes
 * format the value and hand it to WriteString. ReadBool goes through ReadInteger but WriteBool
 * does not go through WriteInteger, so overriding the integer pair changes only how booleans are
 * read.
 */
#include "platform/settings/CustomIniFile.h"

#include "platform/core/Bytes.h"
#include "platform/core/CodePage.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes the hexadecimal prefix 0x, 0X or $ off the text; true when there was one.
bool takeHexPrefix(std::string_view& s) {
    if (s.starts_with('$')) {
        s.remove_prefix(1);
        return true;
    }
    if (s.starts_with("0x") || s.starts_with("0X")) {
        s.remove_prefix(2);
        return true;
    }
    return false;
}

// For a number's text that std::from_chars accepts but finds beyond a double's range: true when
// it lies beyond the largest double, false when it lies closer to zero than the smallest.
bool beyondLargest(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    size_t e = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, e);
    size_t point = std::min(mantissa.find('.'), mantissa.size());
    // In 123.4 the point is at 3 and the first digit at 0, so power is 2; in 0.05 they are at 1
    // and 3, so power is -2.
    size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) return false;
    // The power of ten of the first significant digit, then the exponent's on top.
    int64_t power = first < point ? static_cast<int64_t>(point - first) - 1
                                  : -static_cast<int64_t>(first - point);
    if (e == std::string_view::npos) return power >= 0;
    std::string_view exp = text.substr(e + 1);
    if (exp.starts_with('+')) exp.remove_prefix(1);
    int64_t exponent = 0;
    // An exponent beyond 64 bits outweighs any mantissa a text can hold.
    if (std::from_chars(exp.data(), exp.data() + exp.size(), exponent).ec != std::errc())
        return !exp.starts_with('-');
    // The text is already known to be out of range, so the sign of power plus exponent decides:
    // 0.05e400 gives 400 >= 2, too large. Comparing instead of adding keeps an exponent near the
    // 64-bit limit from overflowing.
    return exponent >= -power;
}

} // namespace

bool AnsiSameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const auto& lead = CodePage::LeadBytes();
    return a.size() == b.size() && CodePage::FoldedName(a, lead) == CodePage::FoldedName(b, lead);
}

namespace IniText {

// The sign comes before the prefix, so -$10 is -16. Leading blanks are skipped, but a trailing one
// is no digit and makes the text fail; value is set only on success.
bool ParseInt(std::string_view text, int32_t& value) {
    std::string_view s = Bytes::TrimLeft(text);
    bool negative = false;
    if (s.starts_with('-') || s.starts_with('+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    bool hex = takeHexPrefix(s);
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        int d = hex ? hexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        // Checked after each digit, so the next multiplication can't overflow 64 bits.
        if (v > 0xFFFFFFFFull) return false;
    }
    if (hex) {
        uint32_t bits = static_cast<uint32_t>(v);
        // Hexadecimal text gives the 32-bit pattern: $FFFFFFFF reads as -1, and a minus sign
        // negates modulo 2^32, so -$FFFFFFFF is 1.
        value = static_cast<int32_t>(negative ? 0u - bits : bits);
        return true;
    }
    // The negative side reaches one further; 2147483648 is then negated in 64 bits, where it fits.
    if (v > (negative ? 2147483648ull : 2147483647ull)) return false;
    value = static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
    return true;
}

AnsiString FormatFloat(double value) {
    if (value != value) return "NAN";
    if (value == std::numeric_limits<double>::infinity()) return "INF";
    if (value == -std::numeric_limits<double>::infinity()) return "-INF";
    // As printf's %.15G in the C locale, whatever the process's locale says.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    AnsiString out(buf, ec == std::errc() ? end : buf);
    size_t point = out.find('.');
    if (point != AnsiString::npos) out.replace(point, 1, DecimalSeparator());
    // The exponent carries no '+' and no leading zeros: 1E20, 1.5E-7.
    size_t e = out.find('e');
    if (e == AnsiString::npos) return out;
    AnsiString mantissa = out.substr(0, e);
    // 1.5e-07 splits into 1.5 and -07; the sign is set aside, the zeros go, and the result is
    // 1.5E-7.
    std::string_view exp(out.c_str() + e + 1);
    bool negative = exp.starts_with('-');
    if (exp.starts_with('-') || exp.starts_with('+')) exp.remove_prefix(1);
    while (exp.size() > 1 && exp.front() == '0')
        exp.remove_prefix(1);
    return mantissa + "E" + (negative ? "-" : "") + AnsiString(exp);
}

bool ParseFloat(std::string_view text, double& value) {
    std::string s(Bytes::TrimBlanks(text));
    const AnsiString separator = DecimalSeparator();
    if (separator != "." && !separator.empty()) {
        size_t at = s.find(separator);
        if (at != std::string::npos) {
            // One separator, and not next to a '.' as well.
            if (s.find('.') != std::string::npos) return false;
            // With ',' as separator, 1,5 becomes 1.5; in 1,2,3 only the first is replaced, and the
            // second then ends the number early, so the text fails.
            s.replace(at, separator.size(), ".");
        }
    }
    std::string_view v(s);
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty()) return false;
    double d = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    // Trailing characters make the text fail, and so does text that is no number, where end stays
    // at the start.
    if (end != v.data() + v.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        // The nearest finite double of its sign. The text of the largest double lies beyond it
        // (1.79769313486232E308), so this is how that double reads back.
        d = beyondLargest(v) ? std::numeric_limits<double>::max() : 0.0;
        // -1e400 gives the lowest finite double and -1e-400 gives -0.0.
        value = v.starts_with('-') ? -d : d;
        return true;
    }
    if (ec != std::errc()) return false;
    value = d;
    return true;
}

AnsiString BytesToHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    AnsiString out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so that bytes from 0x80 up don't give a negative index into digits.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string HexToBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 2);
    // A last digit without a partner is dropped: 4A4 gives the one byte 4A.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int hi = hexDigit(text[i]);
        int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

} // namespace IniText

int32_t TCustomIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident,
                                    int32_t def) {
    int32_t value = 0;
    return IniText::ParseInt(ReadString(section, ident, ""), value) ? value : def;
}

void TCustomIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident,
                                  int32_t value) {
    WriteString(section, ident, std::to_string(value));
}

bool TCustomIniFile::ReadBool(const AnsiString& section, const AnsiString& ident, bool def) {
    // Any nonzero integer is true; text that is no integer, such as yes, gives def.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const AnsiString& section, const AnsiString& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const AnsiString& section, const AnsiString& ident, double def) {
    double value = 0;
    return IniText::ParseFloat(ReadString(section, ident, ""), value) ? value : def;
}

void TCustomIniFile::WriteFloat(const AnsiString& section, const AnsiString& ident, double value) {
    WriteString(section, ident, IniText::FormatFloat(value));
}

int64_t TCustomIniFile::ReadBinaryStream(const AnsiString& section, const AnsiString& ident,
                                         TStream& value) {
    std::string bytes = IniText::HexToBytes(ReadString(section, ident, ""));
    // No stored bytes, or text whose first pair isn't hexadecimal, leave the stream untouched.
    if (bytes.empty()) return 0;
    int64_t pos = value.Position();
    value.WriteBytes(bytes);
    value.SetPosition(pos);
    return static_cast<int64_t>(bytes.size());
}

void TCustomIniFile::WriteBinaryStream(const AnsiString& section, const AnsiString& ident,
                                       TStream& value) {
    WriteString(section, ident, IniText::BytesToHex(value.ReadRest()));
}

// Values kept as text have no integer type; a back-end that stores typed integers overrides this.
bool TCustomIniFile::ValueIsInteger(const AnsiString&, const AnsiString&) {
    return false;
}
