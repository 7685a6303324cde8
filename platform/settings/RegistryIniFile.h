#pragma once
// The registry back-end: one subkey of the application key per section, one value per ident.

#include "platform/settings/CustomIniFile.h"
#include "platform/settings/Registry.h"

#include <memory>

// Encodings: text REG_SZ; int REG_DWORD (REG_SZ decimal text where the name already holds a
// REG_SZ); bool REG_SZ "1"/"0"; double an 8-byte REG_BINARY; binary REG_BINARY. Reads of a
// missing subkey or value give the default; a value of the wrong type raises
// ERegistryException "Invalid data type for '<ident>'". A write that fails raises
// "Failed to create key <section>" or "Failed to set data for '<ident>'", its Cause naming the
// hive file and why.
class TRegistryIniFile : public TCustomIniFile {
public:
    // Opens the application key below HKEY_CURRENT_USER ("Software\zelmora"), creating it when
    // missing. When it can be neither opened nor created this raises ERegistryException
    // "Failed to create key <key>"; a hive that cannot be used raises one naming its file.
    explicit TRegistryIniFile(AnsiString key, std::string hivePath = TRegistry::DefaultHivePath());

    AnsiString ReadString(const AnsiString& section, const AnsiString& ident,
                          const AnsiString& def) override;
    void WriteString(const AnsiString& section, const AnsiString& ident,
                     const AnsiString& value) override;
    int32_t ReadInteger(const AnsiString& section, const AnsiString& ident, int32_t def) override;
    void WriteInteger(const AnsiString& section, const AnsiString& ident, int32_t value) override;
    double ReadFloat(const AnsiString& section, const AnsiString& ident, double def) override;
    void WriteFloat(const AnsiString& section, const AnsiString& ident, double value) override;
    int64_t ReadBinaryStream(const AnsiString& section, const AnsiString& ident,
                             TStream& value) override;
    void WriteBinaryStream(const AnsiString& section, const AnsiString& ident,
                           TStream& value) override;
    void DeleteKey(const AnsiString& section, const AnsiString& ident) override;
    void ReadSections(TStringList& sections) override;
    void ReadSection(const AnsiString& section, TStringList& idents) override;
    bool ValueIsInteger(const AnsiString& section, const AnsiString& ident) override;
    AnsiString FileName() const override { return FKey; }
    AnsiString StorePath() const override { return FRegistry->HivePath(); }

    TRegistry& Registry() { return *FRegistry; }

private:
    AnsiString SectionKey(const AnsiString& section) const;
    std::optional<TRegValue> Read(const AnsiString& section, const AnsiString& ident);
    void Write(const AnsiString& section, const AnsiString& ident, int type, std::string_view data);

    AnsiString FKey;
    std::unique_ptr<TRegistry> FRegistry;
};
