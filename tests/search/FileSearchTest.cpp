#include "search/FileSearch.h"

#include "FakeHost.h"
#include "SearchTestUtil.h"
#include "tests/common/Descriptors.h"
#include "tests/common/Unprivileged.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using SearchTest::CodePageScope;
using SearchTest::TempDir;
using SearchTest::WriteFile;
namespace fs = std::filesystem;

namespace {

using SearchTest::FakeHost;

// The walk as the rules state it, written the obvious way over the same readdir order: depth
// first, pre-order, names with a leading dot left out, symbolic links never walked.
void expectedWalk(const std::string& folder, std::vector<std::string>& out, int& entries) {
    entries += 2; // "." and ".."
    for (const auto& e : fs::directory_iterator(folder)) {
        ++entries;
        const std::string name = e.path().filename().string();
        if (name[0] == '.') continue;
        const std::string path = folder + "/" + name;
        if (e.symlink_status().type() == fs::file_type::directory)
            expectedWalk(path, out, entries);
        else
            out.push_back(path);
    }
}

// A tree with one of everything the walk must tell apart. The sub-folder "s" sits between a.txt
// and c.txt only in name: the order checked is whatever readdir reports.
struct Tree {
    TempDir Dir;
    std::string Root;
    Tree() : Root(Dir.Path()) {
        WriteFile(Root + "/a.txt", "alpha\n");
        WriteFile(Root + "/s/b.txt", "beta\n");
        WriteFile(Root + "/s/deep/c.h", "gamma\n");
        WriteFile(Root + "/c.txt", "delta needle\n");
        WriteFile(Root + "/.hidden.txt", "needle\n");
        WriteFile(Root + "/.git/x.txt", "needle\n");
        WriteFile(Root + "/s\xA4/d.txt", "needle\n"); // a folder name ending in a lead byte
        fs::create_directory_symlink(Root + "/s", Root + "/link-dir");
        fs::create_directory_symlink(Root, Root + "/s/loop"); // a link loop
        fs::create_symlink(Root + "/c.txt", Root + "/link-file");
        EXPECT_EQ(::mkfifo((Root + "/fifo").c_str(), 0600), 0);
    }
};

TStringList list(const std::vector<std::string>& items) {
    TStringList l;
    for (const std::string& item : items)
        l.Add(item);
    return l;
}

} // namespace

TEST(FileSearch, WalkIsPreOrderInReaddirOrder) {
    Tree t;
    std::vector<std::string> expected;
    int entries = 0;
    expectedWalk(t.Root, expected, entries);
    FakeHost host;
    TdmFileSearch engine(nullptr, &host);
    TStringList files{"kept in front"};
    engine.ListFiles(t.Root, files);
    expected.insert(expected.begin(), "kept in front");
    EXPECT_EQ(files.Items(), expected);
    EXPECT_EQ(host.Pumps, entries); // one pump per directory entry, "." and ".." included

    // The files under "s" and its sub-folder stand together, in the place "s" was met.
    const std::string s = t.Root + "/s/";
    auto first =
        std::find_if(expected.begin(), expected.end(), [&](auto& p) { return p.starts_with(s); });
    auto last = std::find_if(first, expected.end(), [&](auto& p) { return !p.starts_with(s); });
    EXPECT_EQ(std::count_if(last, expected.end(), [&](auto& p) { return p.starts_with(s); }), 0);
}

TEST(FileSearch, WalkEntriesOfEveryKind) {
    Tree t;
    TdmFileSearch engine;
    TStringList files;
    engine.ListFiles(t.Root, files);
    auto has = [&](const std::string& p) { return files.IndexOf(p) >= 0; };
    EXPECT_TRUE(has(t.Root + "/s/deep/c.h"));
    EXPECT_TRUE(has(t.Root + "/s\xA4/d.txt"));
    EXPECT_FALSE(has(t.Root + "/.hidden.txt"));
    EXPECT_FALSE(has(t.Root + "/.git/x.txt"));
    // Links are entries, never folders: listed, not walked (so the loop ends).
    EXPECT_TRUE(has(t.Root + "/link-dir"));
    EXPECT_TRUE(has(t.Root + "/s/loop"));
    EXPECT_TRUE(has(t.Root + "/link-file"));
    EXPECT_TRUE(has(t.Root + "/fifo"));
    for (const auto& p : files) {
        EXPECT_EQ(p.find("link-dir/"), std::string::npos) << p;
        EXPECT_EQ(p.find("loop/"), std::string::npos) << p;
        EXPECT_EQ(p.find("//"), std::string::npos) << p;
    }
    // A link to a file is a file; a link to a folder and a FIFO are not, and nothing blocks.
    EXPECT_TRUE(engine.FileContains(t.Root + "/link-file", "needle"));
    EXPECT_FALSE(engine.FileContains(t.Root + "/link-dir", "needle"));
    EXPECT_FALSE(engine.FileContains(t.Root + "/fifo", "needle"));
    EXPECT_EQ(engine.CountMatchingLines(t.Root + "/fifo", "needle"), 0);
}

TEST(FileSearch, WalkGivenWithFinalDelimiterOrInABig5Page) {
    Tree t;
    TdmFileSearch engine;
    TStringList plain, slashed, big5;
    engine.ListFiles(t.Root, plain);
    engine.ListFiles(t.Root + "/", slashed);
    EXPECT_EQ(slashed, plain);
    CodePageScope page(CodePage::Big5);
    engine.ListFiles(t.Root, big5);
    EXPECT_EQ(big5, plain);
}

TEST(FileSearch, WalkOfNothing) {
    TempDir dir;
    TdmFileSearch engine;
    TStringList files{"x"};
    try {
        engine.ListFiles("", files);
        FAIL() << "no range error";
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.Message(), "Range check error");
    }
    engine.ListFiles(dir.Path(), files);      // empty folder
    engine.ListFiles(dir / "missing", files); // missing folder
    EXPECT_EQ(files, TStringList{"x"});
}

TEST(FileSearch, UnreadableFolderAddsNothing) {
    TempDir dir;
    WriteFile(dir / "closed/a.txt", "x");
    WriteFile(dir / "open/b.txt", "x");
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod((dir / "closed").c_str(), 0);
    const std::string root = dir.Path();
    runUnprivileged([root] {
        TdmFileSearch engine;
        TStringList files;
        engine.ListFiles(root, files);
        return files == TStringList{root + "/open/b.txt"} ? 0 : 1;
    });
}

TEST(FileSearch, InterruptedWalkKeepsWhatItFound) {
    Tree t;
    TdmFileSearch engine;
    TStringList full;
    engine.ListFiles(t.Root, full);
    size_t shorter = 0;
    for (int n = 0; n < 40; ++n) {
        FakeHost host(n);
        engine.SetHost(&host);
        TStringList files;
        engine.ListFiles(t.Root, files);
        ASSERT_LE(files.Count(), full.Count());
        EXPECT_TRUE(std::equal(files.begin(), files.end(), full.begin())) << n;
        shorter += files.Count() < full.Count();
        if (n == 0) {
            EXPECT_EQ(host.Pumps, 1);
        }
    }
    EXPECT_GT(shorter, 0u);
}

TEST(FileSearch, FilterByExtensionTable) {
    struct Row {
        std::vector<std::string> ticked, files, kept;
    } rows[] = {
        {{".hpp"},
         {"/t/x.h", "/t/x.hp", "/t/x.hpp", "/t/x.hpp2", "/t/x.hh", "/t/x"},
         {"/t/x.h", "/t/x.hp", "/t/x.hpp"}},
        {{".txt"}, {"/t/a.TXT", "/t/b.", "/t/c.txt", "/t/d.tx"}, {"/t/b.", "/t/c.txt", "/t/d.tx"}},
        {{".cpp"}, {"/t/a.c", "/t/b.cc", "/t/c.old/readme"}, {"/t/a.c"}},
        {{".h"}, {"/t/a.hpp", "/t/b.h", "/t/b.h"}, {"/t/b.h", "/t/b.h"}},
        {{".txt", ".h"}, {"/t/a.h", "/t/b.txt", "/t/c.pas"}, {"/t/a.h", "/t/b.txt"}},
        {{}, {"/t/a.txt"}, {}},
    };
    TdmFileSearch engine;
    for (const auto& r : rows) {
        TStringList files = list(r.files);
        engine.FilterByExtension(files, list(r.ticked));
        EXPECT_EQ(files.Items(), r.kept) << (r.ticked.empty() ? "nothing" : r.ticked[0]);
    }
}

// The content filter and the fill's facts, run on the calling thread alone (1) and with workers
// reading ahead (3): every result, error and list must be the same.
class ContentTest : public ::testing::TestWithParam<unsigned> {
protected:
    TdmFileSearch engine;
    void SetUp() override { engine.SetThreads(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Threads, ContentTest, ::testing::Values(1u, 3u),
                         [](const auto& info) { return "threads" + std::to_string(info.param); });

TEST_P(ContentTest, InterruptedFiltersLeaveTheList) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir / ("f" + std::to_string(i) + (i % 2 ? ".txt" : ".pas")));
        WriteFile(paths.back(), i % 2 ? "needle\n" : "hay\n");
    }
    const std::vector<std::string> kept{paths[1], paths[3]};
    for (int n = 0; n <= 4; ++n) {
        FakeHost host(n);
        engine.SetHost(&host);
        TStringList byExt = list(paths), byContent = list(paths);
        engine.FilterByExtension(byExt, TStringList{".txt"});
        EXPECT_EQ(byExt.Items(), n < 4 ? paths : kept) << n;
        EXPECT_EQ(host.Pumps, std::min(n + 1, 4)); // one per path, none after the last
        host.Pumps = 0;
        engine.FilterByContent(byContent, "needle");
        if (GetParam() == 1) {
            EXPECT_EQ(host.Pumps, std::min(n + 1, 4));
            EXPECT_EQ(byContent.Items(), n < 4 ? paths : kept) << n;
        } else {
            // Workers may make the filter wait, and it pumps while it waits: it may stop later
            // than the serial filter, never earlier, and a stopped filter leaves the list.
            EXPECT_GE(host.Pumps, std::min(n + 1, 4));
            EXPECT_EQ(byContent.Items(), host.Pumps > n ? paths : kept) << n;
        }
    }
}

TEST_P(ContentTest, ContentCases) {
    TempDir dir;
    WriteFile(dir / "empty.txt", "");
    WriteFile(dir / "two.txt", "1\nfoo\n3\n4\nfoo foo\n6");
    WriteFile(dir / "crlf.txt", "foo\r\nx\rfoo\n\rfoo");
    WriteFile(dir / "utf16.txt", std::string("f\0o\0o\0\n\0", 8));
    WriteFile(dir / "big5.txt", "\xA5\\\r\n");
    struct Row {
        std::string file, text;
        int count;
    } rows[] = {
        {"empty.txt", "foo", 0}, {"two.txt", "foo", 2},     {"two.txt", "", 0},
        {"crlf.txt", "foo", 3},  {"utf16.txt", "f", 1},     {"utf16.txt", "o", 0},
        {"big5.txt", "\\", 0},   {"big5.txt", "\xA5\\", 1}, {"missing.txt", "foo", 0},
        {"", "foo", 0}, // the folder itself
    };
    CodePageScope page(CodePage::Big5);
    for (size_t bs : {size_t(1), size_t(3), TdmFileSearch::DefaultBlockSize}) {
        engine.SetBlockSize(bs);
        for (const auto& r : rows) {
            const std::string path = r.file.empty() ? dir.Path() : dir / r.file;
            EXPECT_EQ(engine.CountMatchingLines(path, r.text), r.count) << r.file << " " << r.text;
            EXPECT_EQ(engine.FileContains(path, r.text), r.count > 0) << r.file << " " << r.text;
            // The filter keeps the file exactly when it holds the text, and the fill's count of a
            // kept file is the count.
            TStringList files{path};
            engine.FilterByContent(files, r.text);
            ASSERT_EQ(files.Count(), r.count > 0 ? 1 : 0) << r.file << " " << r.text;
            if (r.count == 0) continue;
            const auto facts = engine.FileFacts(files, r.text);
            ASSERT_EQ(facts.size(), 1u);
            EXPECT_FALSE(facts[0].Error);
            EXPECT_EQ(facts[0].Count, r.count) << r.file << " " << r.text;
            EXPECT_EQ(facts[0].Size, fs::file_size(path));
        }
    }
    TStringList files{dir / "two.txt", dir / "crlf.txt"};
    engine.FilterByContent(files, "");
    EXPECT_EQ(files.Count(), 0);
}

// Many files, the hits among them in a known order: the kept list keeps the walk's order however
// the workers finish, and a window's worth of files more than the read-ahead holds changes nothing.
TEST_P(ContentTest, KeptListKeepsListOrder) {
    TempDir dir;
    TStringList files;
    std::vector<std::string> hits;
    for (int i = 0; i < 3000; ++i) {
        const std::string path = dir / ("f" + std::to_string(i) + ".txt");
        const bool hit = i % 7 == 3 || i % 500 == 0;
        // Some files are large, so that workers finish out of order.
        std::string body(i % 97 == 0 ? 200000 : 10, 'x');
        WriteFile(path, body + (hit ? "\nneedle\n" : "\nneedl\n"));
        files.Add(path);
        if (hit) hits.push_back(path);
    }
    files.Add(dir / "missing.txt");
    FakeHost host;
    engine.SetHost(&host);
    engine.FilterByContent(files, "needle");
    EXPECT_EQ(files.Items(), hits);
    EXPECT_GE(host.Pumps, 3001);
}

// A file that exists but cannot be opened raises "Cannot open file <path>"; the content filter
// then leaves its list as it was. With several failing files the first in list order is named,
// even when a later one failed first in time (the first here sits behind a large file).
TEST_P(ContentTest, ErrorsComeInListOrder) {
    TempDir dir;
    WriteFile(dir / "ok.txt", "needle\n");
    WriteFile(dir / "large.txt", std::string(4 << 20, 'x'));
    for (const char* name : {"closed1.txt", "closed2.txt", "closed3.txt"}) {
        WriteFile(dir / name, "needle\n");
        ::chmod((dir / name).c_str(), 0);
    }
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod((dir / "ok.txt").c_str(), 0644);
    ::chmod((dir / "large.txt").c_str(), 0644);
    const std::string d = dir.Path() + "/";
    const unsigned threads = GetParam();
    runUnprivileged([d, threads] {
        TdmFileSearch engine;
        engine.SetThreads(threads);
        engine.SetBlockSize(4096); // the large file takes its time
        for (int op = 0; op < 2; ++op) {
            try {
                if (op == 0) engine.CountMatchingLines(d + "closed1.txt", "needle");
                if (op == 1) engine.FileContains(d + "closed1.txt", "needle");
                return 10 + op;
            } catch (const EFOpenError& e) {
                if (e.Message() != "Cannot open file " + d + "closed1.txt") return 20 + op;
            }
        }
        struct Row {
            std::vector<std::string> names;
            std::string failing; // "" when the filter ends
        } rows[] = {
            {{"ok.txt", "closed1.txt"}, "closed1.txt"},
            {{"large.txt", "closed2.txt", "ok.txt", "closed1.txt", "closed3.txt"}, "closed2.txt"},
            {{"ok.txt", "missing.txt", "large.txt", "closed3.txt", "closed1.txt"}, "closed3.txt"},
            {{"ok.txt", "missing.txt", "large.txt"}, ""},
        };
        int code = 30;
        for (const Row& r : rows) {
            TStringList files;
            for (const auto& n : r.names)
                files.Add(d + n);
            const TStringList before = files;
            try {
                engine.FilterByContent(files, "needle");
                if (!r.failing.empty() || files != TStringList{d + "ok.txt"}) return code;
            } catch (const EFOpenError& e) {
                if (e.Message() != "Cannot open file " + d + r.failing) return code + 1;
                if (files != before) return code + 2;
            }
            code += 10;
        }
        return 0;
    });
}

// A file that can't be read to its end (here one whose reads fail) raises EReadError where the
// serial filter would: before any matching line; the fill's count always reads to the end.
TEST_P(ContentTest, ReadErrorsComeInListOrder) {
    // /proc/self/mem is a regular file whose read at offset 0 fails (nothing is mapped there).
    const std::string failing = "/proc/self/mem";
    TempDir dir;
    WriteFile(dir / "a.txt", "needle\n");
    TStringList files{dir / "a.txt", failing};
    EXPECT_THROW(engine.FilterByContent(files, "needle"), EReadError);
    EXPECT_EQ(files, (TStringList{dir / "a.txt", failing}));
    TStringList listed{dir / "a.txt", failing, dir / "a.txt"};
    const auto facts = engine.FileFacts(listed, "needle");
    ASSERT_EQ(facts.size(), 2u); // up to the failing file
    EXPECT_FALSE(facts[0].Error);
    EXPECT_EQ(facts[0].Count, 1);
    EXPECT_THROW(std::rethrow_exception(facts[1].Error), EReadError);
}

// The filter stops at the first pump whose flag test fails, whatever the workers are doing (here
// reading large files in small blocks), and leaves the list as it was.
TEST_P(ContentTest, CancelWhileWorkersAreBusy) {
    TempDir dir;
    TStringList files;
    for (int i = 0; i < 6; ++i) {
        files.Add(dir / ("big" + std::to_string(i) + ".txt"));
        WriteFile(files[i], std::string(2 << 20, 'x') + "\nneedle\n");
    }
    engine.SetBlockSize(512);
    for (int stopAt : {0, 1, 2, 5}) {
        FakeHost host(stopAt);
        engine.SetHost(&host);
        TStringList list = files;
        engine.FilterByContent(list, "needle");
        EXPECT_EQ(list, files) << stopAt;
        EXPECT_EQ(host.Pumps, stopAt + 1) << stopAt; // the first failed test ends it
    }
}

// A second search started inside a pump of the first (as from the window, which stays usable)
// leaves its own result: the first stops at its next flag test and touches the list no more.
TEST_P(ContentTest, SecondSearchInsideThePumpLeavesItsResult) {
    TempDir dir;
    TStringList first, second;
    for (int i = 0; i < 40; ++i) {
        first.Add(dir / ("a" + std::to_string(i) + ".txt"));
        WriteFile(first[i], "foo\n");
        second.Add(dir / ("b" + std::to_string(i) + ".txt"));
        WriteFile(second[i], i % 2 ? "bar\n" : "foo\n");
    }
    struct NestingHost : TSearchHost {
        TdmFileSearch* Engine = nullptr;
        TStringList* List = nullptr;
        TStringList Second;
        int Pumps = 0;
        bool Flag = true;
        bool Nested = false;
        void ProcessMessages() override {
            if (++Pumps != 5 || Nested) return;
            Nested = true;
            *List = Second; // the second search's walk
            Engine->FilterByContent(*List, "bar");
            Flag = false; // its end closes the dialog
        }
        bool Running() const override { return Flag; }
    } host;
    host.Engine = &engine;
    host.Second = second;
    TStringList files = first;
    host.List = &files;
    engine.SetHost(&host);
    engine.FilterByContent(files, "foo");
    std::vector<std::string> bars;
    for (int i = 1; i < 40; i += 2)
        bars.push_back(second[i]);
    EXPECT_EQ(files.Items(), bars);
    // The fill after it counts the second search's files with its text.
    const auto facts = engine.FileFacts(files, "bar");
    ASSERT_EQ(facts.size(), bars.size());
    for (const auto& f : facts)
        EXPECT_EQ(f.Count, 1);
}

// A count the content phase kept is shown only while its file is unchanged: a file written,
// replaced or removed between the phase and the fill is counted afresh (or fails to open).
TEST_P(ContentTest, FillCountsChangedFilesAfresh) {
    TempDir dir;
    const std::vector<std::string> names{"same.txt", "grown.txt", "rewritten.txt", "replaced.txt",
                                         "removed.txt"};
    TStringList files;
    for (const auto& n : names) {
        files.Add(dir / n);
        WriteFile(dir / n, "needle\nneedle\nx\n");
    }
    engine.FilterByContent(files, "needle");
    ASSERT_EQ(files.Count(), 5);
    std::ofstream(dir / "grown.txt", std::ios::app) << "needle\n";
    {
        // Same size, other bytes, and the old modification time put back: the change time tells.
        struct stat st;
        ::stat((dir / "rewritten.txt").c_str(), &st);
        WriteFile(dir / "rewritten.txt", "needle\nxxxxxx\nx\n");
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, (dir / "rewritten.txt").c_str(), times, 0);
    }
    WriteFile(dir / "new.txt", "x\nx\nx\nneedle\n");
    fs::rename(dir / "new.txt", dir / "replaced.txt");
    const auto facts = engine.FileFacts(files, "needle");
    ASSERT_EQ(facts.size(), 5u);
    EXPECT_EQ(facts[0].Count, 2);
    EXPECT_EQ(facts[1].Count, 3);
    EXPECT_EQ(facts[2].Count, 1);
    EXPECT_EQ(facts[3].Count, 1);
    EXPECT_EQ(facts[3].Size, 13u);
    EXPECT_FALSE(facts[3].Error);
    fs::remove(dir / "removed.txt");
    const auto after = engine.FileFacts(files, "needle");
    ASSERT_EQ(after.size(), 5u);
    try {
        std::rethrow_exception(after[4].Error);
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file " + dir / "removed.txt");
    }
    // Another text, or another code page, never takes the kept counts.
    EXPECT_EQ(engine.FileFacts(files, "x")[0].Count, 1);
}

// A walk holds no open folder per level: a tree far deeper than the open-file limit is walked
// whole (here 600 levels under a limit of 64), and a path too long for the platform is skipped.
TEST(FileSearch, DeepTreeIsWalkedWholeUnderALowOpenFileLimit) {
    TempDir dir;
    std::string path = dir.Path();
    std::vector<std::string> expected;
    for (int depth = 1; depth <= 600; ++depth) {
        path += "/d";
        if (depth % 100 == 0) {
            WriteFile(path + "/f.txt", "x");
            expected.push_back(path + "/f.txt");
        }
    }
    fs::create_directories(path);
    // Deeper still, past the platform's longest path: skipped, nothing raised.
    std::string tooLong = path;
    while (tooLong.size() < PATH_MAX + 100) {
        tooLong += "/" + std::string(200, 'e');
        if (::mkdir(tooLong.c_str(), 0755) != 0 && errno == ENAMETOOLONG) break;
    }
    const std::string root = dir.Path();
    auto walkUnderLowLimit = [&] {
        const struct rlimit low = {64, 64};
        ::setrlimit(RLIMIT_NOFILE, &low);
        TdmFileSearch engine;
        TStringList files;
        engine.ListFiles(root, files);
        std::_Exit(files.Items() == expected ? 0 : 1);
    };
    EXPECT_EXIT(walkUnderLowLimit(), ::testing::ExitedWithCode(0), "");
}

namespace {

// A search as the window runs it: the walk told what follows, then the three phases, then the
// fill's counts. `between` runs after the walk; the ticks and text of the phases may differ from
// the ones told.
struct SearchRun {
    std::vector<std::string> Kept;
    std::vector<int> Counts;
    int Errors = 0; // rows whose facts could not be taken
};

SearchRun runSearch(TdmFileSearch& engine, const std::string& root, const TStringList& toldTicks,
                    const std::string& toldText, const TStringList& ticks, const std::string& text,
                    const std::function<void(TStringList&)>& between = {}) {
    TStringList files;
    engine.ExpectSearch(toldTicks, toldText);
    engine.ListFiles(root, files);
    if (between) between(files);
    engine.FilterByExtension(files, ticks);
    engine.FilterByContent(files, text);
    SearchRun r;
    r.Kept = files.Items();
    for (const auto& f : engine.FileFacts(files, text)) {
        r.Counts.push_back(f.Count);
        r.Errors += f.Error != nullptr;
    }
    return r;
}

// A tree of a few hundred files over nested folders, a third of them holding "needle" (some
// twice), in .txt, .h and .pas files.
std::string makeWideTree(TempDir& dir) {
    const std::string root = dir / "tree";
    const char* exts[] = {".txt", ".h", ".pas"};
    for (int i = 0; i < 300; ++i) {
        const std::string folder =
            root + "/d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3);
        const std::string body = i % 3 == 0   ? "x\nneedle\n"
                                 : i % 3 == 1 ? "nothing here\n"
                                              : "needle needle\nneedle\n";
        WriteFile(folder + "/f" + std::to_string(i) + exts[i / 3 % 3], body);
    }
    return root;
}

} // namespace

// Reading ahead during the walk changes no result: told the search's ticks and text or others,
// with the list changed by hand between the walk and the filters, the kept list and counts are
// those of the engine on one thread, which reads nothing ahead.
TEST(FileSearch, ReadAheadDuringTheWalkGivesTheSameResults) {
    TempDir dir;
    const std::string root = makeWideTree(dir);
    const TStringList txtH{".txt", ".h"}, pas{".pas"};
    const std::function<void(TStringList&)> reverse = [](TStringList& files) {
        std::vector<std::string> reversed = files.Items();
        std::reverse(reversed.begin(), reversed.end());
        files.Assign(reversed);
    };
    const std::function<void(TStringList&)> dropFirstTwo = [](TStringList& files) {
        files.Delete(0);
        files.Delete(0);
    };
    // The read-ahead's candidates are the walk's list's own paths: a path added at the end, or
    // the same paths put in again, is no longer the list the walk left.
    const std::function<void(TStringList&)> addOne = [&root](TStringList& files) {
        files.Add(root + "/d0/e0/f0.txt"); // a hit, listed twice now
    };
    const std::function<void(TStringList&)> sameAgain = [](TStringList& files) {
        files.Assign(files.Items());
    };
    struct Case {
        const char* Name;
        TStringList ToldTicks;
        std::string ToldText;
        std::function<void(TStringList&)> Between;
    } cases[] = {
        {"as told", txtH, "needle", {}},
        {"other ticks", pas, "needle", {}},
        {"other text", txtH, "need", {}},
        {"list reversed", txtH, "needle", reverse},
        {"first paths dropped", txtH, "needle", dropFirstTwo},
        {"a path added", txtH, "needle", addOne},
        {"the same paths again", txtH, "needle", sameAgain},
    };
    TdmFileSearch serial;
    serial.SetThreads(1);
    for (const Case& c : cases) {
        const SearchRun expected =
            runSearch(serial, root, txtH, "needle", txtH, "needle", c.Between);
        ASSERT_GT(expected.Kept.size(), 100u) << c.Name; // a hit in most folders
        TdmFileSearch engine;
        engine.SetThreads(3);
        const SearchRun got =
            runSearch(engine, root, c.ToldTicks, c.ToldText, txtH, "needle", c.Between);
        EXPECT_EQ(got.Kept, expected.Kept) << c.Name;
        EXPECT_EQ(got.Counts, expected.Counts) << c.Name;
    }
}

// A file the walk saw as a regular file is opened without a look first; whatever takes its place
// before the read is treated as the checked way treats it: a FIFO, a link to one and a folder are
// no files (and no open waits for a writer), a removed file is none, a link to a file is followed.
TEST(FileSearch, ReadAheadTakesWhatReplacedAListedFile) {
    TempDir dir;
    const std::string root = dir / "tree";
    for (const char* name :
         {"fifo.txt", "fifolink.txt", "folder.txt", "gone.txt", "link.txt", "plain.txt"})
        WriteFile(root + "/" + name, "needle\n");
    WriteFile(dir / "elsewhere.txt", "needle\nneedle\n");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The root's entries are read before its first pump: the swaps come after the folder read.
    struct SwappingHost : TSearchHost {
        std::string Root, Dir;
        bool Done = false;
        void ProcessMessages() override {
            if (Done) return;
            Done = true;
            fs::remove(Root + "/fifo.txt");
            ASSERT_EQ(::mkfifo((Root + "/fifo.txt").c_str(), 0600), 0);
            fs::remove(Root + "/fifolink.txt");
            fs::create_symlink(Dir + "/fifo", Root + "/fifolink.txt");
            fs::remove(Root + "/folder.txt");
            fs::create_directory(Root + "/folder.txt");
            fs::remove(Root + "/gone.txt");
            fs::remove(Root + "/link.txt");
            fs::create_symlink(Dir + "/elsewhere.txt", Root + "/link.txt");
        }
        bool Running() const override { return true; }
    } host;
    host.Root = root;
    host.Dir = dir.Path();
    TdmFileSearch engine(nullptr, &host);
    engine.SetThreads(3);
    const SearchRun got = runSearch(engine, root, {".txt"}, "needle", {".txt"}, "needle");
    std::vector<std::string> expected{root + "/link.txt", root + "/plain.txt"};
    std::vector<std::pair<std::string, int>> rows;
    for (size_t i = 0; i < got.Kept.size(); ++i)
        rows.emplace_back(got.Kept[i], got.Counts[i]);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{root + "/link.txt", 2},
                                                              {root + "/plain.txt", 1}}));
}

// The extension filter takes the walk's verdicts only when its test is the walk's: with the
// options changed after the walk (the extension's case folded now), it tests every path again.
// Many files, so that the workers have read some of each kind ahead.
TEST(FileSearch, ExtensionFilterWithOtherOptionsThanTheWalkTestsAgain) {
    TempDir dir;
    const std::string root = dir / "tree";
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        const std::string path = root + "/f" + std::to_string(i) + (i % 2 ? ".TXT" : ".txt");
        WriteFile(path, "needle\n");
        expected.push_back(path);
    }
    std::sort(expected.begin(), expected.end());
    TdmFileSearch engine;
    engine.SetThreads(3);
    const TStringList exts{".txt"};
    engine.ExpectSearch(exts, "needle");
    TStringList files;
    engine.ListFiles(root, files);
    TSearchOptions anyCase;
    anyCase.ExtAnyCase = true;
    engine.SetOptions(anyCase);
    engine.FilterByExtension(files, exts);
    engine.FilterByContent(files, "needle");
    std::vector<std::string> kept = files.Items();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, expected);
}

// A cancel during the walk drops what was read ahead; a second search started inside a pump of
// the walk replaces it. Either way every search after that gets its own results.
TEST(FileSearch, ReadAheadEndsWithACancelOrASecondSearch) {
    TempDir dir;
    const std::string root = makeWideTree(dir);
    TdmFileSearch serial;
    serial.SetThreads(1);
    const SearchRun needles = runSearch(serial, root, {".txt"}, "needle", {".txt"}, "needle");
    const SearchRun nothings = runSearch(serial, root, {".h"}, "nothing", {".h"}, "nothing");

    FakeHost stopping(40);
    TdmFileSearch engine(nullptr, &stopping);
    engine.SetThreads(3);
    TStringList files;
    engine.ExpectSearch({".txt"}, "needle");
    engine.ListFiles(root, files);
    EXPECT_LT(files.Count(), 300);
    engine.SetHost(nullptr);
    EXPECT_EQ(runSearch(engine, root, {".h"}, "x", {".h"}, "nothing").Kept, nothings.Kept);

    struct NestingHost : TSearchHost {
        TdmFileSearch* Engine = nullptr;
        std::string Root;
        SearchRun Inner;
        int Pumps = 0;
        void ProcessMessages() override {
            if (++Pumps != 30) return;
            Engine->SetHost(nullptr);
            Inner = runSearch(*Engine, Root, {".h"}, "nothing", {".h"}, "nothing");
            Engine->SetHost(this);
        }
        bool Running() const override { return true; }
    } nesting;
    nesting.Engine = &engine;
    nesting.Root = root;
    engine.SetHost(&nesting);
    const SearchRun outer = runSearch(engine, root, {".txt"}, "needle", {".txt"}, "needle");
    EXPECT_EQ(nesting.Inner.Kept, nothings.Kept);
    EXPECT_EQ(nesting.Inner.Counts, nothings.Counts);
    EXPECT_EQ(outer.Kept, needles.Kept);
    EXPECT_EQ(outer.Counts, needles.Counts);
}

namespace {

// The ways the engine may run a search: on one thread; with workers, told nothing before the
// walk; with workers reading ahead while the tree is walked.
struct EngineMode {
    const char* Name;
    unsigned Threads;
    bool Told;
};
constexpr EngineMode EngineModes[] = {
    {"one thread", 1, true}, {"workers", 3, false}, {"read-ahead", 3, true}};

SearchRun runInMode(const EngineMode& mode, const std::string& root, const TStringList& ticks,
                    const std::string& text) {
    TdmFileSearch engine;
    engine.SetThreads(mode.Threads);
    return runSearch(engine, root, mode.Told ? ticks : TStringList{".none"}, text, ticks, text);
}

// Creates `name` holding `bytes` in the folder open as `folder`.
void writeAt(int folder, const std::string& name, std::string_view bytes) {
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name.size();
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

} // namespace

// A file whose whole path is longer than the platform allows names nothing, however it is looked
// up: the workers, which open a listed file from the walk's root, skip it as the walk on one
// thread does, and the fill never meets it. Its folder's path is within the limit, so the folder
// is listed, and a short name beside it is found in every mode.
TEST(FileSearch, PathTooLongForThePlatformIsNoFileInEveryMode) {
    TempDir dir;
    const std::string root = dir / "tree";
    WriteFile(root + "/near.txt", "needle\n");
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    std::string path = root;
    // Folders made one below the other from the open folder, to a path 100 to 200 bytes short of
    // the limit.
    while (path.size() < PATH_MAX - 200) {
        const std::string name(99, 'd');
        ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
        const int below = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = below;
        path += "/" + name;
    }
    // Its path: one byte more than the limit.
    const std::string tooLong = std::string(PATH_MAX - path.size() - 4, 'f') + ".txt";
    writeAt(folder, tooLong, "needle\nneedle\n");
    writeAt(folder, "deep.txt", "needle\n");
    ::close(folder);
    std::vector<std::string> found{root + "/near.txt", path + "/deep.txt"};
    std::sort(found.begin(), found.end());
    for (const EngineMode& mode : EngineModes) {
        const SearchRun got = runInMode(mode, root, {".txt"}, "needle");
        std::vector<std::string> kept = got.Kept;
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, found) << mode.Name;
        EXPECT_EQ(got.Counts, std::vector<int>(2, 1)) << mode.Name;
        EXPECT_EQ(got.Errors, 0) << mode.Name;
    }
}

// Under any limit on open files the results are the walk on one thread's, in every mode: the
// search falls back to fewer open files (the read-ahead gives back the root folder and the
// workers' files) rather than list nothing or call a readable file unopenable. With no
// descriptor left at all, every mode ends with the error that names the cause.
TEST(FileSearch, FewFileDescriptorsChangeNoResult) {
    TempDir dir;
    const std::string root = makeWideTree(dir);
    const TStringList ticks{".txt", ".h"};
    const SearchRun expected = runInMode(EngineModes[0], root, ticks, "needle");
    ASSERT_GT(expected.Kept.size(), 100u);
    for (int free : {1, 2, 3, 5}) {
        for (const EngineMode& mode : EngineModes) {
            auto search = [&] {
                LeaveDescriptors(free);
                try {
                    const SearchRun got = runInMode(mode, root, ticks, "needle");
                    const bool same = got.Kept == expected.Kept && got.Counts == expected.Counts;
                    std::_Exit(same && got.Errors == 0 ? 0 : 2);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    std::_Exit(3);
                }
            };
            EXPECT_EXIT(search(), ::testing::ExitedWithCode(0), "")
                << free << " free, " << mode.Name;
        }
    }
    for (const EngineMode& mode : EngineModes) {
        auto search = [&] {
            LeaveDescriptors(0);
            try {
                runInMode(mode, root, ticks, "needle");
            } catch (const EFOpenError& e) {
                std::_Exit(e.Message() == "Too many open files: " + root + "/" ? 0 : 2);
            }
            std::_Exit(1);
        };
        EXPECT_EXIT(search(), ::testing::ExitedWithCode(0), "") << mode.Name;
    }
}

// A count the content filter kept is used by the fill only when the file's times were older than
// its read by more than their granularity. Where times are stored to the second, a file
// rewritten at the same size within that second keeps its identity (inode, size, times): the
// fill counts it afresh all the same.
TEST_P(ContentTest, FileRewrittenWithinOneTimeTickIsCountedAfresh) {
    struct Resolution {
        Resolution() { Os::SetFileTimeResolutionForTest(1'000'000'000); }
        ~Resolution() { Os::SetFileTimeResolutionForTest(0); }
    } seconds;
    TempDir dir;
    const std::string path = dir / "a.txt";
    bool sameIdentity = false;
    // The rewrite must fall in the second of the first write; a second that turns in between is
    // tried again.
    for (int attempt = 0; attempt < 5 && !sameIdentity; ++attempt) {
        WriteFile(path, "needle\nneedle\nneedle\n");
        TStringList files{path};
        engine.FilterByContent(files, "needle");
        ASSERT_EQ(files.Count(), 1);
        Os::TFileIdentity before, after;
        ASSERT_TRUE(Os::FileIdentity(path, before));
        WriteFile(path, "needle\nxxxxxx\nxxxxxx\n");
        ASSERT_TRUE(Os::FileIdentity(path, after));
        sameIdentity = before == after;
        if (!sameIdentity) continue;
        const auto facts = engine.FileFacts(files, "needle");
        ASSERT_EQ(facts.size(), 1u);
        EXPECT_EQ(facts[0].Count, 1);
    }
    EXPECT_TRUE(sameIdentity);
}

// The other side of that rule: a file whose times are settled is not read again by the fill, its
// kept count is shown. Times cut to the hour make every file look settled (an hour old) and keep
// a rewrite at the same size from changing the identity, so the count shown is the one the
// content filter took: the fill did not open the file. The workers count every hit to its end;
// the calling thread (one thread) only a file that fits in one block, and the fill counts a
// larger one afresh (it then shows the rewrite's 1).
TEST(FileSearch, FillTakesASettledFileFromTheKeptCount) {
    constexpr int64_t Hour = 3'600'000'000'000;
    // Near the turn of an hour the file's times would be too close to the search's start, or
    // change with the rewrite.
    const int64_t into = Os::WallClockNs() % Hour;
    if (into < 3'000'000'000 || into > Hour - 3'000'000'000) ::sleep(7);
    struct Resolution {
        Resolution() { Os::SetFileTimeResolutionForTest(Hour); }
        ~Resolution() { Os::SetFileTimeResolutionForTest(0); }
    } hours;
    const struct {
        const char* Name;
        unsigned Threads;
        size_t BlockSize; // the file is 21 bytes
        int Shown;
    } rows[] = {
        {"workers", 3, TdmFileSearch::DefaultBlockSize, 3},
        {"workers, many blocks", 3, 8, 3},
        {"one thread, one block", 1, 21, 3},
        {"one thread, two blocks", 1, 20, 1},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const std::string path = dir / "a.txt";
        WriteFile(path, "needle\nneedle\nneedle\n");
        TdmFileSearch engine;
        engine.SetThreads(row.Threads);
        engine.SetBlockSize(row.BlockSize);
        TStringList files{path};
        engine.FilterByContent(files, "needle");
        ASSERT_EQ(files.Count(), 1) << row.Name;
        WriteFile(path, "needle\nxxxxxx\nxxxxxx\n");
        const auto facts = engine.FileFacts(files, "needle");
        ASSERT_EQ(facts.size(), 1u) << row.Name;
        EXPECT_EQ(facts[0].Count, row.Shown) << row.Name;
    }
}
