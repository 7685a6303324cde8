#pragma once
// A whole search as the window runs it, for the engine's tests: the engine's own sequence of the
// phases (TdmFileSearch::Search) over the .txt files, in each of the engine's modes.

#include "search/FileSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace SearchTest {

// The engine's three ways of running a search: everything on the calling thread; workers for the
// content filter and the fill; workers that also start on the content while the tree is walked.
enum class TEngineMode { OneThread, Workers, ReadAhead };

inline auto EngineModes() {
    return ::testing::Values(TEngineMode::OneThread, TEngineMode::Workers, TEngineMode::ReadAhead);
}
inline std::string EngineModeName(const ::testing::TestParamInfo<TEngineMode>& info) {
    switch (info.param) {
    case TEngineMode::OneThread:
        return "oneThread";
    case TEngineMode::Workers:
        return "workers";
    case TEngineMode::ReadAhead:
        return "readAhead";
    }
    return "";
}
// The threads the mode runs on; only ReadAhead tells the engine ahead (ExpectSearch).
inline unsigned ThreadsOf(TEngineMode mode) {
    return mode == TEngineMode::OneThread ? 1 : 3;
}
inline bool ReadsAhead(TEngineMode mode) {
    return mode == TEngineMode::ReadAhead;
}

struct TWholeSearchResult {
    std::vector<std::string> Kept; // sorted
    std::vector<int> Counts;       // the list's count of each kept path, in that order
    bool operator==(const TWholeSearchResult&) const = default;
};

// The search with the engine's threads as they are, told ahead unless `readAhead` is false.
inline TWholeSearchResult WholeSearch(TdmFileSearch& engine, const std::string& folder,
                                      const std::string& text, bool readAhead = true) {
    std::vector<TdmFileSearch::TFoundFile> found =
        engine.Search(folder, TStringList{".txt"}, text, readAhead).Files;
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.Path < b.Path; });
    TWholeSearchResult r;
    for (TdmFileSearch::TFoundFile& f : found) {
        r.Kept.push_back(std::move(f.Path));
        r.Counts.push_back(f.Count);
    }
    return r;
}

// The search in `mode`.
inline TWholeSearchResult WholeSearch(TdmFileSearch& engine, const std::string& folder,
                                      const std::string& text, TEngineMode mode) {
    engine.SetThreads(ThreadsOf(mode));
    return WholeSearch(engine, folder, text, ReadsAhead(mode));
}

} // namespace SearchTest
