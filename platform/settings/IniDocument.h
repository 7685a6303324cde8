#pragma once
// The bytes of an INI file and the edits of them, without the file: what TIniFile reads and
// writes through, and what tests edit in memory.

#include "platform/core/Classes.h"
#include "platform/core/SysUtils.h"

#include <memory>
#include <string>
#include <string_view>

// Parses the bytes once, when given, with the ANSI code page's lead bytes of that moment. Names
// match with ASCII case folded (never inside a double-byte character), and without the blanks
// around them; the first block of a section counts, and in it the first line of an ident is the
// one read; blanks around names and values are trimmed and one pair of enclosing quotes (double
// or single) is stripped from a value; a section's name runs to the line's last ']'; a line
// without '=' holds no value; a line starting with ';' is a comment. A line ends at CR LF, a lone
// CR or a lone LF.
//
// An edit returns the new bytes and leaves the document as it is: only the line it concerns
// changes, and in a line only the value, so the ident's spelling, the blanks and all other lines
// survive byte for byte; new lines end in CR LF. Names and values given to an edit hold no line
// break, and an ident holds no '=' and starts with neither ';' nor '[' (TIniFile refuses them).
class TIniDocument {
public:
    explicit TIniDocument(std::string bytes = {});
    ~TIniDocument();
    TIniDocument(TIniDocument&&) noexcept;
    TIniDocument& operator=(TIniDocument&&) noexcept;

    const std::string& Content() const;

    // False when the section's first block holds no such ident.
    bool Read(std::string_view section, std::string_view ident, AnsiString& value) const;
    // Each section once, in file order.
    void ReadSections(TStringList& sections) const;
    // Every value line of the section's first block, duplicates as often as they occur.
    void ReadSection(std::string_view section, TStringList& idents) const;

    // The bytes with the ident's value set: the value of its first line replaced, else a line
    // after the last line of the section's first block that is not blank, else a new section at
    // the end. A value with blanks at either end, or enclosed in matching quotes, is written
    // inside double quotes, so that it reads back as it was.
    std::string Written(std::string_view section, std::string_view ident,
                        std::string_view value) const;
    // The bytes without the line of the ident's first occurrence; false when there is none.
    bool Deleted(std::string_view section, std::string_view ident, std::string& bytes) const;

private:
    struct TIndex;
    std::unique_ptr<TIndex> FIndex;
};
