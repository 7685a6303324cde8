#include "search/FileSearch.h"

#include "SearchTestUtil.h"
#include "tests/common/Unprivileged.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using SearchTest::CodePageScope;
using SearchTest::TempDir;
using SearchTest::WriteFile;
namespace fs = std::filesystem;

namespace {

// Counts pumps; the running flag stays true for the first `runningPumps` pumps, then is false.
class FakeHost : public TSearchHost {
public:
    explicit FakeHost(int runningPumps = INT_MAX) : FLimit(runningPumps) {}
    void ProcessMessages() override { ++Pumps; }
    bool Running() const override { return Pumps <= FLimit; }
    int Pumps = 0;

private:
    int FLimit;
};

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

TStringList list(std::vector<std::string> items) {
    TStringList l;
    l.Items() = std::move(items);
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

TEST(FileSearch, InterruptedFiltersLeaveTheList) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(dir / ("f" + std::to_string(i) + (i % 2 ? ".txt" : ".pas")));
        WriteFile(paths.back(), i % 2 ? "needle\n" : "hay\n");
    }
    TdmFileSearch engine;
    for (int n = 0; n <= 4; ++n) {
        FakeHost host(n);
        engine.SetHost(&host);
        TStringList byExt = list(paths), byContent = list(paths);
        engine.FilterByExtension(byExt, TStringList{".txt"});
        const int extPumps = host.Pumps;
        host.Pumps = 0;
        engine.FilterByContent(byContent, "needle");
        const std::vector<std::string> kept{paths[1], paths[3]};
        EXPECT_EQ(byExt.Items(), n < 4 ? paths : kept) << n;
        EXPECT_EQ(byContent.Items(), n < 4 ? paths : kept) << n;
        EXPECT_EQ(extPumps, std::min(n + 1, 4)); // one per path, none after the last
        EXPECT_EQ(host.Pumps, std::min(n + 1, 4));
    }
}

TEST(FileSearch, ContentCases) {
    TempDir dir;
    WriteFile(dir / "empty.txt", "");
    WriteFile(dir / "two.txt", "1\nfoo\n3\n4\nfoo foo\n6");
    WriteFile(dir / "crlf.txt", "foo\r\nx\rfoo\n\rfoo");
    WriteFile(dir / "utf16.txt", std::string("f\0o\0o\0\n\0", 8));
    WriteFile(dir / "big5.txt", "\xA5\\\r\n");
    TdmFileSearch engine;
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
        }
    }
    TStringList files{dir / "two.txt", dir / "crlf.txt"};
    engine.FilterByContent(files, "");
    EXPECT_EQ(files.Count(), 0);
}

// A file that exists but cannot be opened raises "Cannot open file <path>"; the content filter
// then leaves its list as it was.
TEST(FileSearch, UnopenableFileRaises) {
    TempDir dir;
    WriteFile(dir / "ok.txt", "needle\n");
    WriteFile(dir / "closed.txt", "needle\n");
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod((dir / "ok.txt").c_str(), 0644);
    ::chmod((dir / "closed.txt").c_str(), 0);
    const std::string ok = dir / "ok.txt", closed = dir / "closed.txt";
    runUnprivileged([ok, closed] {
        TdmFileSearch engine;
        for (int op = 0; op < 2; ++op) {
            try {
                if (op == 0) engine.CountMatchingLines(closed, "needle");
                if (op == 1) engine.FileContains(closed, "needle");
                return 10 + op;
            } catch (const EFOpenError& e) {
                if (e.Message() != "Cannot open file " + closed) return 20 + op;
            }
        }
        TStringList files{ok, closed};
        try {
            engine.FilterByContent(files, "needle");
            return 30;
        } catch (const EFOpenError&) {
        }
        return files == TStringList{ok, closed} ? 0 : 31;
    });
}
