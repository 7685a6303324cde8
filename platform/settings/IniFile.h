#pragma once
// The INI-file back-end: a text file of [Section] lines and ident=value lines.

#include "platform/settings/CustomIniFile.h"

// Reads parse the file afresh each time; nothing is cached. Names match with ASCII case folded;
// the first section and the first ident of a name win; blanks around names and values are
// trimmed and one pair of enclosing quotes (double or single) is stripped from a value; a line
// without '=' holds no value; a line starting with ';' is a comment.
//
// A write changes only the line it concerns, so unreadable lines, NUL bytes and odd line ends
// survive byte for byte; new lines end in CR LF. Every write replaces the whole file at once: a
// temporary file beside it, flushed to disk, renamed over it. A refused write raises
// EIniFileException "Unable to write to <file>".
class TIniFile : public TCustomIniFile {
public:
    // Does not touch the file.
    explicit TIniFile(AnsiString fileName) : FFileName(std::move(fileName)) {}

    AnsiString ReadString(const AnsiString& section, const AnsiString& ident,
                          const AnsiString& def) override;
    // A value with blanks at either end, or enclosed in matching quotes, is written inside double
    // quotes, so that it reads back as it was.
    void WriteString(const AnsiString& section, const AnsiString& ident,
                     const AnsiString& value) override;
    // Removes the ident's lines from the section; a failed rewrite is not reported.
    void DeleteKey(const AnsiString& section, const AnsiString& ident) override;
    void ReadSections(TStringList& sections) override;
    void ReadSection(const AnsiString& section, TStringList& idents) override;
    AnsiString FileName() const override { return FFileName; }

private:
    AnsiString FFileName;
};
