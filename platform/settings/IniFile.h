#pragma once
// The INI-file back-end: a text file of [Section] lines and ident=value lines, read and edited
// as a TIniDocument.

#include "platform/settings/CustomIniFile.h"

#include <memory>

// How names match and values read, and how a write edits the lines: TIniDocument.
//
// The file is parsed once per change: the document is kept with the file's identity (device, inode,
// size, modification and change times) and built again when any of them differs, so every read sees
// the file as it is on disk. (A rewrite in place that keeps the size within one tick of the file
// system's clock keeps the identity; Fingerprint reads the file afresh for whoever must know.) A
// file that exists but can't be read whole (a folder, a device, no permission, a read error) reads
// as holding no values.
//
// Every write replaces the whole file at once (Os::ReplaceFile). A refused write raises
// EIniFileException "Unable to write to <file>", its Cause "<file>: <the system's cause>"; so
// does a name or value the file could not give back (no Cause): a line break anywhere, '=' in an
// ident, or an ident starting with ';' or '['.
class TIniFile : public TCustomIniFile {
public:
    // Does not touch the file.
    explicit TIniFile(AnsiString fileName);
    ~TIniFile() override;

    AnsiString ReadString(const AnsiString& section, const AnsiString& ident,
                          const AnsiString& def) override;
    // A value with blanks at either end, or enclosed in matching quotes, is written inside double
    // quotes, so that it reads back as it was.
    void WriteString(const AnsiString& section, const AnsiString& ident,
                     const AnsiString& value) override;
    // Removes the line of the ident's first occurrence; a failed rewrite is not reported.
    void DeleteKey(const AnsiString& section, const AnsiString& ident) override;
    // Each section once, in file order.
    void ReadSections(TStringList& sections) override;
    // Every value line of the section's first block, duplicates as often as they occur.
    void ReadSection(const AnsiString& section, TStringList& idents) override;
    AnsiString FileName() const override { return FFileName; }

    // Reads the file afresh and names its content: "<size>:<hash>:<path>", the hash a 64-bit
    // FNV-1a of the bytes; empty when the file is missing or could not be read whole. Reads after
    // it see the same bytes as long as the file's identity stays.
    AnsiString Fingerprint();
    // While held, reads see what the file held when last read, without a look at the disk: for a
    // long run of reads whose end is checked with Fingerprint.
    void Hold(bool held) { FHeld = held; }

private:
    struct TCache;
    // Brings the document up to date with the file; false when the file exists but could not be
    // read whole.
    bool Refresh();
    // Replaces the file by `bytes`; raises EIniFileException when it can't.
    void Replace(const std::string& bytes);
    AnsiString FFileName;
    std::unique_ptr<TCache> FCache;
    bool FHeld = false;
};
