#pragma once
// The folders searched last, for the folder tree's menu: most recent first, each once, at most
// MaxRecentFolders. A folder joins when a search of it completes. Kept in the store under an
// ident of its own ("Recent Folders", a string list), written at exit after the saved state.

#include "platform/core/SysUtils.h"

#include <cstddef>
#include <vector>

class TIni;

inline constexpr size_t MaxRecentFolders = 10;

class TRecentFolders {
public:
    // Puts `folder` first (moving it up when it is listed already); the oldest beyond the limit
    // goes. An empty path, or one holding a line end (the stored list's separator), is not kept.
    void Add(const AnsiString& folder);
    const std::vector<AnsiString>& Items() const { return FItems; }

    // A missing or damaged value reads as no folders; unusable entries are left out.
    void Read(TIni& ini);
    // Writes nothing while there is nothing to keep and nothing is stored.
    void Write(TIni& ini) const;

private:
    std::vector<AnsiString> FItems;
};
