#include "components/Ini.h"

#include "platform/core/Bytes.h"
#include "platform/core/CodePage.h"
#include "platform/core/StateRecord.h"
#include "platform/os/Files.h"
#include "platform/settings/IniFile.h"
#include "platform/settings/RegistryIniFile.h"

#include <cstdio>
#include <new>
#include <unordered_set>

namespace {

constexpr std::string_view DefaultSection = "Main";
constexpr std::string_view BinaryListIdent = "BinaryList";
// The INI file last taken over, as TIniFile::Fingerprint names it: a value of the application key
// itself, which no section reaches.
constexpr std::string_view TakenOverIdent = "TakenOverIniFile";

// The character index of the first "::" in the key, or npos.
size_t findSeparator(const AnsiString& key) {
    const auto& lead = CodePage::LeadBytes();
    for (size_t i = 0; i + 1 < key.size();) {
        if (key[i] == ':' && key[i + 1] == ':') return i;
        i = CodePage::NextChar(key, i, lead);
    }
    return AnsiString::npos;
}

// The name as AnsiSameText compares it.
std::string foldedName(std::string_view name) {
    return CodePage::FoldedName(name, CodePage::LeadBytes());
}

// The INI file whose content was last taken over, as the hive remembers it; empty when none is,
// or when the remembered value is not a text.
AnsiString takenOverFile(TRegistryIniFile& hive) {
    try {
        return hive.ReadString("", AnsiString(TakenOverIdent), "");
    } catch (const std::exception&) {
        return {};
    }
}

// One ident copied as text. An integer of its own type is carried as an integer, since a text
// read refuses it and a binary read would give no bytes.
void copyAsText(TCustomIniFile& from, TCustomIniFile& to, const AnsiString& section,
                const AnsiString& ident) {
    if (from.ValueIsInteger(section, ident)) {
        to.WriteInteger(section, ident, from.ReadInteger(section, ident, 0));
        return;
    }
    to.WriteString(section, ident, from.ReadString(section, ident, ""));
}

} // namespace

TIni* TIni::Instance = nullptr;

template <class F> auto TIni::Named(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        // A failed allocation names the store's file, as a search names the file it read.
        throw OutOfMemoryError(FIniFile->StorePath());
    }
}

TIni::TIni(TComponent* owner) : TComponent(owner) {
    AnsiString iniPath = IniFilePath();
    if (Os::IsFile(iniPath)) {
        FIniFile = std::make_unique<TIniFile>(iniPath);
        FSaveToIni = stIniFile;
    } else {
        FIniFile = std::make_unique<TRegistryIniFile>(ApplicationKey());
        FSaveToIni = stRegistry;
    }
    // Published only once a back-end is open, so a failed construction leaves no dangling store.
    Instance = this;
}

TIni::~TIni() {
    if (auto* hive = dynamic_cast<TRegistryIniFile*>(FIniFile.get()))
        hive->Registry().CompactAtEnd();
}

namespace {

AnsiString failureText(const std::exception& e, std::string_view between) {
    const auto* ex = dynamic_cast<const Exception*>(&e);
    AnsiString text = ex ? ex->Message() : AnsiString(e.what());
    if (const auto* settings = dynamic_cast<const ESettings*>(&e);
        settings && !settings->Cause.empty())
        text += AnsiString(between) + settings->Cause;
    return text;
}

} // namespace

void TSaveAll::Failed(const std::exception& e) {
    if (!FFirst) {
        FFirst = failureText(e, "\n");
        return;
    }
    std::fprintf(stderr, "%s\n", failureText(e, ": ").c_str());
}

void TSaveAll::Finish() {
    if (!FFirst) return;
    AnsiString first = std::move(*FFirst);
    FFirst.reset();
    throw Exception(std::move(first));
}

const TClassInfo& TIni::StaticClassInfo() {
    static const TClassInfo info{
        "TIni",
        &TComponent::StaticClassInfo(),
        {EnumProp<TIni, SaveType>("SaveToIni", {"stNone", "stIniFile", "stRegistry"},
                                  &TIni::SaveToIni, &TIni::SetIni, stNone)}};
    return info;
}

const TClassInfo& TIni::ClassInfo() const {
    return StaticClassInfo();
}

AnsiString TIni::IniFilePath() {
    AnsiString exe = Os::ExecutablePath();
    size_t nameStart = exe.size() - Os::ExtractFileName(exe).size();
    size_t dot = exe.rfind('.');
    if (dot == AnsiString::npos || dot < nameStart) return exe + ".ini";
    return exe.substr(0, dot) + ".ini";
}

AnsiString TIni::ApplicationKey() {
    AnsiString name(Os::ExtractFileName(Os::ExecutablePath()));
    size_t dot = name.rfind('.');
    AnsiString cut = dot == AnsiString::npos ? name : name.substr(0, dot);
    return "Software\\" + (cut.empty() ? name : cut);
}

AnsiString TIni::GetSection(const AnsiString& key) {
    size_t at = findSeparator(key);
    return at == AnsiString::npos ? AnsiString(DefaultSection) : key.substr(0, at);
}

AnsiString TIni::GetIdent(const AnsiString& key) {
    size_t at = findSeparator(key);
    return at == AnsiString::npos ? key : key.substr(at + 2);
}

void TIni::Put(const AnsiString& key, const AnsiString& value) {
    Named([&] { FIniFile->WriteString(GetSection(key), GetIdent(key), value); });
}

AnsiString TIni::Get(const AnsiString& key, const AnsiString& def) {
    return Named([&] { return FIniFile->ReadString(GetSection(key), GetIdent(key), def); });
}

void TIni::Put(const AnsiString& key, int value) {
    Named([&] { FIniFile->WriteInteger(GetSection(key), GetIdent(key), value); });
}

int TIni::Get(const AnsiString& key, int def) {
    return Named([&] { return FIniFile->ReadInteger(GetSection(key), GetIdent(key), def); });
}

void TIni::Put(const AnsiString& key, double value) {
    Named([&] { FIniFile->WriteFloat(GetSection(key), GetIdent(key), value); });
}

double TIni::Get(const AnsiString& key, double def) {
    return Named([&] { return FIniFile->ReadFloat(GetSection(key), GetIdent(key), def); });
}

void TIni::Put(const AnsiString& key, bool value) {
    Named([&] { FIniFile->WriteBool(GetSection(key), GetIdent(key), value); });
}

bool TIni::Get(const AnsiString& key, bool def) {
    return Named([&] { return FIniFile->ReadBool(GetSection(key), GetIdent(key), def); });
}

void TIni::Put(const AnsiString& key, TStream* value) {
    Named([&] { FIniFile->WriteBinaryStream(GetSection(key), GetIdent(key), *value); });
}

void TIni::Get(const AnsiString& key, TStream* value) {
    Named([&] { FIniFile->ReadBinaryStream(GetSection(key), GetIdent(key), *value); });
}

void TIni::Put(const AnsiString& key, TStringList* value) {
    Named([&] {
        auto stream = std::make_unique<TMemoryStream>();
        value->SaveToStream(*stream);
        stream->SetPosition(0);
        Put(key, stream.get());
    });
}

void TIni::Get(const AnsiString& key, TStringList* value) {
    Named([&] {
        auto stream = std::make_unique<TMemoryStream>();
        Get(key, stream.get());
        stream->SetPosition(0);
        value->LoadFromStream(*stream);
    });
}

void TIni::Put(const AnsiString& key, TComponent* value) {
    Named([&] {
        auto stream = std::make_unique<TMemoryStream>();
        WriteComponent(*stream, *value);
        stream->SetPosition(0);
        Put(key, stream.get());
    });
}

void TIni::Get(const AnsiString& key, TComponent* value) {
    Named([&] {
        auto stream = std::make_unique<TMemoryStream>();
        Get(key, stream.get());
        if (stream->Size() == 0) return;
        stream->SetPosition(0);
        ReadComponent(*stream, *value);
    });
}

void TIni::Erase(const AnsiString& key) {
    Named([&] { FIniFile->DeleteKey(GetSection(key), GetIdent(key)); });
}

void TIni::EraseIfStored(const AnsiString& key) {
    if (!Get(key, AnsiString()).empty()) Erase(key);
}

void TIni::SetIni(SaveType value) {
    if (value == FSaveToIni) return;
    FSaveToIni = value;
    if (value == stIniFile) {
        auto next = std::make_unique<TIniFile>(IniFilePath());
        Migrate(*FIniFile, *next);
        FIniFile = std::move(next);
        return;
    }
    auto next = std::make_unique<TRegistryIniFile>(ApplicationKey());
    if (auto* file = dynamic_cast<TIniFile*>(FIniFile.get()))
        return TakeOver(*file, std::move(next));
    MigrateIntoHive(*FIniFile, *next);
    FIniFile = std::move(next);
    Os::DeleteFile(IniFilePath());
}

// The INI file's values go into the hive, and the file is deleted, only when the file was read
// whole and stayed as it was meanwhile; otherwise it stays for the next start. A file whose
// content was taken over before (its deletion failed) is not taken over again, so that it never
// overwrites what changed in the hive since.
void TIni::TakeOver(TIniFile& file, std::unique_ptr<TRegistryIniFile> hive) {
    const AnsiString taken = file.Fingerprint();
    if (!taken.empty() && takenOverFile(*hive) != taken) {
        // Every read sees the content just named; whether the file kept it is checked after.
        struct Held {
            TIniFile& File;
            ~Held() { File.Hold(false); }
        } held{file};
        file.Hold(true);
        MigrateIntoHive(file, *hive);
    }
    bool unchanged = !taken.empty() && file.Fingerprint() == taken;
    TRegistryIniFile& store = *hive;
    FIniFile = std::move(hive);
    if (!unchanged) return;
    Os::DeleteFile(IniFilePath());
    const bool gone = !Os::IsFile(IniFilePath());
    try {
        // Remembered only while the file stays: a file placed there later is a new one.
        if (!gone)
            store.WriteString("", AnsiString(TakenOverIdent), taken);
        else if (!takenOverFile(store).empty())
            store.DeleteKey("", AnsiString(TakenOverIdent));
    } catch (const std::exception&) {
        // Not remembered: the next start takes the file over again, as it always did.
    }
}

// The migration into the hive as one transaction: the values land together or not at all.
void TIni::MigrateIntoHive(TCustomIniFile& from, TRegistryIniFile& to) {
    TRegistry& hive = to.Registry();
    bool batch = hive.BeginBatch();
    try {
        Migrate(from, to);
    } catch (...) {
        if (batch) hive.CancelBatch();
        throw;
    }
    if (batch) hive.EndBatch();
}

void TIni::Migrate(TCustomIniFile& from, TCustomIniFile& to) {
    AnsiString mainSection(DefaultSection), binaryIdent(BinaryListIdent);
    auto sections = std::make_unique<TStringList>();
    auto idents = std::make_unique<TStringList>();
    auto binaryList = std::make_unique<TStringList>();
    auto stream = std::make_unique<TMemoryStream>();

    from.ReadBinaryStream(mainSection, binaryIdent, *stream);
    binaryList->LoadFromStream(*stream);
    // Membership by folded name, so that a long list costs no more than a short one.
    std::unordered_set<std::string> listed;
    for (const auto& entry : *binaryList)
        listed.insert(foldedName(entry));

    from.ReadSections(*sections);
    for (const auto& section : *sections) {
        from.ReadSection(section, *idents);
        for (const auto& ident : *idents) {
            AnsiString name = section + "," + ident;
            if (listed.count(foldedName(name)) || name == "Main,BinaryList") continue;
            try {
                copyAsText(from, to, section, ident);
            } catch (const std::exception&) {
                // A value that does not read as text (a binary one) is listed to go as binary.
                binaryList->Add(name);
                listed.insert(foldedName(name));
            }
        }
    }

    // An integer of its own type can't be read as binary (it would arrive as no bytes), even
    // when the list names it: it is carried as an integer, and the list written below leaves it
    // out, since it is no binary value in the new back-end either.
    auto written = std::make_unique<TStringList>();
    for (int i = 0; i < binaryList->Count(); ++i) {
        const AnsiString& entry = (*binaryList)[i];
        size_t comma = entry.find(',');
        AnsiString section = comma == AnsiString::npos ? AnsiString() : entry.substr(0, comma);
        AnsiString ident = comma == AnsiString::npos ? entry : entry.substr(comma + 1);
        if (from.ValueIsInteger(section, ident)) {
            to.WriteInteger(section, ident, from.ReadInteger(section, ident, 0));
            continue;
        }
        written->Add(entry);
        stream->Clear();
        from.ReadBinaryStream(section, ident, *stream);
        to.WriteBinaryStream(section, ident, *stream);
    }

    stream->Clear();
    written->SaveToStream(*stream);
    stream->SetPosition(0);
    to.WriteBinaryStream(mainSection, binaryIdent, *stream);
}
