// The options that choose which files a search reaches, against a reference walk that follows the
// rules the slow, obvious way: std::filesystem, names compared as they are, a folder loop told by
// std::filesystem::equivalent.

#include "search/FileRange.h"
#include "search/FileSearch.h"
#include "search/MatchRules.h"

#include "SearchTestUtil.h"
#include "WholeSearch.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <thread>

using SearchTest::TempDir;
using SearchTest::WriteFile;
namespace fs = std::filesystem;

namespace {

// `*` any run, `?` one byte (the reference's names are ASCII), anything else itself.
bool referenceGlob(std::string_view p, std::string_view n) {
    if (p.empty()) return n.empty();
    if (p[0] == '*')
        return referenceGlob(p.substr(1), n) || (!n.empty() && referenceGlob(p, n.substr(1)));
    if (n.empty()) return false;
    return (p[0] == '?' || p[0] == n[0]) && referenceGlob(p.substr(1), n.substr(1));
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The extension filter: the name's extension is a leading part of an item (the items have one dot,
// at their start).
bool referencePasses(const std::string& name, const std::vector<std::string>& exts,
                     const TSearchOptions& o) {
    auto anyGlob = [&](const std::vector<AnsiString>& patterns) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return referenceGlob(p, name); });
    };
    if (anyGlob(o.ExcludeNames)) return false;
    if (anyGlob(o.IncludeNames)) return true;
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (ext.empty()) return o.NoExtension;
    return std::any_of(exts.begin(), exts.end(), [&](const std::string& item) {
        return o.ExtAnyCase ? lower(item).starts_with(lower(ext)) : item.starts_with(ext);
    });
}

void referenceWalk(const std::string& folder, const TSearchOptions& o,
                   std::vector<std::string>& onPath, std::vector<std::string>& out) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        const std::string path = folder + "/" + name;
        if (name[0] == '.' && !o.Hidden) continue;
        const bool link = e.is_symlink();
        std::error_code ec;
        const bool folderTarget = fs::is_directory(path, ec);
        if (folderTarget && (!link || o.FollowLinks)) {
            if (std::any_of(o.ExcludeFolders.begin(), o.ExcludeFolders.end(),
                            [&](const std::string& p) { return referenceGlob(p, name); }))
                continue;
            if (std::any_of(onPath.begin(), onPath.end(),
                            [&](const std::string& up) { return fs::equivalent(up, path, ec); }))
                continue;
            onPath.push_back(path);
            referenceWalk(path, o, onPath, out);
            onPath.pop_back();
            continue;
        }
        out.push_back(path);
    }
}

// The tests of the size and date range run in a zone eight hours ahead of UTC, without daylight
// saving time, so that the reference knows a local day's start from the calendar alone.
const char* const RangeZone = "CST-8";
constexpr int64_t RangeZoneOffsetNs = int64_t(8) * 3600 * 1000000000;
constexpr int64_t NsPerDay = int64_t(86400) * 1000000000;

// The first second of a local day in RangeZone: its UTC midnight less the zone's offset.
int64_t referenceDayStart(const TCalendarDay& d) {
    namespace c = std::chrono;
    const c::sys_days midnight =
        c::year_month_day{c::year{d.Year}, c::month{unsigned(d.Month)}, c::day{unsigned(d.Day)}};
    return c::duration_cast<c::nanoseconds>(midnight.time_since_epoch()).count() -
           RangeZoneOffsetNs;
}

// The size and date range, by the file's own status (stat): its size between the bounds, its
// modification time no earlier than `nowNs` less the days, nor than the day's start.
bool referenceInRange(const std::string& path, const TSearchOptions& o, int64_t nowNs) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (o.MinSize && size < *o.MinSize) return false;
    if (o.MaxSize && size > *o.MaxSize) return false;
    if (o.ModifiedWithinDays > 0 && modified < nowNs - o.ModifiedWithinDays * NsPerDay)
        return false;
    return !o.ModifiedSince || modified >= referenceDayStart(*o.ModifiedSince);
}

// What a whole search keeps: the walked files whose extension passes, that are regular files
// (every one of them holds the text) and that lie in the range (the days counted from `nowNs`).
std::vector<std::string> referenceSearch(const std::string& root, const TSearchOptions& o,
                                         const std::vector<std::string>& exts, int64_t nowNs) {
    std::vector<std::string> walked, kept;
    std::vector<std::string> onPath{root};
    referenceWalk(root, o, onPath, walked);
    std::error_code ec;
    for (const std::string& path : walked)
        if (referencePasses(fs::path(path).filename().string(), exts, o) &&
            fs::is_regular_file(path, ec) && referenceInRange(path, o, nowNs))
            kept.push_back(path);
    std::sort(kept.begin(), kept.end());
    return kept;
}

// A tree with names in every case, files without an extension, dot names at several depths,
// folders to exclude at several depths, and links: to a file, to a folder outside, back to the
// root from two depths, dangling.
struct Tree {
    TempDir Dir;
    std::string Root = Dir / "root";
    Tree() {
        for (const char* rel :
             {"a.txt", "B.TXT", "c.Pas", "Makefile", "noext", "d.cpp", "e.c", "f.", ".hidden.txt",
              ".git/config.txt", ".git/HEAD", "sub/f.txt", "sub/.g.txt", "sub/build/h.txt",
              "sub/deep/node_modules/i.txt", "sub/deep/J.CPP", "node_modules/j.txt", "build2/k.txt",
              "sub/.dot/m.pas"})
            WriteFile(Root + "/" + rel, "a needle here\n");
        WriteFile(Dir / "other/l.txt", "needle\n");
        fs::create_directory_symlink(Root, Root + "/loop");
        fs::create_directory_symlink("..", Root + "/sub/up");
        fs::create_directory_symlink(Dir / "other", Root + "/linkdir");
        fs::create_directory_symlink(Root, Dir / "other/back");
        fs::create_symlink("nowhere", Root + "/dangling.txt");
        fs::create_symlink("a.txt", Root + "/flink.txt");
    }
};

TSearchOptions with(bool anyCase, bool noExt, bool hidden, bool follow,
                    std::vector<AnsiString> exclude = {}) {
    TSearchOptions o;
    o.ExtAnyCase = anyCase;
    o.NoExtension = noExt;
    o.Hidden = hidden;
    o.FollowLinks = follow;
    o.ExcludeFolders = std::move(exclude);
    return o;
}

TSearchOptions names(std::vector<AnsiString> include, std::vector<AnsiString> exclude) {
    TSearchOptions o;
    o.IncludeNames = std::move(include);
    o.ExcludeNames = std::move(exclude);
    return o;
}

TSearchOptions range(std::optional<uint64_t> min, std::optional<uint64_t> max, int days = 0,
                     std::optional<TCalendarDay> since = {}, TSearchOptions o = {}) {
    o.MinSize = min;
    o.MaxSize = max;
    o.ModifiedWithinDays = days;
    o.ModifiedSince = since;
    return o;
}

struct Row {
    const char* Name;
    TSearchOptions Options;
};

const Row Rows[] = {
    {"none", {}},
    {"no extension", with(false, true, false, false)},
    {"any case", with(true, false, false, false)},
    {"any case and no extension", with(true, true, false, false)},
    {"hidden", with(false, false, true, false)},
    {"hidden, vcs and build folders excluded",
     with(false, false, true, false, {".git", "node_modules", "build"})},
    {"wildcards", with(false, false, false, false, {"b*", "?ub"})},
    {"wildcard matching no folder", with(false, false, false, false, {"zz*", "a?"})},
    {"links followed", with(false, false, false, true)},
    {"everything", with(true, true, true, true, {"deep", "*.git"})},
    // Names taken whatever is ticked (Makefile and noext have no extension, e.c's is not ticked),
    // names left out whatever is ticked (b.TXT only under any case: patterns are case-sensitive),
    // and a name both included and excluded, which stays out.
    {"names included", names({"Makefile", "no*", "?.c"}, {})},
    {"names excluded", names({}, {"a.*", "*.Pas", "B.TXT", "*e*"})},
    {"names included and excluded", names({"Makefile", "*.c"}, {"Make*", "d.*"})},
    {"names with the other options",
     [] {
         TSearchOptions o = with(true, true, true, false, {"node_*"});
         o.IncludeNames = {"HEAD"};
         o.ExcludeNames = {"*.TXT", "f*"};
         return o;
     }()},
    // The tree's files hold 14 bytes, but for other/l.txt's 7 (reached through linkdir), and were
    // written just now.
    {"at least 14 bytes", range(14, {}, 0, {}, with(false, false, false, true))},
    {"at most 13 bytes", range({}, 13, 0, {}, with(false, false, false, true))},
    {"modified within a day and since 2000", range({}, {}, 1, TCalendarDay{2000, 1, 1})},
    {"modified since the last day there may be", range({}, {}, 0, TCalendarDay{2199, 12, 31})},
    {"range with the other options",
     range(8, 14, 3, TCalendarDay{2020, 2, 29}, with(true, true, true, true, {"deep"}))},
};

class FileOptionsTest : public ::testing::TestWithParam<SearchTest::TEngineMode> {
protected:
    TdmFileSearch engine;
    void SetUp() override { engine.SetThreads(SearchTest::ThreadsOf(GetParam())); }
};

INSTANTIATE_TEST_SUITE_P(Modes, FileOptionsTest, SearchTest::EngineModes(),
                         SearchTest::EngineModeName);

} // namespace

// The whole search, in each engine mode (told ahead as the window tells it, the walk feeding the
// workers, in the read-ahead's), keeps what the reference keeps; so does the walk and the
// extension filter taken alone.
TEST_P(FileOptionsTest, SearchKeepsWhatTheRulesSay) {
    Tree t;
    const std::vector<std::string> exts{".txt", ".pas", ".cpp"};
    const TStringList extList{".txt", ".pas", ".cpp"};
    for (const Row& row : Rows) {
        SCOPED_TRACE(row.Name);
        const ScopedEnv zone("TZ", RangeZone);
        const int64_t now = Os::WallClockNs();
        engine.SetOptions(row.Options);
        const std::vector<std::string> expected = referenceSearch(t.Root, row.Options, exts, now);

        TStringList files;
        if (SearchTest::ReadsAhead(GetParam())) engine.ExpectSearch(extList, "needle");
        engine.ListFiles(t.Root, files);
        engine.FilterByExtension(files, extList);
        engine.FilterByContent(files, "needle");
        std::vector<std::string> kept = files.Items();
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, expected);
        for (const auto& facts : engine.FileFacts(files, "needle"))
            EXPECT_EQ(facts.Count, 1);
    }
}

// The walk in its own order: a sub-folder's files where it was met, no path twice, even with a
// link back to the root at two depths.
TEST_P(FileOptionsTest, LinkLoopsEndAndNoPathIsListedTwice) {
    Tree t;
    engine.SetOptions(with(false, false, true, true));
    TStringList files;
    engine.ListFiles(t.Root, files);
    std::vector<std::string> sorted = files.Items();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_NE(std::find(sorted.begin(), sorted.end(), t.Root + "/linkdir/l.txt"), sorted.end());
    for (const std::string& path : sorted) {
        EXPECT_EQ(path.find("/loop/"), std::string::npos) << path;
        EXPECT_EQ(path.find("/up/"), std::string::npos) << path;
        EXPECT_EQ(path.find("/back/"), std::string::npos) << path;
    }
}

// Without the options the walk is the plain one: a link to a folder is listed as a path (which no
// filter keeps), and a dot folder is never entered.
TEST(FileOptionsDefaults, LinksAreListedNotWalked) {
    Tree t;
    TdmFileSearch engine;
    TStringList files;
    engine.ListFiles(t.Root, files);
    const auto& items = files.Items();
    EXPECT_NE(std::find(items.begin(), items.end(), t.Root + "/linkdir"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), t.Root + "/linkdir/l.txt"), items.end());
    for (const std::string& path : items)
        EXPECT_EQ(path.find("/."), std::string::npos) << path;
}

TEST(NameMatches, Patterns) {
    const struct {
        const char* Pattern;
        const char* Name;
        bool Matches;
    } rows[] = {
        {"build", "build", true},
        {"build", "Build", false},
        {"build", "build2", false},
        {"b*", "build2", true},
        {"b*", "abuild", false},
        {"*", "x", true},
        {"*", "", true},
        {"", "x", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a*b*c", "aXbYbc", true},
        {"a*b", "axxbc", false},
        {"**a", "a", true},
        {"*a*", "bab", true},
        {"*.git", ".git", true},
        {"node_modules", "node_modules", true},
        {"?", "", false},
    };
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes();
    for (const auto& r : rows)
        EXPECT_EQ(MatchRules::NameMatches(r.Pattern, r.Name, lead), r.Matches)
            << r.Pattern << " " << r.Name;
}

// In Big5, `?` is one double-byte character, and a byte of the pattern never matches the second
// byte of one.
TEST(NameMatches, DoubleByteCharacters) {
    CodePageScope big5(CodePage::Big5);
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes();
    EXPECT_TRUE(MatchRules::NameMatches("?x", "\xA4\x40x", lead));
    EXPECT_FALSE(MatchRules::NameMatches("??x", "\xA4\x40x", lead));
    EXPECT_FALSE(MatchRules::NameMatches("*a", "\xA4\x61", lead));
    EXPECT_FALSE(MatchRules::NameMatches("*\\", "\xA5\x5C", lead));
    EXPECT_TRUE(MatchRules::NameMatches("*\xA5\x5C", "x\xA5\x5C", lead));
}

// Folding touches ASCII letters that are characters of their own: a trail byte in the letter
// range stays, so a double-byte extension never matches one that differs in its second byte.
TEST(ExtensionPasses, AnyCaseAndNoExtension) {
    CodePageScope big5(CodePage::Big5);
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes();
    const TSearchOptions anyCase = with(true, false, false, false);
    const TSearchOptions noExt = with(false, true, false, false);
    const struct {
        const char* Path;
        const char* Item;
        TSearchOptions Options;
        bool Passes;
    } rows[] = {
        {"/t/README.TXT", ".txt", {}, false},
        {"/t/README.TXT", ".txt", anyCase, true},
        {"/t/u.Dfm", ".dfm", anyCase, true},
        {"/t/x.H", ".hpp", anyCase, true},
        {"/t/x.HPP2", ".hpp", anyCase, false},
        {"/t/x.pas", ".PAS", anyCase, true},
        {"/t/x.\xA4\x41", ".\xA4\x61", anyCase, false},
        {"/t/x.\xA4\x41", ".\xA4\x41", anyCase, true},
        {"/t/Makefile", ".txt", {}, false},
        {"/t/Makefile", ".txt", noExt, true},
        {"/t.d/readme", ".txt", noExt, true},
        {"/t/x.", ".txt", noExt, true},
        {"/t/x.md", ".txt", noExt, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(MatchRules::ExtensionPasses(r.Path, TStringList{r.Item}, lead, r.Options),
                  r.Passes)
            << r.Path << " " << r.Item;
    // Without a tick, only a file without an extension passes, and only under the option.
    EXPECT_TRUE(MatchRules::ExtensionPasses("/t/Makefile", TStringList{}, lead, noExt));
    EXPECT_FALSE(MatchRules::ExtensionPasses("/t/x.txt", TStringList{}, lead, noExt));
}

// The test that keeps each extension's verdict gives ExtensionPasses' verdict for every path, the
// first time and again from what it kept; with name patterns one extension has two verdicts.
TEST(ExtensionTest, KeptVerdictsAreExtensionPasses) {
    CodePageScope big5(CodePage::Big5);
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes();
    TSearchOptions byName;
    byName.IncludeNames = {"keep*"};
    const TSearchOptions options[] = {
        {}, with(true, false, false, false), with(false, true, false, false), byName};
    const char* paths[] = {"/t/a.txt",      "/t/b.TXT",  "/t/Makefile", "/t.d/readme",
                           "/t/x.\xA4\x41", "/t/x.",     "/t/keep.log", "/t/other.log",
                           "/t/c.txt",      "/t/y.hpp2", "/t/x.h"};
    const TStringList exts{".txt", ".hpp", ".\xA4\x41"};
    for (const TSearchOptions& o : options) {
        MatchRules::TExtensionTest test(exts, lead, o);
        for (int round = 0; round < 2; ++round)
            for (const char* path : paths)
                EXPECT_EQ(test.Passes(path), MatchRules::ExtensionPasses(path, exts, lead, o))
                    << path << " round " << round;
    }
    MatchRules::TExtensionTest test(exts, lead, byName);
    EXPECT_TRUE(test.Passes("/t/keep.log"));
    EXPECT_FALSE(test.Passes("/t/other.log"));
}

namespace {

// Kept files, one of them removed and one replaced by a folder after the content filter and
// before the fill, and one left as it was.
struct Changed {
    TempDir Dir;
    std::string Gone = Dir / "gone.txt", Folder = Dir / "folder.txt", Kept = Dir / "kept.txt";
    Changed() {
        for (const std::string& path : {Gone, Folder, Kept})
            WriteFile(path, "needle\nneedle\n");
    }
    void Change() {
        fs::remove(Gone);
        fs::remove(Folder);
        fs::create_directory(Folder);
    }
};

TSearchOptions skipping() {
    TSearchOptions o;
    o.SkipUnreadable = true;
    return o;
}

// The filtered list, then its facts after the change, as the fill takes them: each failed file
// handed to SkipFailed; the first it refuses ends the fill.
std::vector<std::string> fill(TdmFileSearch& engine, Changed& c, SearchTest::TEngineMode mode) {
    const TStringList exts{".txt"};
    TStringList files;
    if (SearchTest::ReadsAhead(mode)) engine.ExpectSearch(exts, "needle");
    engine.ListFiles(c.Dir.Path(), files);
    engine.FilterByExtension(files, exts);
    engine.FilterByContent(files, "needle");
    {
        std::vector<std::string> sorted = files.Items();
        std::sort(sorted.begin(), sorted.end());
        files.Assign(sorted);
    }
    c.Change();
    std::vector<std::string> shown;
    const auto facts = engine.FileFacts(files, "needle");
    for (size_t i = 0; i < facts.size(); ++i) {
        const std::string& path = files[static_cast<int>(i)];
        if (facts[i].Error && engine.SkipFailed(path, facts[i].Error)) continue;
        if (facts[i].Error) std::rethrow_exception(facts[i].Error);
        shown.push_back(path + " " + std::to_string(facts[i].Count));
    }
    return shown;
}

} // namespace

// Files gone or no longer regular when the list is filled are skipped, each with its reason;
// the rest are counted as ever. Without the option the first such file ends the fill.
TEST_P(FileOptionsTest, FilesChangedBeforeTheFillAreSkippedWithTheirReason) {
    {
        Changed c;
        engine.SetOptions(skipping());
        EXPECT_EQ(fill(engine, c, GetParam()), (std::vector<std::string>{c.Kept + " 2"}));
        const std::vector<TSkipped> expected{{c.Folder, TSkipReason::NotRegular},
                                             {c.Gone, TSkipReason::Gone}};
        EXPECT_EQ(engine.Skipped(), expected);
    }
    Changed c;
    engine.SetOptions({});
    EXPECT_THROW(fill(engine, c, GetParam()), EFOpenError);
    EXPECT_TRUE(engine.Skipped().empty());
}

// Running short of descriptors, or of memory, is never skipped; nothing is without the option.
TEST(SkipFailed, ResourcesAreNeverSkipped) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    WriteFile(path, "x");
    TdmFileSearch engine;
    engine.SetOptions(skipping());
    EXPECT_FALSE(engine.SkipFailed(path, std::make_exception_ptr(TooManyOpenFilesError(path))));
    EXPECT_FALSE(engine.SkipFailed(path, std::make_exception_ptr(std::bad_alloc())));
    EXPECT_TRUE(engine.SkipFailed(path, std::make_exception_ptr(EReadError("Stream read error"))));
    EXPECT_TRUE(engine.SkipFailed(path, std::make_exception_ptr(FileOpenError(path))));
    const std::vector<TSkipped> expected{{path, TSkipReason::ReadError},
                                         {path, TSkipReason::CannotOpen}};
    EXPECT_EQ(engine.Skipped(), expected);
    engine.SetOptions({});
    EXPECT_FALSE(engine.SkipFailed(path, std::make_exception_ptr(FileOpenError(path))));
}

// A file whose read fails (this process's memory file answers the first read with an I/O error)
// is skipped by the content filter at its place, the files after it still searched; without the
// option it ends the filter.
TEST_P(FileOptionsTest, AReadErrorInTheContentFilterIsSkipped) {
    if (!fs::is_regular_file("/proc/self/mem")) GTEST_SKIP() << "no /proc";
    TempDir dir;
    const std::string a = dir / "a.txt", b = dir / "b.txt";
    WriteFile(a, "needle\n");
    WriteFile(b, "needle\n");
    TStringList files{a, "/proc/self/mem", b};
    engine.SetOptions(skipping());
    engine.ListFiles(dir.Path(), *std::make_unique<TStringList>());
    engine.FilterByContent(files, "needle");
    EXPECT_EQ(files.Items(), (std::vector<std::string>{a, b}));
    const std::vector<TSkipped> expected{{"/proc/self/mem", TSkipReason::ReadError}};
    EXPECT_EQ(engine.Skipped(), expected);
    TStringList again{a, "/proc/self/mem", b};
    engine.SetOptions({});
    EXPECT_THROW(engine.FilterByContent(again, "needle"), EReadError);
    EXPECT_EQ(again.Count(), 3);
}

namespace {

// Sets a file's modification time (and its access time) to `ns` since the epoch.
void setModified(const std::string& path, int64_t ns) {
    const struct timespec times[2] = {{ns / 1000000000, ns % 1000000000},
                                      {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// "needle" on the first line, padded to exactly `size` bytes.
std::string needleOf(size_t size) {
    std::string bytes = "needle\n";
    bytes.resize(size, 'x');
    return bytes;
}

// Files at the edges of each bound: sizes of 99, 100, 1024 and 1025 bytes (written just now), and
// files of 50 bytes modified a second before, at and after the start of TheDay in RangeZone, and
// a second outside and inside the last seven days from the moment SetOptions read the clock: the
// moments around that call are `Before` and `After`, taken on both sides of it.
const TCalendarDay TheDay{2020, 6, 15};
struct Edges {
    TempDir Dir;
    int64_t Before = 0, After = 0;
    explicit Edges(TdmFileSearch& engine, const TSearchOptions& options) {
        for (const size_t size : {99, 100, 1024, 1025})
            WriteFile(Dir / (std::to_string(size) + ".txt"), needleOf(size));
        const int64_t day = referenceDayStart(TheDay);
        for (const auto& [name, ns] : {std::pair{"day-1s", day - 1000000000}, std::pair{"day", day},
                                       std::pair{"day+1s", day + 1000000000}}) {
            WriteFile(Dir / (std::string(name) + ".txt"), needleOf(50));
            setModified(Dir / (std::string(name) + ".txt"), ns);
        }
        Before = Os::WallClockNs();
        engine.SetOptions(options);
        After = Os::WallClockNs();
        WriteFile(Dir / "week-1s.txt", needleOf(50));
        setModified(Dir / "week-1s.txt", Before - 7 * NsPerDay - 1000000000);
        WriteFile(Dir / "week+1s.txt", needleOf(50));
        setModified(Dir / "week+1s.txt", After - 7 * NsPerDay + 1000000000);
    }
};

} // namespace

// Each bound at its edge: a size bound takes the file of exactly its size and leaves the one a
// byte beyond; a day takes the file modified at its first second in local time and leaves the one
// a second before; the last seven days take the file a second inside them and leave the one a
// second outside. Only files in the range are counted, and they are counted whole.
TEST_P(FileOptionsTest, RangeBoundsAtTheirEdges) {
    const ScopedEnv zone("TZ", RangeZone);
    const std::vector<std::string> sizes{"100.txt", "1024.txt", "1025.txt", "99.txt"};
    const struct {
        const char* Name;
        TSearchOptions Options;
        std::vector<std::string> Kept;
    } rows[] = {
        {"none",
         {},
         {"100.txt", "1024.txt", "1025.txt", "99.txt", "day+1s.txt", "day-1s.txt", "day.txt",
          "week+1s.txt", "week-1s.txt"}},
        {"at least 100 bytes", range(100, {}), {"100.txt", "1024.txt", "1025.txt"}},
        {"at most 1 KB",
         range({}, 1024),
         {"100.txt", "1024.txt", "99.txt", "day+1s.txt", "day-1s.txt", "day.txt", "week+1s.txt",
          "week-1s.txt"}},
        {"100 bytes to 1 KB", range(100, 1024), {"100.txt", "1024.txt"}},
        {"at least 1025 and at most 1024 bytes", range(1025, 1024), {}},
        {"at most 0 bytes", range({}, 0), {}},
        {"since the day",
         range({}, {}, 0, TheDay),
         {"100.txt", "1024.txt", "1025.txt", "99.txt", "day+1s.txt", "day.txt", "week+1s.txt",
          "week-1s.txt"}},
        {"since the day after",
         range({}, {}, 0, TCalendarDay{2020, 6, 16}),
         {"100.txt", "1024.txt", "1025.txt", "99.txt", "week+1s.txt", "week-1s.txt"}},
        {"within seven days",
         range({}, {}, 7),
         {"100.txt", "1024.txt", "1025.txt", "99.txt", "week+1s.txt"}},
        {"within seven days and since the day",
         range({}, {}, 7, TheDay),
         {"100.txt", "1024.txt", "1025.txt", "99.txt", "week+1s.txt"}},
        {"since the day, at most 99 bytes",
         range({}, 99, 0, TheDay),
         {"99.txt", "day+1s.txt", "day.txt", "week+1s.txt", "week-1s.txt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        Edges e(engine, row.Options);
        std::vector<std::string> expected;
        for (const std::string& name : row.Kept)
            expected.push_back(e.Dir / name);
        const SearchTest::TWholeSearchResult r = SearchTest::WholeSearch(
            engine, e.Dir.Path(), "needle", SearchTest::ReadsAhead(GetParam()));
        EXPECT_EQ(r.Kept, expected);
        EXPECT_EQ(r.Counts, std::vector<int>(expected.size(), 1));
        // The single-file calls decide by the same range.
        EXPECT_EQ(engine.FileContains(e.Dir / "1025.txt", "needle"),
                  !row.Options.MaxSize || *row.Options.MaxSize >= 1025);
    }
}

// One clock read per search: the days count from SetOptions, for the read-ahead, the content
// filter, the fill and the single-file calls after it, however long they take. A file inside the
// last day by a millisecond at that read stays inside after the clock has passed it (a phase that
// read the clock afresh would leave it out; its change time is new, so the fill opens it again).
TEST_P(FileOptionsTest, TheDaysCountFromTheOneClockReadOfTheSearch) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    WriteFile(path, "needle\n");
    engine.SetOptions(range({}, {}, 1));
    const int64_t read = Os::WallClockNs();
    setModified(path, read - NsPerDay + 1000000);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (st.st_mtim.tv_nsec != (read + 1000000) % 1000000000)
        GTEST_SKIP() << "the file system keeps no nanoseconds";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const SearchTest::TWholeSearchResult r =
        SearchTest::WholeSearch(engine, dir.Path(), "needle", SearchTest::ReadsAhead(GetParam()));
    EXPECT_EQ(r.Kept, std::vector<std::string>{path});
    EXPECT_EQ(r.Counts, std::vector<int>{1});
    EXPECT_EQ(engine.CountMatchingLines(path, "needle"), 1);
    // Set again, the options read the clock again: the file is out of the day now.
    engine.SetOptions(range({}, {}, 1));
    EXPECT_EQ(engine.CountMatchingLines(path, "needle"), 0);
}

// A file whose times change between two searches is judged by its times at each: in the last
// week, then modified thirty days ago, then today again; its size grown past a bound the same.
TEST_P(FileOptionsTest, TimesAndSizesChangedBetweenSearches) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    WriteFile(path, "needle\n");
    const TSearchOptions week = range({}, 100, 7);
    auto search = [&] {
        engine.SetOptions(week);
        return SearchTest::WholeSearch(engine, dir.Path(), "needle",
                                       SearchTest::ReadsAhead(GetParam()))
            .Kept;
    };
    const std::vector<std::string> found{path}, none;
    EXPECT_EQ(search(), found);
    setModified(path, Os::WallClockNs() - 30 * NsPerDay);
    EXPECT_EQ(search(), none);
    setModified(path, Os::WallClockNs());
    EXPECT_EQ(search(), found);
    WriteFile(path, needleOf(101));
    EXPECT_EQ(search(), none);
}

// The range is known only after the open: a file that can't be opened fails the content filter
// even when its size is out of the range, and under 略過無法開啟的檔案 it is skipped as ever.
TEST_P(FileOptionsTest, AFileThatCannotBeOpenedFailsWhateverTheRange) {
    if (!canRunUnprivileged()) GTEST_SKIP() << "root's rights can't be given up here";
    TempDir dir;
    WriteFile(dir / "ok.txt", "needle\n");
    WriteFile(dir / "secret.txt", needleOf(5000));
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod((dir / "secret.txt").c_str(), 0);
    const std::string root = dir.Path() + "/";
    const SearchTest::TEngineMode mode = GetParam();
    runUnprivileged([root, mode] {
        for (const bool skip : {false, true}) {
            TdmFileSearch engine;
            engine.SetThreads(SearchTest::ThreadsOf(mode));
            TSearchOptions o = range({}, 1024);
            o.SkipUnreadable = skip;
            engine.SetOptions(o);
            try {
                const auto r =
                    SearchTest::WholeSearch(engine, root, "needle", SearchTest::ReadsAhead(mode));
                if (!skip) return 1;
                if (r.Kept != std::vector<std::string>{root + "ok.txt"}) return 2;
                const std::vector<TSkipped> expected{
                    {root + "secret.txt", TSkipReason::CannotOpen}};
                if (engine.Skipped() != expected) return 3;
            } catch (const EFOpenError& e) {
                if (skip || e.Message() != "Cannot open file " + root + "secret.txt") return 4;
            }
        }
        return 0;
    });
}

// What was read ahead under one range serves no other: options set again between the walk and
// the content filter (as a search started inside a pump sets them) are the ones the filter
// decides by, even when they are the same options and only the clock has moved on.
TEST(FileRangeReadAhead, ReadAheadForAnotherRangeIsNotTaken) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    WriteFile(path, "needle\n");
    TdmFileSearch engine;
    engine.SetThreads(3);
    const TStringList exts{".txt"};
    for (const bool setAgain : {false, true}) {
        engine.SetOptions(range({}, {}, 1));
        setModified(path, Os::WallClockNs() - NsPerDay + 1000000);
        engine.ExpectSearch(exts, "needle");
        TStringList files;
        engine.ListFiles(dir.Path(), files);
        engine.FilterByExtension(files, exts);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (setAgain) engine.SetOptions(range({}, {}, 1));
        engine.FilterByContent(files, "needle");
        EXPECT_EQ(files.Count(), setAgain ? 0 : 1) << setAgain;
    }
}

// A day is written and read as YYYY-MM-DD; anything else, a day the calendar has not and one
// outside the years a range may name is no day.
TEST(FileRange, CalendarDays) {
    const struct {
        const char* Text;
        std::optional<TCalendarDay> Day;
    } rows[] = {
        {"2026-12-18", TCalendarDay{2026, 12, 18}},
        {"1970-01-01", TCalendarDay{1970, 1, 1}},
        {"2199-12-31", TCalendarDay{2199, 12, 31}},
        {"2024-02-29", TCalendarDay{2024, 2, 29}},
        {"2000-02-29", TCalendarDay{2000, 2, 29}},
        {"2100-02-29", std::nullopt},
        {"2026-02-29", std::nullopt},
        {"2026-04-31", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-00-10", std::nullopt},
        {"2026-01-00", std::nullopt},
        {"1969-12-31", std::nullopt},
        {"2200-01-01", std::nullopt},
        {"2026-1-18", std::nullopt},
        {"2026/12/18", std::nullopt},
        {"2026-12-18 ", std::nullopt},
        {"+026-12-18", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ParseCalendarDay(r.Text), r.Day) << r.Text;
        if (r.Day) EXPECT_EQ(CalendarDayText(*r.Day), r.Text);
    }
}
