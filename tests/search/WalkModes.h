#pragma once
// The walk's modes for the engine's tests: the walk on one thread, and with folder readers ahead
// of it, with and without the content workers reading ahead; and one walk's whole result.

#include "search/FileSearch.h"

#include "FakeHost.h"
#include "SearchTestUtil.h"
#include "tests/common/Descriptors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace SearchTest {

// A way to run the walk: the threads of the search, the folder readers (0: the walk reads every
// folder itself), whether the content workers read ahead while it walks, and the readers they
// grow to while it walks (0: none added), as they do when folders come from storage: here every
// read counts as one that waited for it, so a reader is added at each folder the walk takes.
struct WalkMode {
    const char* Name;
    unsigned Threads;
    unsigned Readers;
    bool ReadAhead;
    unsigned GrowTo = 0;
};
constexpr WalkMode Serial{"serial", 1, 0, false};
constexpr WalkMode WalkModes[] = {
    {"1 reader", 2, 1, false},
    {"2 readers", 3, 2, false},
    {"8 readers", 4, 8, false},
    {"1 reader, read-ahead", 2, 1, true},
    {"2 readers, read-ahead", 3, 2, true},
    {"8 readers, read-ahead", 4, 8, true},
    {"1 reader growing to 6", 2, 1, false, 6},
    {"1 reader growing to 6, read-ahead", 3, 1, true, 6},
};

// Every read counts as one that waited for storage; the reach grows by 16 folders a reader.
inline std::optional<TReaderGrowth> growthOf(const WalkMode& mode) {
    if (!mode.GrowTo) return std::nullopt;
    return TReaderGrowth{mode.GrowTo, 16, std::chrono::microseconds(0), false};
}

// What a walk gave: the list, the skipped, the error's message (empty: none) and the pumps.
struct WalkResult {
    std::vector<std::string> Files;
    std::vector<TSkipped> Skipped;
    std::string Error;
    int Pumps = 0;
    bool operator==(const WalkResult&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const WalkResult& r) {
    out << r.Files.size() << " files, " << r.Skipped.size() << " skipped, " << r.Pumps
        << " pumps, error '" << r.Error << "'";
    return out;
}

inline WalkResult walk(const WalkMode& mode, const std::string& root, const TSearchOptions& options,
                int runningPumps = INT_MAX, TFolderReadFn read = nullptr) {
    FakeHost host(runningPumps);
    TdmFileSearch engine(nullptr, &host);
    engine.SetThreads(mode.Threads);
    engine.SetWalkThreads(mode.Readers, growthOf(mode));
    engine.SetOptions(options);
    if (read) engine.SetFolderReaderForTest(std::move(read));
    if (mode.ReadAhead) engine.ExpectSearch(TStringList{".txt"}, "needle");
    TStringList files;
    WalkResult r;
    try {
        engine.ListFiles(root, files);
    } catch (const Exception& e) {
        r.Error = e.Message();
    }
    r.Files = files.Items();
    r.Skipped = engine.Skipped();
    r.Pumps = host.Pumps;
    return r;
}

// Walks `root` in every mode, the serial walk first, each in a child process of its own that has
// only `free` descriptors left. Gives each mode's report: the error's message (empty: none), then
// the files one a line (sorted when `sorted`).
inline std::vector<std::string> WalkReportsWithDescriptorsFree(int free, const std::string& root,
                                                               const TSearchOptions& options,
                                                               bool sorted = false) {
    std::vector<WalkMode> modes{Serial};
    modes.insert(modes.end(), std::begin(WalkModes), std::end(WalkModes));
    std::vector<std::string> reports;
    for (const WalkMode& mode : modes) {
        TempDir out;
        const std::string report = out / "report";
        auto search = [&] {
            LeaveDescriptors(free);
            const WalkResult r = walk(mode, root, options);
            std::string text = r.Error + "\n";
            std::vector<std::string> files = r.Files;
            if (sorted) {
                const std::set<std::string> unique(files.begin(), files.end());
                files.assign(unique.begin(), unique.end());
            }
            for (const std::string& f : files)
                text += f + "\n";
            // The report is written once the limit is back up.
            struct rlimit limit;
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            WriteFile(report, text);
            std::_Exit(0);
        };
        EXPECT_EXIT(search(), ::testing::ExitedWithCode(0), "") << free << ", " << mode.Name;
        std::ifstream in(report);
        reports.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return reports;
}

} // namespace SearchTest
