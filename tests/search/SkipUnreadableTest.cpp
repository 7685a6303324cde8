// Skipping what cannot be read: a folder whose listing fails with an I/O error, files gone or made
// another kind of entry between the walk and the content filter, an unlistable folder and an
// unreadable file met by a user without root's rights.

#include "search/FileSearch.h"

#include "SearchTestUtil.h"
#include "tests/common/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The folder whose listing fails after its first batch of entries, and with which error.
std::string failingFolder;
std::atomic<int> failingError{0};

} // namespace

// Every folder read of this test program comes here (the executable's definition is the one the
// engine's calls bind to): the folder named above fails once its first batch has been read.
extern "C" ssize_t getdents64(int fd, void* buffer, size_t length) noexcept {
    const long got = ::syscall(SYS_getdents64, fd, buffer, length);
    if (failingFolder.empty() || got != 0) return got;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target);
    if (n <= 0 || std::string(target, static_cast<size_t>(n)) != failingFolder) return got;
    errno = failingError;
    return -1;
}

namespace {

using SearchTest::TempDir;
using SearchTest::WriteFile;
namespace fs = std::filesystem;

TSearchOptions skipping(bool on) {
    TSearchOptions o;
    o.SkipUnreadable = on;
    return o;
}

struct FailingFolder {
    FailingFolder(const std::string& folder, int error) {
        failingFolder = folder;
        failingError = error;
    }
    ~FailingFolder() { failingFolder.clear(); }
};

} // namespace

// A folder whose listing breaks off with an I/O error is skipped with its reason under the option,
// the walk going on; without it, or when the cause is a want of memory, the walk ends with
// "Cannot read folder <folder>: <cause>".
TEST(SkipUnreadable, FolderThatFailsAmidItsListing) {
    TempDir dir;
    WriteFile(dir / "a/x.txt", "x");
    WriteFile(dir / "bad/y.txt", "y");
    WriteFile(dir / "c/z.txt", "z");
    const std::string bad = fs::canonical(dir / "bad").string();
    struct Row {
        int error;
        bool option;
        bool skipped;
    } rows[] = {{EIO, true, true}, {EIO, false, false}, {ENOMEM, true, false}};
    for (const Row& r : rows) {
        const FailingFolder failing(bad, r.error);
        TdmFileSearch engine;
        engine.SetOptions(skipping(r.option));
        TStringList files;
        const std::string root = fs::canonical(dir.Path()).string() + "/";
        if (!r.skipped) {
            try {
                engine.ListFiles(root, files);
                ADD_FAILURE() << "no error for " << r.error;
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.Message(),
                          "Cannot read folder " + root + "bad/: " + std::strerror(r.error));
                EXPECT_EQ(e.ErrorCode, r.error);
            }
            continue;
        }
        engine.ListFiles(root, files);
        {
            std::vector<std::string> sorted = files.Items();
            std::sort(sorted.begin(), sorted.end());
            files.Assign(sorted);
        }
        EXPECT_EQ(files.Items(), (std::vector<std::string>{root + "a/x.txt", root + "c/z.txt"}));
        const std::vector<TSkipped> expected{{root + "bad/", TSkipReason::ReadError}};
        EXPECT_EQ(engine.Skipped(), expected);
    }
}

// A folder that opens and then refuses its listing (as /proc/1/map_files does to root) is as
// unlistable as one refused at its open: it adds nothing, none of the entries read before the
// refusal included; under the option it is skipped as a folder that can't be listed.
TEST(SkipUnreadable, FolderThatRefusesItsListingAfterItOpened) {
    TempDir dir;
    WriteFile(dir / "a/x.txt", "x");
    WriteFile(dir / "refusing/y.txt", "y");
    WriteFile(dir / "c/z.txt", "z");
    const std::string refusing = fs::canonical(dir / "refusing").string();
    const std::string root = fs::canonical(dir.Path()).string() + "/";
    for (const int error : {EACCES, EPERM})
        for (const bool option : {true, false}) {
            const FailingFolder failing(refusing, error);
            TdmFileSearch engine;
            engine.SetOptions(skipping(option));
            TStringList files;
            engine.ListFiles(root, files);
            {
                std::vector<std::string> sorted = files.Items();
                std::sort(sorted.begin(), sorted.end());
                files.Assign(sorted);
            }
            EXPECT_EQ(files.Items(), (std::vector<std::string>{root + "a/x.txt", root + "c/z.txt"}))
                << error << " " << option;
            std::vector<TSkipped> expected;
            if (option) expected = {{root + "refusing/", TSkipReason::FolderUnlisted}};
            EXPECT_EQ(engine.Skipped(), expected) << error << " " << option;
        }
}

namespace {

class SkipUnreadableTest : public ::testing::TestWithParam<unsigned> {};

INSTANTIATE_TEST_SUITE_P(Threads, SkipUnreadableTest, ::testing::Values(1u, 3u),
                         [](const auto& info) { return "threads" + std::to_string(info.param); });

// The .txt files the walk lists below `folder`, sorted, with the engine on `threads` threads and
// under `options`.
TStringList listedTxt(TdmFileSearch& engine, const std::string& folder, unsigned threads,
                      const TSearchOptions& options) {
    engine.SetThreads(threads);
    engine.SetOptions(options);
    TStringList files;
    engine.ListFiles(folder, files);
    engine.FilterByExtension(files, TStringList{".txt"});
    std::vector<std::string> sorted = files.Items();
    std::sort(sorted.begin(), sorted.end());
    files.Assign(sorted);
    return files;
}

} // namespace

// Files removed, or replaced by a folder or a FIFO, after the walk and before the content filter
// are skipped there with their reason under the option; without it they are passed over as ever.
// A link that leads nowhere was never a file: it is passed over either way.
TEST_P(SkipUnreadableTest, FilesChangedBeforeTheContentFilter) {
    for (const bool option : {true, false}) {
        TempDir dir;
        const std::string kept = dir / "kept.txt", gone = dir / "gone.txt",
                          folder = dir / "folder.txt", fifo = dir / "fifo.txt",
                          link = dir / "link.txt";
        for (const std::string& path : {kept, gone, folder, fifo})
            WriteFile(path, "needle\n");
        fs::create_symlink(dir / "nowhere", link);
        TdmFileSearch engine;
        TStringList files = listedTxt(engine, dir.Path(), GetParam(), skipping(option));
        fs::remove(gone);
        fs::remove(folder);
        fs::create_directory(folder);
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        engine.FilterByContent(files, "needle");
        EXPECT_EQ(files.Items(), std::vector<std::string>{kept}) << option;
        std::vector<TSkipped> expected;
        if (option)
            expected = {{fifo, TSkipReason::NotRegular},
                        {folder, TSkipReason::NotRegular},
                        {gone, TSkipReason::Gone}};
        EXPECT_EQ(engine.Skipped(), expected) << option;
    }
}

// A FIFO or a socket the walk lists was never a regular file: under the option it is skipped as
// not one (a file that became one after the walk stays "no longer" one), in both the content
// filter's sources; without the option it is passed over as ever.
TEST_P(SkipUnreadableTest, FifoAndSocketAreNoRegularFiles) {
    for (const bool option : {true, false}) {
        TempDir dir;
        const std::string kept = dir / "kept.txt", fifo = dir / "fifo.txt",
                          socket = dir / "socket.txt";
        WriteFile(kept, "needle\n");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(socket.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        TdmFileSearch engine;
        TStringList files = listedTxt(engine, dir.Path(), GetParam(), skipping(option));
        engine.FilterByContent(files, "needle");
        ::close(fd);
        EXPECT_EQ(files.Items(), std::vector<std::string>{kept}) << option;
        std::vector<TSkipped> expected;
        if (option) expected = {{fifo, TSkipReason::NotAFile}, {socket, TSkipReason::NotAFile}};
        EXPECT_EQ(engine.Skipped(), expected) << option;
    }
    EXPECT_STREQ(SkipReasonText(TSkipReason::NotAFile), "不是一般檔案");
}

// Met by a user without root's rights, a folder that can't be listed and a file that can't be
// opened are skipped with their reasons, and the rest of the search goes on; without the option
// the folder adds nothing, as ever, and the file ends the content filter.
TEST_P(SkipUnreadableTest, UnlistableFolderAndUnreadableFile) {
    if (!canRunUnprivileged()) GTEST_SKIP() << "root's rights can't be given up here";
    TempDir dir;
    WriteFile(dir / "ok.txt", "needle\n");
    WriteFile(dir / "closed/inside.txt", "needle\n");
    WriteFile(dir / "secret.txt", "needle\n");
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod((dir / "closed").c_str(), 0);
    ::chmod((dir / "secret.txt").c_str(), 0);
    const std::string root = dir.Path() + "/";
    const unsigned threads = GetParam();
    runUnprivileged([root, threads] {
        for (const bool option : {true, false}) {
            TdmFileSearch engine;
            engine.SetThreads(threads);
            engine.SetOptions(skipping(option));
            const TStringList exts{".txt"};
            TStringList files;
            engine.ExpectSearch(exts, "needle");
            engine.ListFiles(root, files);
            engine.FilterByExtension(files, exts);
            {
                std::vector<std::string> sorted = files.Items();
                std::sort(sorted.begin(), sorted.end());
                files.Assign(sorted);
            }
            if (files.Items() != std::vector<std::string>{root + "ok.txt", root + "secret.txt"})
                return 1;
            try {
                engine.FilterByContent(files, "needle");
                if (!option) return 2;
            } catch (const EFOpenError& e) {
                if (option || e.Message() != "Cannot open file " + root + "secret.txt") return 3;
                continue;
            }
            if (files.Items() != std::vector<std::string>{root + "ok.txt"}) return 4;
            const std::vector<TSkipped> expected{{root + "closed/", TSkipReason::FolderUnlisted},
                                                 {root + "secret.txt", TSkipReason::CannotOpen}};
            if (engine.Skipped() != expected) return 5;
        }
        return 0;
    });
    ::chmod((dir / "closed").c_str(), 0755);
}
