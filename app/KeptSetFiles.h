#pragma once
// Where the earlier result sets' values live (Qt-free): a folder beside the store's file (for the
// hive, "<hive>.sets"), one file a set ("set<serial>") and one for the index ("index"), each
// replaced whole at once. Files of their own because a set dropped must give its space back at
// once: a value removed from the hive frees its pages only to the hive (and its write-ahead log
// takes more room first), so on a full disk dropping a set there would make no room for a value
// of the window; a file removed frees its blocks for everyone.

#include "platform/core/SysUtils.h"
#include "platform/os/Files.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TKeptSetFiles {
public:
    // `storeFile`: the store's file, beside which the folder lies.
    explicit TKeptSetFiles(const AnsiString& storeFile);
    const AnsiString& Folder() const { return FFolder; }
    AnsiString SetPath(uint32_t serial) const;

    // Holds the folder's lock while the sets are changed; false when another running copy holds
    // it (nothing is written then). Let go with Unlock.
    bool Lock();
    void Unlock();

    // False when the value could not be written (no room, no folder); nothing changed then.
    bool Write(uint32_t serial, std::string_view bytes);
    // The set's bytes; empty when it is missing.
    std::string Read(uint32_t serial) const;
    void Erase(uint32_t serial);
    bool WriteIndex(const AnsiString& text);
    AnsiString ReadIndex() const;

private:
    bool Replace(const AnsiString& path, std::string_view bytes);
    AnsiString FFolder;
    std::unique_ptr<Os::TFileLock> FLock;
};
