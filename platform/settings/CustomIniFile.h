#pragma once
// The interface every settings back-end offers: typed values under a section and an ident.

#include "platform/core/Classes.h"
#include "platform/core/SysUtils.h"

#include <cstdint>
#include <string_view>

// Text comparison that folds the ASCII letters only, never inside a double-byte character of the
// ANSI code page.
bool AnsiSameText(std::string_view a, std::string_view b);

// The text encodings of the INI file, shared by every back-end that stores numbers as text.
namespace IniText {
// Decimal with an optional sign, or hexadecimal after 0x, 0X or $; false when the text is not a
// 32-bit integer.
bool ParseInt(std::string_view text, int32_t& value);
// General number form: at most 15 significant digits, the user's decimal separator.
AnsiString FormatFloat(double value);
// Takes the user's decimal separator, and '.' as well, so that files written with '.' still read.
// A text beyond the range of doubles reads as the nearest finite double of its sign: the largest,
// or zero. So every finite double's text reads back as a double with the same text.
bool ParseFloat(std::string_view text, double& value);
// Two upper-case hexadecimal digits per byte, high nibble first.
AnsiString BytesToHex(std::string_view bytes);
// Digit pairs of either case; decoding stops at the first pair that is not two digits.
std::string HexToBytes(std::string_view text);
} // namespace IniText

// A back-end: the section comes first, the ident second. Reads of a missing value give the
// default (binary: no bytes). The typed operations default to the INI file's text encodings over
// ReadString and WriteString.
class TCustomIniFile {
public:
    virtual ~TCustomIniFile() = default;

    virtual AnsiString ReadString(const AnsiString& section, const AnsiString& ident,
                                  const AnsiString& def) = 0;
    virtual void WriteString(const AnsiString& section, const AnsiString& ident,
                             const AnsiString& value) = 0;
    virtual int32_t ReadInteger(const AnsiString& section, const AnsiString& ident, int32_t def);
    virtual void WriteInteger(const AnsiString& section, const AnsiString& ident, int32_t value);
    virtual bool ReadBool(const AnsiString& section, const AnsiString& ident, bool def);
    virtual void WriteBool(const AnsiString& section, const AnsiString& ident, bool value);
    virtual double ReadFloat(const AnsiString& section, const AnsiString& ident, double def);
    virtual void WriteFloat(const AnsiString& section, const AnsiString& ident, double value);
    // Writes the stored bytes into the stream from its position on and puts the position back
    // where it was; returns the number of bytes.
    virtual int64_t ReadBinaryStream(const AnsiString& section, const AnsiString& ident,
                                     TStream& value);
    // Stores the bytes from the stream's position to its end.
    virtual void WriteBinaryStream(const AnsiString& section, const AnsiString& ident,
                                   TStream& value);
    // Removes one value; a missing one is no error.
    virtual void DeleteKey(const AnsiString& section, const AnsiString& ident) = 0;
    // Section names, then the idents of one section, each in the back-end's own order.
    virtual void ReadSections(TStringList& sections) = 0;
    virtual void ReadSection(const AnsiString& section, TStringList& idents) = 0;
    // True when the value is stored as an integer of its own type, which a text read refuses.
    virtual bool ValueIsInteger(const AnsiString& section, const AnsiString& ident);

    // The INI file's path, or the application key's path below the hive.
    virtual AnsiString FileName() const = 0;
    // The file the values live in (the INI file, the hive), as a failure names it.
    virtual AnsiString StorePath() const { return FileName(); }
};
