/*
 * Stores settings in the registry below one application key and turns each typed read or write
 * into a registry value with a type and raw bytes. Typed methods pass through Read and Write,
 * which build the subkey with SectionKey and turn registry failures into exceptions that name the
 * section or value. A missing value comes back from Read as an empty optional, so each caller
 * picks its own fallback, while a failure raises. The constructor creates the application key
 * first, since the other methods build on it.
 */
#include "platform/settings/RegistryIniFile.h"

#include "platform/core/Bytes.h"

#include <cstring>
#include <new>

namespace {

bool isText(int type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Cuts at the first NUL, so the stored terminator and bytes after it are dropped: "ab\0cd" gives
// "ab". Without a NUL, find gives npos and the whole data is taken.
AnsiString textOf(const TRegValue& v) {
    return v.Data.substr(0, v.Data.find('\0'));
}

// Marked noreturn so that Read may end in a call to it without returning a value.
[[noreturn]] void raise(std::string_view pattern, const AnsiString& name) {
    throw ERegistryException(FormatMessage(pattern, {name}));
}

} // namespace

TRegistryIniFile::TRegistryIniFile(AnsiString key, std::string hivePath)
    : FKey(std::move(key)), FRegistry(std::make_unique<TRegistry>(std::move(hivePath))) {
    // Uses FKey, not the parameter, which was moved from in the initialiser list.
    if (!FRegistry->CreateKey(FKey)) raise(Messages::RegCreateFailed, FKey);
}

// With FKey "Software\app", section "Main" gives "Software\app\Main"; an empty section means the
// application key itself.
AnsiString TRegistryIniFile::SectionKey(const AnsiString& section) const {
    return section.empty() ? FKey : FKey + "\\" + section;
}

std::optional<TRegValue> TRegistryIniFile::Read(const AnsiString& section,
                                                const AnsiString& ident) {
    try {
        // A missing value is an ordinary result here. The catch covers just ERegistryException,
        // which it replaces with one that names the ident; other exceptions pass through.
        return FRegistry->ReadValue(SectionKey(section), ident);
    } catch (const ERegistryException&) {
        raise(Messages::RegGetDataFailed, ident);
    }
}

void TRegistryIniFile::Write(const AnsiString& section, const AnsiString& ident, int type,
                             std::string_view data) {
    const TRegistry::WriteResult result =
        FRegistry->WriteValue(SectionKey(section), ident, type, data);
    if (result == TRegistry::WriteResult::Ok) return;
    // Running out of memory is reported as bad_alloc, ahead of the registry messages, so callers
    // don't take it for a storage fault.
    if (FRegistry->LastWriteOutOfMemory()) throw std::bad_alloc();
    // If the subkey could not be made, the message names the section; otherwise it names the
    // ident.
    const bool key = result == TRegistry::WriteResult::KeyFailed;
    throw ERegistryException(
        FormatMessage(key ? Messages::RegCreateFailed : Messages::RegSetDataFailed,
                      {key ? section : ident}),
        FRegistry->LastWriteFailure(), FRegistry->LastWriteDiskFull());
}

AnsiString TRegistryIniFile::ReadString(const AnsiString& section, const AnsiString& ident,
                                        const AnsiString& def) {
    auto v = Read(section, ident);
    if (!v) return def;
    if (!isText(v->Type)) raise(Messages::InvalidRegType, ident);
    return textOf(*v);
}

void TRegistryIniFile::WriteString(const AnsiString& section, const AnsiString& ident,
                                   const AnsiString& value) {
    // The length takes in the terminating NUL that c_str() guarantees: "abc" is stored as 4 bytes,
    // an empty string as 1.
    Write(section, ident, REG_SZ, std::string_view(value.c_str(), value.size() + 1));
}

int32_t TRegistryIniFile::ReadInteger(const AnsiString& section, const AnsiString& ident,
                                      int32_t def) {
    auto v = Read(section, ident);
    if (!v) return def;
    // Text that does not parse gives the default instead of raising, unlike a wrong type below.
    if (v->Type == REG_SZ) {
        int32_t value = 0;
        return IniText::ParseInt(textOf(*v), value) ? value : def;
    }
    // Size is tested before type, so 8 bytes of REG_BINARY raise RegGetDataFailed, while 3 bytes
    // of it raise InvalidRegType.
    if (v->Data.size() > 4) raise(Messages::RegGetDataFailed, ident);
    if (v->Type != REG_DWORD) raise(Messages::InvalidRegType, ident);
    return static_cast<int32_t>(Bytes::GetLE(v->Data));
}

void TRegistryIniFile::WriteInteger(const AnsiString& section, const AnsiString& ident,
                                    int32_t value) {
    // The existing type decides the form written, so a number kept as text stays text. A failed
    // read raises before anything is written.
    auto v = Read(section, ident);
    if (v && v->Type == REG_SZ) return WriteString(section, ident, std::to_string(value));
    std::string data;
    Bytes::PutInt32(data, value);
    Write(section, ident, REG_DWORD, data);
}

double TRegistryIniFile::ReadFloat(const AnsiString& section, const AnsiString& ident, double def) {
    auto v = Read(section, ident);
    if (!v) return def;
    // The size must match exactly, because the eight bytes are copied bit for bit into a double
    // below.
    if (v->Type != REG_BINARY || v->Data.size() != sizeof(double))
        raise(Messages::InvalidRegType, ident);
    const uint64_t bits = Bytes::GetLE(v->Data);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void TRegistryIniFile::WriteFloat(const AnsiString& section, const AnsiString& ident,
                                  double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::string data;
    // The bits go out lowest byte first, as ReadFloat expects: 1.0 is 3FF0000000000000 in hex and
    // is stored as 00 00 00 00 00 00 F0 3F.
    Bytes::PutLE(data, bits, 8);
    Write(section, ident, REG_BINARY, data);
}

int64_t TRegistryIniFile::ReadBinaryStream(const AnsiString& section, const AnsiString& ident,
                                           TStream& value) {
    auto v = Read(section, ident);
    // Text, integers and empty data count as no stream: the result is 0 and the caller's stream is
    // left untouched, with no exception for the type.
    if (!v || isText(v->Type) || v->Type == REG_DWORD || v->Data.empty()) return 0;
    // The position is put back after writing, so the caller can read the bytes from where they
    // begin.
    int64_t pos = value.Position();
    value.WriteBytes(v->Data);
    value.SetPosition(pos);
    return static_cast<int64_t>(v->Data.size());
}

void TRegistryIniFile::WriteBinaryStream(const AnsiString& section, const AnsiString& ident,
                                         TStream& value) {
    Write(section, ident, REG_BINARY, value.ReadRest());
}

void TRegistryIniFile::DeleteKey(const AnsiString& section, const AnsiString& ident) {
    FRegistry->DeleteValue(SectionKey(section), ident);
}

// Lists the subkeys of the application key. Values written under the empty section lie in that key
// itself, so they add no name here.
void TRegistryIniFile::ReadSections(TStringList& sections) {
    sections.Clear();
    for (auto& name : FRegistry->SubKeys(FKey))
        sections.Add(std::move(name));
}

void TRegistryIniFile::ReadSection(const AnsiString& section, TStringList& idents) {
    idents.Clear();
    for (auto& name : FRegistry->ValueNames(SectionKey(section)))
        idents.Add(std::move(name));
}

// Accepts the same type and size as the REG_DWORD path of ReadInteger. A number held as REG_SZ
// gives false, although ReadInteger can parse it.
bool TRegistryIniFile::ValueIsInteger(const AnsiString& section, const AnsiString& ident) {
    auto v = Read(section, ident);
    return v && v->Type == REG_DWORD && v->Data.size() <= 4;
}
