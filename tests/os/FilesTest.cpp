#include "platform/os/Files.h"
#include "platform/os/FileReader.h"

#include "tests/common/Descriptors.h"
#include "tests/common/TempDir.h"
#include "tests/common/Unprivileged.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Os::TFileReader;
using Result = TFileReader::TOpenResult;

namespace {

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a launched program wrote to `path`, once it has written something (or empty after 2 s).
std::string awaitFile(const std::string& path) {
    std::string got;
    for (int i = 0; i < 100 && got.empty(); ++i) {
        ::usleep(20000);
        std::ifstream in(path, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(in), {});
    }
    return got;
}

// Entries of every kind the file system may hold where the walk and the reader look.
struct Kinds {
    TempDir Dir;
    Kinds() {
        write(Dir / "file", "0123456789");
        fs::create_directory(Dir / "folder");
        fs::create_symlink(Dir / "file", Dir / "link-file");
        fs::create_directory_symlink(Dir / "folder", Dir / "link-folder");
        fs::create_symlink(Dir / "nowhere", Dir / "link-dangling");
        EXPECT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
    }
};

} // namespace

TEST(Files, IsFileOnlyForRegularFilesAfterLinks) {
    Kinds k;
    struct Row {
        std::string name;
        bool file, folder;
    } rows[] = {
        {"file", true, false},        {"folder", false, true},         {"link-file", true, false},
        {"link-folder", false, true}, {"link-dangling", false, false}, {"fifo", false, false},
        {"missing", false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Os::IsFile(k.Dir / r.name), r.file) << r.name;
        EXPECT_EQ(Os::IsFolder(k.Dir / r.name), r.folder) << r.name;
    }
    EXPECT_FALSE(Os::IsFile(""));
    EXPECT_FALSE(Os::IsFile("/dev/null")); // a device
}

// Opening never blocks on a FIFO and never opens a device: both are "not a file"; nothing at the
// path is "missing".
TEST(Files, ReaderOpensOnlyRegularFiles) {
    Kinds k;
    struct Row {
        std::string path;
        Result result;
    } rows[] = {
        {k.Dir / "file", Result::Opened},
        {k.Dir / "link-file", Result::Opened},
        {k.Dir / "folder", Result::NotAFile},
        {k.Dir / "link-folder", Result::NotAFile},
        {k.Dir / "fifo", Result::NotAFile},
        {k.Dir / "missing", Result::Missing},
        {k.Dir / "link-dangling", Result::Missing},
        {"/dev/zero", Result::NotAFile},
        {"", Result::NotAFile},
    };
    for (const auto& r : rows) {
        TFileReader reader;
        EXPECT_EQ(reader.Open(r.path), r.result) << r.path;
    }
}

// What a settings file may meet where it looks: a missing path reads as empty, a regular file
// whole, anything else not at all.
TEST(Files, PathKindAndReadWholeFile) {
    Kinds k;
    using Os::TPathKind;
    struct Row {
        std::string name;
        TPathKind kind;
    } rows[] = {
        {"file", TPathKind::File},          {"link-file", TPathKind::File},
        {"folder", TPathKind::Other},       {"fifo", TPathKind::Other},
        {"missing", TPathKind::Missing},    {"link-dangling", TPathKind::Missing},
        {"file/below", TPathKind::Missing},
    };
    for (const auto& r : rows) {
        Os::TFileIdentity id;
        EXPECT_EQ(Os::PathKind(k.Dir / r.name, id), r.kind) << r.name;
        std::string bytes = "stale";
        EXPECT_EQ(Os::ReadWholeFile(k.Dir / r.name, bytes, id), r.kind == TPathKind::File)
            << r.name;
        EXPECT_EQ(bytes, r.kind == TPathKind::File ? "0123456789" : "") << r.name;
        if (r.kind == TPathKind::File) {
            EXPECT_EQ(id.Size, 10u) << r.name;
        }
    }
}

// The replacement lands on the file a link points to, keeps its permission bits, and leaves no
// temporary file behind; a folder that can't hold the file is refused.
TEST(Files, ReplaceFileThroughALinkKeepsTheMode) {
    TempDir dir;
    write(dir / "target", "old");
    ::chmod((dir / "target").c_str(), 0640);
    fs::create_symlink(dir / "target", dir / "link");
    ASSERT_TRUE(Os::ReplaceFile(dir / "link", "new bytes"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    std::string bytes;
    Os::TFileIdentity id;
    ASSERT_TRUE(Os::ReadWholeFile(dir / "target", bytes, id));
    EXPECT_EQ(bytes, "new bytes");
    struct stat st;
    ASSERT_EQ(::stat((dir / "target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
    EXPECT_FALSE(Os::ReplaceFile(dir / "missing/file", "x"));
}

TEST(Files, MakeFoldersCreatesEveryMissingLevel) {
    TempDir dir;
    EXPECT_TRUE(Os::MakeFolders(dir / "a/b/c"));
    EXPECT_TRUE(Os::IsFolder(dir / "a/b/c"));
    EXPECT_TRUE(Os::MakeFolders(dir / "a/b")); // already there
    write(dir / "f", "");
    EXPECT_FALSE(Os::MakeFolders(dir / "f/g"));
}

TEST(Files, ReaderReadsInBlocksToTheEnd) {
    TempDir dir;
    write(dir / "f", "0123456789");
    write(dir / "empty", "");
    TFileReader reader;
    ASSERT_EQ(reader.Open(dir / "f"), Result::Opened);
    char buf[4];
    std::string got;
    size_t n;
    while ((n = reader.Read(buf, sizeof buf)) > 0)
        got.append(buf, n);
    EXPECT_EQ(got, "0123456789");
    EXPECT_EQ(reader.Read(buf, sizeof buf), 0u);
    ASSERT_EQ(reader.Open(dir / "empty"), Result::Opened);
    EXPECT_EQ(reader.Read(buf, sizeof buf), 0u);
}

// /proc files report no size and hand out a page per read: they are read to the end all the same.
TEST(Files, ReaderReadsFilesWithoutASizeToTheEnd) {
    TFileReader reader;
    ASSERT_EQ(reader.Open("/proc/self/smaps"), Result::Opened);
    std::vector<char> buf(1 << 16);
    std::string got;
    size_t n;
    while ((n = reader.Read(buf.data(), buf.size())) > 0)
        got.append(buf.data(), n);
    EXPECT_GT(got.size(), 8192u); // many pages: a process has dozens of mappings
    EXPECT_EQ(got.back(), '\n');
}

TEST(Files, ReaderDeniedOnAnUnreadableFile) {
    TempDir dir;
    write(dir / "closed", "x");
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod((dir / "closed").c_str(), 0);
    const std::string path = dir / "closed";
    runUnprivileged([path] {
        TFileReader reader;
        return reader.Open(path) == Result::Denied ? 0 : 1;
    });
}

// A folder's read reports every entry, "." and ".." included; a link is never a folder.
TEST(Files, ReadFolderReportsEveryEntryAndNoLinkAsFolder) {
    Kinds k;
    std::vector<Os::DirEntry> entries;
    ASSERT_EQ(Os::ReadFolder(k.Dir.Path(), entries), Os::TFolderRead::Read);
    std::set<std::string> folders, others;
    for (const Os::DirEntry& e : entries)
        (e.IsFolder ? folders : others).insert(e.Name);
    EXPECT_EQ(folders, (std::set<std::string>{".", "..", "folder"}));
    EXPECT_EQ(others,
              (std::set<std::string>{"file", "link-file", "link-folder", "link-dangling", "fifo"}));
    EXPECT_EQ(Os::ReadFolder(k.Dir / "missing", entries), Os::TFolderRead::Unlistable);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(Os::ReadFolder(k.Dir / "file", entries), Os::TFolderRead::Unlistable);
}

// With no file descriptor left, a file that is there and a folder that is there say so: neither
// is "denied" nor "unlistable", since either may open once descriptors are given back.
TEST(Files, NoDescriptorLeftIsItsOwnOutcome) {
    Kinds k;
    auto check = [&] {
        LeaveDescriptors(0);
        std::vector<Os::DirEntry> entries;
        TFileReader reader;
        Os::TFolder folder;
        if (reader.Open(k.Dir / "file") != Result::NoDescriptors) std::_Exit(1);
        if (reader.OpenListedFile(k.Dir / "file") != Result::NoDescriptors) std::_Exit(2);
        if (Os::ReadFolder(k.Dir.Path(), entries) != Os::TFolderRead::NoDescriptors) std::_Exit(3);
        if (folder.Open(k.Dir.Path() + "/")) std::_Exit(4);
        // A missing file is still missing: its look comes before any open.
        if (reader.Open(k.Dir / "missing") != Result::Missing) std::_Exit(5);
        std::_Exit(0);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

// A listed file is opened from an open folder by the part of its path below it; a path that does
// not start with the folder's is looked up whole; a whole path past the platform's limit names
// nothing, though from the folder it would be short enough to open.
TEST(Files, ListedFileFromAFolderWithinThePathLimit) {
    TempDir dir;
    write(dir / "a.txt", "x");
    Os::TFolder folder;
    ASSERT_TRUE(folder.Open(dir.Path() + "/"));
    EXPECT_EQ(folder.Path(), dir.Path() + "/");
    TFileReader reader;
    EXPECT_EQ(reader.OpenListedFile(dir / "a.txt", &folder), Result::Opened);
    EXPECT_EQ(reader.OpenListedFile(dir / "a.txt"), Result::Opened);
    EXPECT_EQ(reader.OpenListedFile(dir / "missing", &folder), Result::Missing);
    // "/x" is no path below the folder: looked up whole, it names nothing.
    EXPECT_EQ(reader.OpenListedFile("/x", &folder), Result::Missing);
    // Below the folder by a run of "./", the file is there; its whole path is too long.
    std::string longPath = dir.Path() + "/";
    while (longPath.size() < PATH_MAX)
        longPath += "./";
    longPath += "a.txt";
    EXPECT_EQ(reader.OpenListedFile(longPath, &folder), Result::NotAFile);
    EXPECT_EQ(reader.Open(longPath), Result::NotAFile);
    folder.Close();
    EXPECT_FALSE(folder.IsOpen());
}

TEST(Files, LaunchPassesEachArgumentWholeWithoutAShell) {
    TempDir dir;
    const std::string out = dir / "out";
    // Blanks, quotes and a dollar sign stay one argument, untouched.
    const std::string arg = "a b's \"q\" $HOME;x";
    ASSERT_TRUE(
        Os::LaunchDetached("/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", arg, out}));
    EXPECT_EQ(awaitFile(out), arg);
}

// The launcher learns whether the program's exec succeeded: a program that is missing, not
// executable, or a script whose interpreter is missing was never started.
TEST(Files, LaunchSaysWhenTheProgramCannotBeStarted) {
    TempDir dir;
    write(dir / "plain", "not a program\n");
    write(dir / "badscript", "#!/nonexistent/interpreter\n");
    ::chmod((dir / "badscript").c_str(), 0755);
    const std::string cases[] = {
        dir / "missing", "zelmora-no-such-program-anywhere", dir / "plain", dir / "badscript",
        dir.Path(), // a folder
    };
    for (const std::string& program : cases)
        EXPECT_FALSE(Os::LaunchDetached(program, {"x"})) << program;
    EXPECT_TRUE(Os::LaunchDetached("true", {}));
}

// The program raises its open-file limit for the search; what it launches gets the limit back
// that was in force before.
TEST(Files, LaunchedProgramsGetTheOriginalOpenFileLimit) {
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= 64)
        GTEST_SKIP() << "the hard limit leaves no room below it";
    limit.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    Os::RaiseOpenFileLimit();
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_EQ(limit.rlim_cur, limit.rlim_max);

    TempDir dir;
    const std::string out = dir / "limit";
    ASSERT_TRUE(Os::LaunchDetached("/bin/sh", {"-c", "ulimit -Sn > \"$1\"", "sh", out}));
    EXPECT_EQ(awaitFile(out), "64\n");
}
