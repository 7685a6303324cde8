#pragma once
// TIni: the settings store. Typed values under settings keys "Section::Ident", kept in the
// registry or in an INI file beside the executable.

#include "platform/core/Classes.h"
#include "platform/core/Component.h"
#include "platform/settings/CustomIniFile.h"

class TIniFile;
class TRegistryIniFile;

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

enum SaveType : uint8_t { stNone = 0, stIniFile = 1, stRegistry = 2 };

// Runs the writes of one save in their order, each whatever became of the ones before it, so that
// a value that fails (a full disk refuses a large one) stops no other.
class TSaveAll {
public:
    TSaveAll() = default;
    // `makeRoom` frees some space and says whether it did (the window drops its oldest kept
    // result set): a write that fails for want of space is tried again while it frees some.
    explicit TSaveAll(std::function<bool()> makeRoom) : FMakeRoom(std::move(makeRoom)) {}
    // Runs one write; its failure is kept for Finish when it is the first, else reported on
    // standard error at once.
    template <class Write> void operator()(Write&& write) {
        for (;;) {
            try {
                write();
                return;
            } catch (const ESettings& e) {
                if (e.DiskFull && FMakeRoom && FMakeRoom()) continue;
                Failed(e);
                return;
            } catch (const std::exception& e) {
                Failed(e);
                return;
            }
        }
    }
    // Raises the first failure, if any: its message, then on a line of its own where and why
    // the write failed, when that is known.
    void Finish();

private:
    void Failed(const std::exception& e);
    std::function<bool()> FMakeRoom;
    std::optional<AnsiString> FFirst;
};

class TIni : public TComponent {
public:
    // Publishes itself as Instance; opens the INI back-end when a file lies at IniFilePath(),
    // otherwise the registry back-end on ApplicationKey().
    explicit TIni(TComponent* owner = nullptr);
    // The store lives as long as the program's main window: on the registry back-end its end
    // gives the hive's unused space back where it can (TRegistry::CompactAtEnd).
    ~TIni() override;

    const TClassInfo& ClassInfo() const override;
    static const TClassInfo& StaticClassInfo();

    // The most recently constructed store; not reset when it is destroyed.
    static TIni* Instance;

    // The executable's path with its extension replaced by ".ini" (appended when the file name
    // has no '.').
    static AnsiString IniFilePath();
    // "Software\" + the executable's file name cut before its last '.'; a name without '.' is
    // taken whole ("Software\zelmora").
    static AnsiString ApplicationKey();

    // The key's parts around its first "::" (never inside a double-byte character); a key
    // without "::" lies in section "Main".
    static AnsiString GetSection(const AnsiString& key);
    static AnsiString GetIdent(const AnsiString& key);

    void Put(const AnsiString& key, const AnsiString& value);
    void Put(const AnsiString& key, const char* value) { Put(key, AnsiString(value)); }
    AnsiString Get(const AnsiString& key, const AnsiString& def);
    AnsiString Get(const AnsiString& key, const char* def) { return Get(key, AnsiString(def)); }
    void Put(const AnsiString& key, int value);
    int Get(const AnsiString& key, int def);
    void Put(const AnsiString& key, double value);
    double Get(const AnsiString& key, double def);
    void Put(const AnsiString& key, bool value);
    bool Get(const AnsiString& key, bool def);
    // Stores the bytes from the stream's position to its end.
    void Put(const AnsiString& key, TStream* value);
    // Writes the stored bytes into the stream from its position on; the position stays.
    void Get(const AnsiString& key, TStream* value);
    void Put(const AnsiString& key, TStringList* value);
    // Clears the list and fills it from the stored value; a missing value leaves it empty.
    void Get(const AnsiString& key, TStringList* value);
    void Put(const AnsiString& key, TComponent* value);
    // Reads the stored state record into the component; a missing or empty value leaves it as
    // it is.
    void Get(const AnsiString& key, TComponent* value);
    void Erase(const AnsiString& key);
    // Erase, writing nothing when no value is stored (the store stays byte for byte as it was).
    void EraseIfStored(const AnsiString& key);

    SaveType SaveToIni() const { return FSaveToIni; }
    // Switches to the other back-end and moves every stored value into it; a switch to the
    // registry (stRegistry or stNone) then deletes the INI file. From the INI file that happens
    // only when the file was read whole; once its content is in the registry the application
    // key's value "TakenOverIniFile" names it, so that a file that could not be deleted is not
    // taken over again.
    void SetIni(SaveType value);

    TCustomIniFile& IniFile() { return *FIniFile; }

private:
    // Runs one operation on the back-end; a failed allocation in it becomes EOutOfMemory
    // "Out of memory: <the store's file>".
    template <class F> auto Named(F&& f) -> decltype(f());
    void TakeOver(TIniFile& file, std::unique_ptr<TRegistryIniFile> hive);
    static void MigrateIntoHive(TCustomIniFile& from, TRegistryIniFile& to);
    static void Migrate(TCustomIniFile& from, TCustomIniFile& to);

    SaveType FSaveToIni = stNone;
    std::unique_ptr<TCustomIniFile> FIniFile;
};
