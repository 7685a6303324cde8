// The ignore files followed: the patterns as the version-control tool reads them, checked against
// that tool itself (`git check-ignore --no-index`) on a table of cases and on random trees of
// nested ignore files, in every mode of the walk; `.ignore` files on a table of their own; the
// rules above the searched folder, nested repositories, the user's excludes file.

#include "search/FileSearch.h"
#include "search/IgnoreRules.h"

#include "SearchTestUtil.h"
#include "tests/common/Descriptors.h"
#include "WalkModes.h"
#include "WholeSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <sys/resource.h>

using SearchTest::Serial;
using SearchTest::TempDir;
using SearchTest::walk;
using SearchTest::WalkMode;
using SearchTest::WalkModes;
using SearchTest::WalkResult;
using SearchTest::WriteFile;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A private home and configuration for the tool and the engine alike: no system configuration,
// no excludes file but the one a test writes.
class PrivateGitEnvironment {
public:
    PrivateGitEnvironment() {
        ::setenv("HOME", (FDir / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (FDir / "config").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        for (const char* name : {"GIT_CONFIG_GLOBAL", "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE",
                                 "GIT_CEILING_DIRECTORIES", "GIT_COMMON_DIR"})
            ::unsetenv(name);
        fs::create_directories(FDir / "home");
        fs::create_directories(FDir / "config/git");
    }
    // The excludes file where the tool looks for it without a configuration.
    void SetUserExcludes(const std::string& text) const {
        WriteFile(FDir / "config/git/ignore", text);
    }
    std::string Home() const { return FDir / "home"; }

private:
    TempDir FDir;
};

// Makes `folder` a repository's top, as small as the tool takes one for.
void makeRepository(const std::string& folder, const std::string& infoExclude = "") {
    fs::create_directories(folder + "/.git/objects");
    fs::create_directories(folder + "/.git/refs");
    fs::create_directories(folder + "/.git/info");
    WriteFile(folder + "/.git/HEAD", "ref: refs/heads/main\n");
    if (!infoExclude.empty()) WriteFile(folder + "/.git/info/exclude", infoExclude);
}

// The paths (relative to the top `repo`) that `git check-ignore --no-index` names as ignored.
std::set<std::string> gitIgnored(const std::string& repo, const std::vector<std::string>& paths) {
    const std::string list = repo + "/../paths.in", out = repo + "/../paths.out";
    std::string input;
    for (const std::string& p : paths)
        input += p + '\0';
    WriteFile(list, input);
    const std::string command = "git -C '" + repo + "' check-ignore --no-index --stdin -z < '" +
                                list + "' > '" + out + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    // 0: some ignored, 1: none; anything else is the tool failing.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << command;
    std::set<std::string> ignored;
    std::string names = readFile(out);
    for (size_t at = 0; at < names.size();) {
        const size_t end = names.find('\0', at);
        ignored.insert(names.substr(at, end - at));
        at = end == std::string::npos ? names.size() : end + 1;
    }
    fs::remove(list);
    fs::remove(out);
    return ignored;
}

bool toolAvailable() {
    return std::system("git --version >/dev/null 2>&1") == 0;
}

std::vector<std::string> walkedFiles(const WalkMode& mode, const std::string& root,
                                     TSearchOptions options) {
    options.GitIgnore = true;
    const WalkResult r = walk(mode, root, options);
    EXPECT_TRUE(r.Error.empty()) << r.Error;
    return r.Files;
}

// The files the walk of `root` lists, by their paths below `top`, in every mode: each mode's
// list is the serial one's.
std::set<std::string> listedInEveryMode(const std::string& top, const std::string& root,
                                        const TSearchOptions& options = {}) {
    const std::vector<std::string> serial = walkedFiles(Serial, root, options);
    for (const WalkMode& mode : WalkModes)
        EXPECT_EQ(walkedFiles(mode, root, options), serial) << mode.Name;
    std::set<std::string> listed;
    for (const std::string& p : serial)
        listed.insert(p.substr(top.size() + 1));
    return listed;
}

} // namespace

// The patterns' rules, one case a row: what the file says, the path (a folder when it ends in
// '/'), whether it is ignored; each row is the tool's own verdict too.
TEST(IgnoreFiles, PatternTableAgreesWithTheTool) {
    if (!toolAvailable()) GTEST_SKIP() << "git is not installed";
    const struct {
        const char* Rules;
        const char* Path;
        bool Ignored;
    } cases[] = {
        {"*.log\n", "a.log", true},
        {"*.log\n", "d/a.log", true},
        {"*.log\n", "a.logx", false},
        {"foo/\n", "foo/", true},
        {"foo/\n", "foo", false},      // a file: a trailing slash matches folders only
        {"foo/\n", "d/foo/", true},    // no other slash: at any depth
        {"/foo\n", "foo", true},       // a leading slash: from the file's folder only
        {"/foo\n", "d/foo", false},
        {"d/foo\n", "d/foo", true},    // a slash in the middle: from the file's folder too
        {"d/foo\n", "e/d/foo", false},
        {"**/foo\n", "foo", true},
        {"**/foo\n", "d/e/foo", true},
        {"**/d/foo\n", "x/d/foo", true},
        {"abc/**\n", "abc/x", true},
        {"abc/**\n", "abc/d/x", true},
        {"abc/**\n", "abc", false},
        {"a/**/b\n", "a/b", true},
        {"a/**/b\n", "a/x/b", true},
        {"a/**/b\n", "a/x/y/b", true},
        {"a/**/b\n", "a/xb", false},
        {"a**b\n", "axxb", true},      // other runs of * are one *
        {"a/*/b\n", "a/x/b", true},
        {"a/*/b\n", "a/x/y/b", false}, // * never matches a slash
        {"a?c\n", "abc", true},
        {"d/a?c\n", "d/a/c", false},
        {"[a-c]x\n", "bx", true},
        {"[a-c]x\n", "dx", false},
        {"[!a-c]x\n", "dx", true},
        {"[^a]x\n", "ax", false},
        {"[]]x\n", "]x", true},
        {"[[:digit:]]x\n", "7x", true},
        {"[[:digit:]]x\n", "ax", false},
        {"[[:bogus:]]x\n", "ax", false},
        {"[ab\n", "a", false},         // an unclosed class matches nothing
        {"*.log\n!keep.log\n", "keep.log", false},
        {"!keep.log\n*.log\n", "keep.log", true}, // the last pattern that matches decides
        {"!keep.log\n*.l?g\n", "keep.log", true}, // names found by look-up and globs, in order
        {"*.l?g\n!keep.log\n", "keep.log", false},
        {"keep.log\n!*.l?g\n", "keep.log", false},
        {"keep.log/\n", "keep.log", false},
        {"keep.log/\n", "keep.log/", true},
        {"*.log/\n!*.log\n", "d.log/", false},
        {"!*.log\n*.log/\n", "d.log/", true},
        {"*.tar.gz\n", "a.tar.gz", true},
        {"*.gz\n", "a.tar.gz", true},
        {"*.\n", "a.", true},
        {"\\!a\n", "!a", true},
        {"\\#b\n", "#b", true},
        {"#b\n", "#b", false},         // a comment
        {"a  \n", "a", true},          // trailing spaces go
        {"a\\ \n", "a ", true},        // unless escaped
        {"a\\ \n", "a", false},
        {"A\n", "a", false},           // case counts
        {"a\\*\n", "a*", true},
        {"a\\*\n", "ab", false},
        {"a\r\n", "a", true},          // a CR before the line's end goes
        {"\xEF\xBB\xBF" "a\n", "a", true},
        {"foo**/bar\n", "fooX/bar", true},
        {"foo**/bar\n", "fooX/Y/bar", true}, // the literal part first, then `**/` at its start
        {"d/\n!d/x\n", "d/x", true},   // a folder ignored keeps what is under it out
        {"d/*\n!d/x\n", "d/x", false}, // but its entries may be taken back
        {"*\n!d/\n", "d/x", true},
        {"*\n!*/\n", "d/x", true},
        {"*\n!*/\n!x\n", "d/x", false},
    };
    PrivateGitEnvironment env;
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("rules '") + c.Rules + "', path " + c.Path);
        TempDir dir;
        const std::string top = dir / ("top" + std::to_string(row++));
        makeRepository(top);
        WriteFile(top + "/.gitignore", c.Rules);
        std::string path = c.Path;
        const bool isFolder = path.back() == '/';
        if (isFolder) path.pop_back();
        fs::create_directories(fs::path(top + "/" + path).parent_path());
        const std::string file = isFolder ? path + "/inside" : path;
        if (isFolder) fs::create_directories(top + "/" + path);
        WriteFile(top + "/" + file, "x\n");
        const std::set<std::string> listed = listedInEveryMode(top, top);
        EXPECT_EQ(listed.count(file) == 0, c.Ignored);
        // The tool: the path, or a folder above it, named.
        std::vector<std::string> asked{file};
        for (size_t slash = file.find('/'); slash != std::string::npos;
             slash = file.find('/', slash + 1))
            asked.push_back(file.substr(0, slash));
        EXPECT_EQ(!gitIgnored(top, asked).empty(), c.Ignored) << "the tool's verdict";
    }
}

// `.ignore` files: the same form, before the `.gitignore` of their own folder, after a deeper
// folder's files. Each row's files, by folder; the file whose fate the row says.
TEST(IgnoreFiles, DotIgnoreTable) {
    const struct {
        const char* Name;
        std::map<std::string, std::string> Files; // path below the top -> text
        const char* Path;
        bool Ignored;
    } cases[] = {
        {"alone", {{".ignore", "*.log\n"}}, "a.log", true},
        {"wins over the same folder's", {{".gitignore", "*.log\n"}, {".ignore", "!a.log\n"}},
         "a.log", false},
        {"wins when it ignores", {{".gitignore", "!a.log\n"}, {".ignore", "a.log\n"}}, "a.log",
         true},
        {"a deeper .gitignore wins",
         {{".ignore", "*.log\n"}, {"d/.gitignore", "!a.log\n"}},
         "d/a.log", false},
        {"a deeper .ignore wins",
         {{".gitignore", "*.log\n"}, {"d/.ignore", "!a.log\n"}},
         "d/a.log", false},
        {"relative to its folder", {{"d/.ignore", "/a.log\n"}}, "d/e/a.log", false},
        {"relative to its folder, at its level", {{"d/.ignore", "/e/a.log\n"}}, "d/e/a.log",
         true},
        {"a folder it ignores stays out", {{".ignore", "d/\n"}, {".gitignore", "!d/a.log\n"}},
         "d/a.log", true},
        {"before info/exclude", {{".ignore", "!a.log\n"}, {".git/info/exclude", "*.log\n"}},
         "a.log", false},
    };
    PrivateGitEnvironment env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string top = dir / "top";
        makeRepository(top);
        for (const auto& [path, text] : c.Files) {
            fs::create_directories(fs::path(top + "/" + path).parent_path());
            WriteFile(top + "/" + path, text);
        }
        fs::create_directories(fs::path(top + "/" + c.Path).parent_path());
        WriteFile(top + "/" + c.Path, "x\n");
        EXPECT_EQ(listedInEveryMode(top, top).count(c.Path) == 0, c.Ignored);
    }
}

namespace {

// A random repository: folders a few levels deep, files with names the patterns may meet,
// `.gitignore` files of random patterns in some folders, sometimes `info/exclude`, the user's
// excludes file and nested repositories. Every choice comes from the seed.
struct RandomRepository {
    std::vector<std::string> Folders; // below the top, with their final '/'; "" the top
    std::vector<std::string> Files;   // below the top
    std::set<std::string> Repositories; // folders that are a repository's top ("" among them)
    std::string UserExcludes;
};

const char* const Names[] = {"a", "b", "c", "ab", "a.txt", "b.txt", "c.log", "d.log",
                             "x", "!a", "#b", "a ", "[x]", "A", "sub", "build"};

std::string randomSegment(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* globs[] = {"*",    "*.txt", "*.log", "a*",  "?",     "[ab]",        "[!a]*",
                           "[a-c]", "**",   "a?",    "*b*", "\\!a",  "\\#b",        "x*",
                           "[[:alpha:]]*",  "a\\ ",  "[x]", "\\[x]", "b**",         "s*b"};
    if (pick(2)) return Names[pick(static_cast<int>(std::size(Names)))];
    return globs[pick(static_cast<int>(std::size(globs)))];
}

std::string randomPattern(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    switch (pick(14)) {
    case 0:
        return "# a comment";
    case 1:
        return pick(2) ? "" : "   ";
    default:
        break;
    }
    std::string p;
    const int segments = 1 + (pick(3) == 0 ? 1 + pick(2) : 0);
    for (int i = 0; i < segments; ++i)
        p += (i ? "/" : "") + randomSegment(rng);
    if (pick(6) == 0) p = "**/" + p;
    if (pick(8) == 0) p += "/**";
    if (pick(5) == 0) p = "/" + p;
    if (pick(4) == 0) p += "/";
    if (pick(4) == 0) p = "!" + p;
    if (pick(10) == 0) p += "  ";
    return p;
}

std::string randomRules(std::mt19937& rng) {
    std::string text;
    const int lines = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < lines; ++i)
        text += randomPattern(rng) + (rng() % 12 == 0 ? "\r\n" : "\n");
    if (rng() % 8 == 0) text.pop_back(); // no line end after the last
    return text;
}

RandomRepository makeRandomRepository(const std::string& top, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    RandomRepository r;
    r.Folders.push_back("");
    r.Repositories.insert("");
    makeRepository(top, pick(3) == 0 ? randomRules(rng) : "");
    const int count = 10 + pick(40);
    for (int i = 0; i < count; ++i) {
        const std::string parent = r.Folders[static_cast<size_t>(pick(static_cast<int>(r.Folders.size())))];
        if (std::count(parent.begin(), parent.end(), '/') >= 4) continue;
        const std::string name = Names[pick(static_cast<int>(std::size(Names)))];
        const std::string path = parent + name;
        if (fs::exists(top + "/" + path)) continue;
        if (pick(3) == 0) {
            fs::create_directory(top + "/" + path);
            r.Folders.push_back(path + "/");
            if (pick(10) == 0) {
                makeRepository(top + "/" + path, pick(2) ? randomRules(rng) : "");
                r.Repositories.insert(path + "/");
            }
        } else {
            WriteFile(top + "/" + path, "needle\n");
            r.Files.push_back(path);
        }
    }
    for (const std::string& folder : r.Folders)
        if (pick(2) == 0) {
            WriteFile(top + "/" + folder + ".gitignore", randomRules(rng));
            r.Files.push_back(folder + ".gitignore");
        }
    if (pick(3) == 0) r.UserExcludes = randomRules(rng);
    return r;
}

// The repository a path below the top belongs to: the deepest folder on its way that is one.
std::string repositoryOf(const RandomRepository& r, const std::string& path) {
    std::string best;
    for (const std::string& repo : r.Repositories)
        if (path.size() > repo.size() && path.compare(0, repo.size(), repo) == 0 &&
            repo.size() >= best.size())
            best = repo;
    return best;
}

// What the tool says is ignored: every file and folder asked of its own repository.
std::set<std::string> toolVerdicts(const std::string& top, const RandomRepository& r) {
    std::map<std::string, std::vector<std::string>> asked; // repository -> its paths
    for (const std::string& f : r.Files)
        asked[repositoryOf(r, f)].push_back(f);
    for (const std::string& folder : r.Folders)
        if (!folder.empty()) asked[repositoryOf(r, folder)].push_back(folder.substr(0, folder.size() - 1));
    std::set<std::string> ignored;
    for (const auto& [repo, paths] : asked) {
        std::vector<std::string> relative;
        for (const std::string& p : paths)
            relative.push_back(p.substr(repo.size()));
        for (const std::string& p : gitIgnored(top + "/" + repo, relative))
            ignored.insert(repo + p);
    }
    return ignored;
}

// The files a walk of `root` (below the top, with its final '/') should list: those below it the
// tool does not ignore, with no ignored folder on their way from the top of the repository the
// root is in, and no name with a leading dot below the root unless `hidden`.
std::set<std::string> expectedFiles(const RandomRepository& r, const std::set<std::string>& ignored,
                                    const std::string& root, bool hidden) {
    const std::string rootRepository =
        r.Repositories.count(root) ? root : repositoryOf(r, root);
    std::set<std::string> expected;
    for (const std::string& f : r.Files) {
        if (f.compare(0, root.size(), root) != 0) continue;
        bool listed = ignored.count(f) == 0;
        for (size_t slash = f.find('/', rootRepository.size()); listed && slash != std::string::npos;
             slash = f.find('/', slash + 1))
            listed = ignored.count(f.substr(0, slash)) == 0;
        std::stringstream below(f.substr(root.size()));
        for (std::string name; listed && std::getline(below, name, '/');)
            if (name[0] == '.') listed = hidden;
        if (listed) expected.insert(f);
    }
    return expected;
}

std::string describe(const std::string& top, const RandomRepository& r) {
    std::string out;
    for (const std::string& folder : r.Folders)
        for (const char* name : {".gitignore", ".git/info/exclude"}) {
            const std::string path = top + "/" + folder + name;
            if (fs::exists(path)) out += "--- " + folder + name + "\n" + readFile(path);
        }
    if (!r.UserExcludes.empty()) out += "--- user excludes\n" + r.UserExcludes;
    return out;
}

using Clock = std::chrono::steady_clock;
// Random repositories are made and checked for about this long (a budget, never an assertion).
constexpr std::chrono::seconds Budget{6};

} // namespace

// Random repositories: the walk in every mode lists what the tool leaves, from the top and from
// a folder inside, with and without names with a leading dot.
TEST(IgnoreFiles, RandomTreesAgreeWithTheTool) {
    if (!toolAvailable()) GTEST_SKIP() << "git is not installed";
    PrivateGitEnvironment env;
    const auto end = Clock::now() + Budget;
    int trees = 0, files = 0, ignored = 0;
    for (unsigned seed = 1; seed <= 3 || Clock::now() < end; ++seed, ++trees) {
        TempDir dir;
        const std::string top = dir / "top";
        const RandomRepository r = makeRandomRepository(top, seed);
        env.SetUserExcludes(r.UserExcludes);
        const std::set<std::string> verdicts = toolVerdicts(top, r);
        std::mt19937 rng(seed * 7919u);
        const std::string root =
            rng() % 3 == 0 ? r.Folders[rng() % r.Folders.size()] : std::string();
        TSearchOptions options;
        options.Hidden = seed % 2 == 0;
        const std::set<std::string> expected = expectedFiles(r, verdicts, root, options.Hidden);
        const std::set<std::string> listed = listedInEveryMode(top, top + "/" + root, options);
        ASSERT_EQ(listed, expected) << "seed " << seed << ", from '" << root << "'\n"
                                    << describe(top, r);
        const std::set<std::string> everything = expectedFiles(r, {}, root, options.Hidden);
        files += static_cast<int>(everything.size());
        ignored += static_cast<int>(everything.size() - expected.size());
    }
    std::printf("random repositories checked: %d (%d files, %d left out) in about %lld s\n", trees,
                files, ignored, static_cast<long long>(Budget.count()));
}

// Where the repository's own lists and the user's excludes file come from: the user's
// configuration names the excludes file (a `~/` in it is the home), the repository's
// configuration names another for it alone, and a `.git` file (a worktree) leads to the
// repository's common folder and its `info/exclude`.
TEST(IgnoreFiles, ExcludesFilesWhereTheConfigurationSaysTheyAre) {
    PrivateGitEnvironment env;
    TempDir dir;
    WriteFile(env.Home() + "/.gitconfig", "[user]\n\tname = x\n[core]\n\texcludesFile = ~/my-excludes\n");
    WriteFile(env.Home() + "/my-excludes", "*.user\n");
    env.SetUserExcludes("*.xdg\n"); // not read: the configuration names another
    const std::string plain = dir / "plain", own = dir / "own", tree = dir / "tree";
    makeRepository(plain);
    makeRepository(own);
    WriteFile(own + "/.git/config", "[core]\n\tbare = false\n\texcludesfile = \"" +
                                        dir.Path() + "/own-excludes\" ; its own\n");
    WriteFile(dir / "own-excludes", "*.own\n");
    // A worktree: `.git` is a file naming the repository's folder for it, which names the
    // common folder that holds `info/exclude`.
    makeRepository(dir / "common", "*.info\n");
    fs::create_directories(dir / "common/.git/worktrees/tree");
    WriteFile(dir / "common/.git/worktrees/tree/commondir", "../..\n");
    fs::create_directories(tree);
    WriteFile(tree + "/.git", "gitdir: " + dir.Path() + "/common/.git/worktrees/tree\n");
    for (const std::string& top : {plain, own, tree})
        for (const char* name : {"a.user", "a.xdg", "a.own", "a.info", "a.txt"})
            WriteFile(top + "/" + name, "x\n");
    EXPECT_EQ(listedInEveryMode(plain, plain),
              (std::set<std::string>{"a.info", "a.own", "a.txt", "a.xdg"}));
    EXPECT_EQ(listedInEveryMode(own, own),
              (std::set<std::string>{"a.info", "a.txt", "a.user", "a.xdg"}));
    EXPECT_EQ(listedInEveryMode(tree, tree),
              (std::set<std::string>{"a.own", "a.txt", "a.xdg"}));
    if (toolAvailable())
        EXPECT_EQ(gitIgnored(own, {"a.user", "a.xdg", "a.own", "a.info", "a.txt"}),
                  (std::set<std::string>{"a.own"}))
            << "the tool's verdict";
}

// Without the option, or outside every repository, the ignore files change nothing; with it,
// the whole search (walk, filter, content, counts) in every engine mode leaves out what they
// ignore, from the top and from a folder below the rules that ignore.
TEST(IgnoreFiles, TheWholeSearchInEveryEngineMode) {
    PrivateGitEnvironment env;
    TempDir dir;
    const std::string top = dir / "top", loose = dir / "loose";
    makeRepository(top);
    for (const std::string& root : {top, loose}) {
        WriteFile(root + "/.gitignore", "build/\n*.gen.txt\n/src/secret.txt\n");
        WriteFile(root + "/src/a.txt", "needle\nneedle\n");
        WriteFile(root + "/src/a.gen.txt", "needle\n");
        WriteFile(root + "/src/secret.txt", "needle\n");
        WriteFile(root + "/src/sub/secret.txt", "needle\n");
        WriteFile(root + "/build/out.txt", "needle\n");
    }
    const std::vector<std::string> all{"build/out.txt", "src/a.gen.txt", "src/a.txt",
                                       "src/secret.txt", "src/sub/secret.txt"};
    auto searched = [](const std::string& root, bool followed, SearchTest::TEngineMode mode) {
        TdmFileSearch engine(nullptr, nullptr);
        TSearchOptions o;
        o.GitIgnore = followed;
        engine.SetOptions(o);
        const SearchTest::TWholeSearchResult r =
            SearchTest::WholeSearch(engine, root + "/", "needle", mode);
        std::vector<std::string> kept;
        for (const std::string& p : r.Kept)
            kept.push_back(p.substr(root.size() + 1));
        EXPECT_EQ(r.Counts.front(), r.Kept.front().ends_with("a.txt") ? 2 : 1);
        return kept;
    };
    for (const auto mode : {SearchTest::TEngineMode::OneThread, SearchTest::TEngineMode::Workers,
                            SearchTest::TEngineMode::ReadAhead}) {
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_EQ(searched(top, false, mode), all);
        EXPECT_EQ(searched(loose, true, mode), all);
        EXPECT_EQ(searched(top, true, mode), (std::vector<std::string>{"src/a.txt", "src/sub/secret.txt"}));
        // From below: the top's rules still apply, an ignored folder searched gives nothing.
        EXPECT_EQ(searched(top + "/src", true, mode),
                  (std::vector<std::string>{"a.txt", "sub/secret.txt"}));
        TdmFileSearch engine(nullptr, nullptr);
        TSearchOptions o;
        o.GitIgnore = true;
        engine.SetOptions(o);
        engine.SetThreads(SearchTest::ThreadsOf(mode));
        EXPECT_TRUE(engine.Search(top + "/build", TStringList{".txt"}, "needle",
                                  SearchTest::ReadsAhead(mode))
                        .Files.empty());
    }
}

// An ignored folder is never read, by the walk or by a reader ahead of it, and a nested
// repository's `.git` neither; a nested repository is entered (its top's own rules then apply).
TEST(IgnoreFiles, AnIgnoredFolderIsNeverRead) {
    PrivateGitEnvironment env;
    TempDir dir;
    const std::string top = dir / "top";
    makeRepository(top);
    WriteFile(top + "/.gitignore", "node_modules/\n");
    for (const char* path : {"node_modules/p/a.txt", "src/node_modules/b.txt", "src/c.txt",
                             "nested/node_modules/d.txt", "nested/e.txt"})
        WriteFile(top + "/" + path, "x\n");
    makeRepository(top + "/nested");
    WriteFile(top + "/nested/.gitignore", "e.txt\n");
    for (const WalkMode& mode : {Serial, WalkModes[2], WalkModes[5]}) {
        SCOPED_TRACE(mode.Name);
        std::mutex m;
        std::set<std::string> read;
        TFolderReadFn reader = [&](const AnsiString& folder, std::vector<Os::DirEntry>& entries) {
            {
                std::lock_guard lock(m);
                read.insert(folder.substr(top.size()));
            }
            return Os::ReadFolder(folder, entries);
        };
        TSearchOptions o;
        o.GitIgnore = o.Hidden = true;
        const WalkResult r = walk(mode, top, o, INT_MAX, reader);
        std::set<std::string> listed;
        for (const std::string& p : r.Files)
            listed.insert(p.substr(top.size() + 1));
        EXPECT_EQ(listed, (std::set<std::string>{".gitignore", "nested/.gitignore",
                                                 "nested/node_modules/d.txt", "src/c.txt"}));
        EXPECT_EQ(read, (std::set<std::string>{"/", "/nested/", "/nested/node_modules/", "/src/"}));
    }
}

// An ignore file in the tree that is a link is not followed, as the tool has it, and one that is
// a folder says nothing.
TEST(IgnoreFiles, AnIgnoreFileThatIsNoPlainFileSaysNothing) {
    PrivateGitEnvironment env;
    TempDir dir;
    const std::string top = dir / "top";
    makeRepository(top);
    WriteFile(dir / "rules", "*.txt\n");
    fs::create_symlink(dir / "rules", top + "/.gitignore");
    fs::create_directories(top + "/d/.gitignore");
    WriteFile(top + "/a.txt", "x\n");
    WriteFile(top + "/d/b.txt", "x\n");
    EXPECT_EQ(listedInEveryMode(top, top), (std::set<std::string>{"a.txt", "d/b.txt"}));
    if (toolAvailable()) EXPECT_TRUE(gitIgnored(top, {"a.txt", "d/b.txt"}).empty());
}

// With 0 to 8 descriptors free, every mode gives the serial walk's list, and that is the list
// with descriptors to spare once one is free: an ignore file not opened for want of descriptors
// is never read as none; the readers', then the read-ahead's descriptors are given back first.
TEST(IgnoreFiles, FewDescriptorsNeverLeaveARuleOut) {
    PrivateGitEnvironment env;
    TempDir dir;
    const std::string top = dir / "top";
    makeRepository(top, "*.info\n");
    env.SetUserExcludes("*.user\n");
    for (int i = 0; i < 12; ++i) {
        const std::string folder = top + "/d" + std::to_string(i) + "/e";
        WriteFile(folder + "/../.gitignore", "*.log\n!keep.log\n");
        WriteFile(folder + "/.gitignore", "x*\n");
        for (const char* name : {"a.txt", "a.log", "keep.log", "x1", "b.info", "b.user"}) {
            WriteFile(folder + "/" + name, "x\n");
            WriteFile(folder + "/../" + name, "x\n");
        }
    }
    std::set<std::string> all;
    for (const std::string& p : walkedFiles(Serial, top, {}))
        all.insert(p);
    ASSERT_EQ(all.size(), 12u * 5u);
    TSearchOptions o;
    o.GitIgnore = true;
    std::string full = "\n";
    for (const std::string& f : all)
        full += f + "\n";
    for (int free = 0; free <= 8; ++free) {
        const std::vector<std::string> reports =
            SearchTest::WalkReportsWithDescriptorsFree(free, top, o, /*sorted=*/true);
        const std::string& expected = reports.front();
        if (free == 0) {
            EXPECT_EQ(expected.substr(0, expected.find('\n')).rfind("Too many open files: ", 0), 0u)
                << expected.substr(0, expected.find('\n'));
        } else {
            EXPECT_EQ(expected, full) << free << " free";
        }
        for (size_t m = 1; m < reports.size(); ++m)
            EXPECT_EQ(reports[m], expected) << free << " free, mode " << m;
    }
}
