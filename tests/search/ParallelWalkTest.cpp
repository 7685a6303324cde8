// The walk with folder readers ahead of it gives the walk on one thread's list, skips, errors and
// pumps, in every mode, for every walk option, under few descriptors, and for folders that change
// between their listing and their reading.

#include "search/FileSearch.h"

#include "FakeHost.h"
#include "SearchTestUtil.h"
#include "WalkModes.h"
#include "tests/common/Descriptors.h"
#include "tests/common/PinnedToOneCpu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sched.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using SearchTest::TempDir;
using SearchTest::WriteFile;
namespace fs = std::filesystem;

namespace {

using SearchTest::FakeHost;
using SearchTest::Serial;
using SearchTest::walk;
using SearchTest::WalkMode;
using SearchTest::WalkModes;
using SearchTest::WalkResult;

// A random tree: folders a few levels deep and some wide, files, names with a leading dot, names
// an exclusion matches, links to files and to folders (one of them a loop back to the root), and
// a FIFO. Every choice comes from `seed`.
void makeRandomTree(const std::string& root, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<std::string> folders{root};
    fs::create_directories(root);
    const int count = 20 + pick(120);
    for (int i = 0; i < count; ++i) {
        const std::string& parent =
            folders[static_cast<size_t>(pick(static_cast<int>(folders.size())))];
        const char* prefix[] = {"", "", "", ".", "build", "x"};
        const std::string name = prefix[pick(6)] + std::to_string(i);
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
            fs::create_directory(parent + "/" + name);
            folders.push_back(parent + "/" + name);
            break;
        case 3:
            fs::create_directory_symlink(
                folders[static_cast<size_t>(pick(static_cast<int>(folders.size())))],
                parent + "/" + name + "-link");
            break;
        case 4:
            fs::create_symlink(parent + "/nowhere", parent + "/" + name + "-dangling");
            break;
        default:
            WriteFile(parent + "/" + name + ".txt", "needle\n");
        }
    }
    fs::create_directory_symlink(root, folders.back() + "/loop");
    ::mkfifo((root + "/fifo").c_str(), 0600);
}

// The walk options, one at a time and together.
std::vector<std::pair<std::string, TSearchOptions>> optionRows() {
    std::vector<std::pair<std::string, TSearchOptions>> rows;
    rows.emplace_back("defaults", TSearchOptions{});
    TSearchOptions o;
    o.Hidden = true;
    rows.emplace_back("hidden", o);
    o = {};
    o.ExcludeFolders = {"build*", "x1?"};
    rows.emplace_back("excluded", o);
    o = {};
    o.FollowLinks = true;
    rows.emplace_back("links followed", o);
    o = {};
    o.SkipUnreadable = true;
    rows.emplace_back("skip unreadable", o);
    o.Hidden = true;
    o.FollowLinks = true;
    o.ExcludeFolders = {"x*"};
    rows.emplace_back("all", o);
    return rows;
}

using Clock = std::chrono::steady_clock;
// Random trees are made and walked for about this long (a budget, never an assertion).
constexpr std::chrono::seconds Budget{3};

} // namespace

// Random trees, every walk option, every mode: the list, the skipped and the pumps of the walk on
// one thread.
TEST(ParallelWalk, RandomTreesGiveTheSerialWalkInEveryMode) {
    const auto end = Clock::now() + Budget;
    int trees = 0;
    for (unsigned seed = 1; seed == 1 || Clock::now() < end; ++seed, ++trees) {
        TempDir dir;
        const std::string root = dir / "tree";
        makeRandomTree(root, seed);
        for (const auto& [name, options] : optionRows()) {
            const WalkResult expected = walk(Serial, root, options);
            ASSERT_TRUE(expected.Error.empty()) << expected.Error;
            for (const WalkMode& mode : WalkModes)
                ASSERT_EQ(walk(mode, root, options), expected)
                    << "seed " << seed << ", " << name << ", " << mode.Name;
        }
    }
    std::printf("random trees walked: %d in about %lld s\n", trees,
                static_cast<long long>(Budget.count()));
}

// A cancel at every pump leaves the serial walk's list at that pump, in every mode.
TEST(ParallelWalk, CancelAtEveryPumpGivesTheSerialList) {
    TempDir dir;
    const std::string root = dir / "tree";
    makeRandomTree(root, 7);
    const TSearchOptions options;
    const int pumps = walk(Serial, root, options).Pumps;
    ASSERT_GT(pumps, 20);
    for (int at = 0; at <= pumps; ++at) {
        const WalkResult expected = walk(Serial, root, options, at);
        for (const WalkMode& mode : WalkModes)
            ASSERT_EQ(walk(mode, root, options, at), expected)
                << "pump " << at << ", " << mode.Name;
    }
}

namespace {

// A folder read that first changes some folders, each once, between their listing (in their
// parent) and their reading: it removes one, or puts a file in its place; or it fails part way
// through one (an I/O error), once. Safe on any thread.
class ChangingTree {
public:
    ChangingTree(std::set<std::string> vanish, std::set<std::string> toFile,
                 std::set<std::string> fail)
        : FVanish(std::move(vanish)), FToFile(std::move(toFile)), FFail(std::move(fail)) {}
    TFolderReadFn Reader() {
        return [this](const AnsiString& folder, std::vector<Os::DirEntry>& entries) {
            if (Change(folder))
                throw EInOutError("Cannot read folder " + folder + ": Input/output error", EIO);
            return Os::ReadFolder(folder, entries);
        };
    }

private:
    // True when the read is to fail.
    bool Change(const std::string& folder) {
        std::lock_guard lock(FMutex);
        std::string path = folder.substr(0, folder.size() - 1); // without its final '/'
        if (FVanish.erase(path)) fs::remove_all(path);
        if (FToFile.erase(path)) {
            fs::remove_all(path);
            WriteFile(path, "now a file\n");
        }
        return FFail.erase(path) > 0;
    }
    std::mutex FMutex;
    std::set<std::string> FVanish, FToFile, FFail;
};

// Every folder below `root`, sorted.
std::vector<std::string> foldersBelow(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.symlink_status().type() == fs::file_type::directory) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// A folder that vanishes, or becomes a file, after its parent listed it and before it is read
// adds nothing, as the walk on one thread finds it at that moment; one whose read fails part way
// ends the walk with its error (or is skipped, under SkipUnreadable) where the walk on one thread
// meets it; the rest is the same.
TEST(ParallelWalk, FolderChangedBetweenListingAndReadingInEveryMode) {
    const auto end = Clock::now() + Budget;
    int trees = 0;
    for (unsigned seed = 100; seed == 100 || Clock::now() < end; ++seed, ++trees) {
        std::mt19937 rng(seed);
        auto run = [&](const WalkMode& mode, const TSearchOptions& options, bool pickOnly,
                       std::set<std::string>& vanish, std::set<std::string>& toFile,
                       std::set<std::string>& fail) {
            TempDir dir;
            const std::string root = dir / "tree";
            makeRandomTree(root, seed);
            if (pickOnly) {
                for (const std::string& f : foldersBelow(root)) {
                    const unsigned r = rng() % 8;
                    if (r == 0) vanish.insert(f.substr(root.size()));
                    if (r == 1) toFile.insert(f.substr(root.size()));
                    if (r == 2 && rng() % 4 == 0) fail.insert(f.substr(root.size()));
                }
            }
            auto under = [&](const std::set<std::string>& rel) {
                std::set<std::string> out;
                for (const std::string& f : rel)
                    out.insert(root + f);
                return out;
            };
            ChangingTree changing(under(vanish), under(toFile), under(fail));
            WalkResult r = walk(mode, root, options, INT_MAX, changing.Reader());
            // Relative, to compare walks of different copies.
            for (std::string& f : r.Files)
                f = f.substr(root.size());
            for (TSkipped& s : r.Skipped)
                s.Path = s.Path.substr(root.size());
            if (r.Error.find(root) != std::string::npos)
                r.Error.replace(r.Error.find(root), root.size(), "");
            return r;
        };
        for (const auto& [name, options] : optionRows()) {
            // Followed links reach one folder by several paths, so a change made when one of them
            // is read shows through the others as early as the readers read them: a result a
            // walk on one thread could give, not the one of this run's order.
            if (options.FollowLinks) continue;
            std::set<std::string> vanish, toFile, fail;
            const WalkResult expected = run(Serial, options, true, vanish, toFile, fail);
            for (const WalkMode& mode : WalkModes)
                ASSERT_EQ(run(mode, options, false, vanish, toFile, fail), expected)
                    << "seed " << seed << ", " << name << ", " << mode.Name;
        }
    }
    std::printf("changing trees walked: %d in about %lld s\n", trees,
                static_cast<long long>(Budget.count()));
}

// With 0 to 8 descriptors free, every mode gives the serial walk's list, or its error: the folder
// readers give their descriptors back first, then the read-ahead, and only then does the walk
// end with "Too many open files".
TEST(ParallelWalk, FewDescriptorsGiveTheSerialResultInEveryMode) {
    TempDir dir;
    const std::string root = dir / "tree";
    makeRandomTree(root, 11);
    const TSearchOptions options;
    for (int free = 0; free <= 8; ++free) {
        const std::vector<std::string> reports =
            SearchTest::WalkReportsWithDescriptorsFree(free, root, options);
        const std::string& expected = reports.front();
        if (free == 0)
            EXPECT_EQ(expected.substr(0, expected.find('\n')), "Too many open files: " + root + "/");
        for (size_t m = 1; m < reports.size(); ++m)
            EXPECT_EQ(reports[m], expected) << free << " free, mode " << m;
    }
}

// A path too long for the platform: the folder below it can't be listed, in every mode alike.
TEST(ParallelWalk, PathsOverTheLimitGiveTheSerialWalk) {
    TempDir dir;
    const std::string root = dir / "tree";
    fs::create_directories(root);
    WriteFile(root + "/near.txt", "x\n");
    std::string rel = "";
    // Folders made from the one above, each by a path relative to it, past PATH_MAX.
    ASSERT_EQ(::chdir(root.c_str()), 0);
    for (int level = 0; (root + rel).size() < PATH_MAX + 300; ++level) {
        const std::string name(120, static_cast<char>('a' + level % 26));
        ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
        ASSERT_EQ(::chdir(name.c_str()), 0);
        std::ofstream("f.txt") << "x\n";
        rel += "/" + name;
    }
    ASSERT_EQ(::chdir("/"), 0);
    for (const auto& [name, options] : optionRows()) {
        const WalkResult expected = walk(Serial, root, options);
        EXPECT_GT(expected.Files.size(), 2u);
        for (const WalkMode& mode : WalkModes)
            EXPECT_EQ(walk(mode, root, options), expected) << name << ", " << mode.Name;
    }
}

// Pinned to fewer CPUs, the engine counts its threads from those, as on a machine that small.
TEST(ParallelWalk, DefaultThreadsFollowTheCpusTheProcessMayUse) {
    unsigned pinned = 0;
    {
        const PinnedToOneCpu one;
        ASSERT_TRUE(one.Ok);
        pinned = TdmFileSearch::DefaultThreads();
    }
    EXPECT_EQ(pinned, 2u); // one more than the one CPU, and at least 2
}
