/*
 * Keeps the list of folders in memory and carries it to and from the store. Add and Read apply the
 * same test and the same limit, so Write can store the items as they are.
 */
#include "app/RecentFolders.h"

#include "components/Ini.h"
#include "platform/core/Classes.h"

#include <algorithm>
#include <memory>

namespace {

const char* const RecentKey = "Recent Folders";

bool keepable(const AnsiString& folder) {
    return !folder.empty() && folder.find_first_of("\r\n") == AnsiString::npos;
}

} // namespace

void TRecentFolders::Add(const AnsiString& folder) {
    if (!keepable(folder)) return;
    // Removed before the insertion, so a repeated folder pushes no other one out. Paths are
    // compared as exact text.
    FItems.erase(std::remove(FItems.begin(), FItems.end(), folder), FItems.end());
    FItems.insert(FItems.begin(), folder);
    if (FItems.size() > MaxRecentFolders) FItems.resize(MaxRecentFolders);
}

void TRecentFolders::Read(TIni& ini) {
    FItems.clear();
    auto list = std::make_unique<TStringList>();
    ini.Get(RecentKey, list.get());
    // The limit counts the folders kept, so unusable or repeated entries use up no places.
    for (int i = 0; i < list->Count() && FItems.size() < MaxRecentFolders; ++i) {
        const AnsiString& folder = (*list)[i];
        if (keepable(folder) && std::find(FItems.begin(), FItems.end(), folder) == FItems.end())
            FItems.push_back(folder);
    }
}

void TRecentFolders::Write(TIni& ini) const {
    if (FItems.empty()) return ini.EraseIfStored(RecentKey);
    auto list = std::make_unique<TStringList>();
    for (const AnsiString& folder : FItems)
        list->Add(folder);
    ini.Put(RecentKey, list.get());
}
