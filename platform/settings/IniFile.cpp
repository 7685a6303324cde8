#include "platform/settings/IniFile.h"

#include "platform/core/Bytes.h"
#include "platform/core/CodePage.h"
#include "platform/os/FileReader.h"
#include "platform/os/Files.h"
#include "platform/settings/IniDocument.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// 64-bit FNV-1a, the hash Fingerprint names the content by.
constexpr uint64_t FnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t FnvPrime = 0x100000001b3ull;

// What tells one state of the file from another; the code page decides how names fold.
struct FileIdentity {
    bool Exists = false;
    Os::TFileIdentity File;
    int CodePage = 0;
    bool operator==(const FileIdentity&) const = default;
};

// `error`: the system's code of the cause, 0 when the system was not asked.
[[noreturn]] void writeError(const AnsiString& path, int error = 0) {
    throw EIniFileException(FormatMessage(Messages::IniFileWriteError, {path}),
                            error ? path + ": " + std::strerror(error) : AnsiString(),
                            error == ENOSPC || error == EDQUOT);
}

// A name or value the file could not give back is refused: a line break would end the line and
// start a section or value of its own; an ident holding '=' would read back shorter, one starting
// with ';' or '[' as a comment or a section.
void checkWritable(const AnsiString& path, std::string_view section, std::string_view ident,
                   std::string_view value) {
    for (std::string_view text : {section, ident, value})
        if (text.find_first_of("\r\n") != std::string_view::npos) writeError(path);
    if (ident.find('=') != std::string_view::npos || ident.starts_with(';') ||
        ident.starts_with('['))
        writeError(path);
}

} // namespace

// The document as the file held it when last read.
struct TIniFile::TCache {
    FileIdentity Identity;
    bool Whole = false; // read from the whole file (or from no file)
    TIniDocument Document;

    void Reset(FileIdentity identity, bool whole, std::string bytes) {
        Identity = identity;
        Whole = whole;
        Document = TIniDocument(std::move(bytes));
    }
};

TIniFile::TIniFile(AnsiString fileName)
    : FFileName(std::move(fileName)), FCache(std::make_unique<TCache>()) {}

TIniFile::~TIniFile() = default;

bool TIniFile::Refresh() {
    if (FHeld && FCache->Whole) return true;
    FileIdentity now;
    now.CodePage = CodePage::GetACP();
    const Os::TPathKind kind = Os::PathKind(FFileName, now.File);
    if (kind == Os::TPathKind::Missing) {
        if (!(FCache->Whole && FCache->Identity == now)) FCache->Reset(now, true, {});
        return true;
    }
    now.Exists = true;
    if (kind == Os::TPathKind::File && FCache->Whole && FCache->Identity == now) return true;
    FCache->Reset({}, false, {}); // before the new bytes arrive, so that two copies never meet
    // Only a regular file is read: a FIFO or a device could block or never end.
    std::string bytes;
    const bool whole = kind == Os::TPathKind::File && Os::ReadWholeFile(FFileName, bytes, now.File);
    FCache->Reset(now, whole, std::move(bytes));
    return whole;
}

void TIniFile::Replace(const std::string& bytes) {
    FCache->Reset({}, false, {});
    if (!Os::ReplaceFile(FFileName, bytes)) writeError(FFileName, errno);
}

AnsiString TIniFile::Fingerprint() {
    FCache->Whole = false; // read again whatever the identity says
    if (!Refresh() || !FCache->Identity.Exists) return {};
    const std::string& bytes = FCache->Document.Content();
    uint64_t h = FnvOffsetBasis;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= FnvPrime;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::to_string(bytes.size()) + ":" + hex + ":" + FFileName;
}

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& ident,
                                const AnsiString& def) {
    Refresh();
    AnsiString value;
    return FCache->Document.Read(section, ident, value) ? value : def;
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& ident,
                           const AnsiString& value) {
    checkWritable(FFileName, Bytes::TrimBlanks(section), Bytes::TrimBlanks(ident), value);
    // A file that can't be read is refused rather than replaced by what little was read of it.
    if (!Refresh()) writeError(FFileName);
    Replace(FCache->Document.Written(section, ident, value));
}

void TIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident) {
    std::string bytes;
    if (!Refresh() || !FCache->Document.Deleted(section, ident, bytes)) return;
    try {
        Replace(bytes);
    } catch (const EIniFileException&) {
        // A failed delete is not reported: the key stays, as if it had not been asked.
    }
}

void TIniFile::ReadSections(TStringList& sections) {
    Refresh();
    FCache->Document.ReadSections(sections);
}

void TIniFile::ReadSection(const AnsiString& section, TStringList& idents) {
    Refresh();
    FCache->Document.ReadSection(section, idents);
}
