#pragma once
// A whole search as the window runs it, for the engine's tests: told ahead, walked, filtered by
// extension (.txt) and content, counted for the list.

#include "search/FileSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace SearchTest {

struct TWholeSearchResult {
    std::vector<std::string> Kept; // sorted
    std::vector<int> Counts;       // the list's count of each kept path, in that order
    bool operator==(const TWholeSearchResult&) const = default;
};

inline TWholeSearchResult WholeSearch(TdmFileSearch& engine, const std::string& folder,
                                      const std::string& text) {
    TStringList files;
    const TStringList exts{".txt"};
    engine.ExpectSearch(exts, text);
    engine.ListFiles(folder, files);
    engine.FilterByExtension(files, exts);
    engine.FilterByContent(files, text);
    std::sort(files.Items().begin(), files.Items().end());
    TWholeSearchResult r;
    for (const auto& f : engine.FileFacts(files, text)) {
        EXPECT_FALSE(f.Error);
        r.Counts.push_back(f.Count);
    }
    r.Kept = files.Items();
    return r;
}

} // namespace SearchTest
