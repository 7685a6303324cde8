#include "search/ContentIndex.h"
#include "search/FileSearch.h"
#include "search/TrigramFilter.h"

#include "../common/ScopedEnv.h"
#include "../common/Unprivileged.h"
#include "SearchTestUtil.h"
#include "WholeSearch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using SearchTest::TempDir;
using SearchTest::WriteFile;
namespace fs = std::filesystem;

namespace {

// Times cut to the hour make every file look settled (an hour old), so that a second search may
// trust the index without waiting; no file here changes once written.
class TSettledTimes {
public:
    TSettledTimes() {
        constexpr int64_t Hour = 3'600'000'000'000;
        const int64_t into = Os::WallClockNs() % Hour;
        if (into < 3'000'000'000 || into > Hour - 3'000'000'000) ::sleep(7);
        Os::SetFileTimeResolutionForTest(Hour);
    }
    ~TSettledTimes() { Os::SetFileTimeResolutionForTest(0); }
};

// A tree of a few files, one holding the text; a cache of its own.
struct TIndexedTree {
    TempDir Dir;
    ScopedEnv Cache{"XDG_CACHE_HOME", Dir / "cache"};
    std::string Root = Dir / "tree";
    std::string IndexFolder = Dir / "cache/zelmora/index/";
    TdmFileSearch Engine;
    TIndexedTree() {
        fs::create_directories(Root + "/sub");
        WriteFile(Root + "/hit.txt", "one needle here\n");
        for (int i = 0; i < 5; ++i)
            WriteFile(Root + "/sub/other" + std::to_string(i) + ".txt", "nothing to see\n");
        TSearchOptions o;
        o.UseIndex = true;
        Engine.SetOptions(o);
    }
    SearchTest::TWholeSearchResult Search(const std::string& text = "needle",
                                          const std::string& folder = "") {
        return SearchTest::WholeSearch(Engine, folder.empty() ? Root : folder, text,
                                       SearchTest::TEngineMode::Workers);
    }
    std::string IndexFile(const std::string& folder) const {
        return ContentIndex::IndexFileOf(IndexFolder, folder + "/");
    }
};

const SearchTest::TWholeSearchResult& expectedHit(const TIndexedTree& t) {
    static SearchTest::TWholeSearchResult r;
    r = {{t.Root + "/hit.txt"}, {1}};
    return r;
}

} // namespace

// The literals every match of a pattern holds, outside groups and quantified characters, and
// none where the pattern's form can't be told (alternation, inline options, escapes that stand
// for unknown characters). Under ignore case k, s and non-ASCII characters end a run.
TEST(TrigramFilter, RequiredLiteralsOfPatterns) {
    const CodePage::LeadByteTable none{};
    const auto& big5 = CodePage::LeadBytes(950);
    using P = Trigrams::TPatternBytes;
    const struct {
        const char* pattern;
        P bytes;
        bool caseless;
        std::optional<std::vector<std::string>> expected;
    } rows[] = {
        {"needle", P::Single, false, std::vector<std::string>{"needle"}},
        {"need?le", P::Single, false, std::vector<std::string>{"nee", "le"}},
        {"ne+dle", P::Single, false, std::vector<std::string>{"ne", "dle"}},
        {"ab*c{2,3}d", P::Single, false, std::vector<std::string>{"a", "d"}},
        {"a{x}b", P::Single, false, std::vector<std::string>{"a", "x}b"}},
        {"^foo\\.bar$", P::Single, false, std::vector<std::string>{"foo.bar"}},
        {"foo\\s+bar", P::Single, false, std::vector<std::string>{"foo", "bar"}},
        {"x(abc)y", P::Single, false, std::vector<std::string>{"x", "y"}},
        {"a[b|c)]d", P::Single, false, std::vector<std::string>{"a", "d"}},
        {"[]a]bc", P::Single, false, std::vector<std::string>{"bc"}},
        {"foo|bar", P::Single, false, std::nullopt},
        {"(?i)foo", P::Single, false, std::nullopt},
        {"(*UTF)foo", P::Single, false, std::nullopt},
        {"\\Qa.b\\E", P::Single, false, std::nullopt},
        {"\\x41bc", P::Single, false, std::nullopt},
        {"(a)\\1", P::Single, false, std::nullopt},
        {"(ab", P::Single, false, std::nullopt},
        {"Kelvins", P::Utf8, true, std::vector<std::string>{"elvin"}},
        {"caf\xC3\xA9s", P::Utf8, false, std::vector<std::string>{"caf\xC3\xA9s"}},
        {"caf\xC3\xA9?s", P::Utf8, false, std::vector<std::string>{"caf", "s"}},
        {"caf\xC3\xA9x", P::Utf8, true, std::vector<std::string>{"caf", "x"}},
        // A double-byte character whose trail byte is a backslash is no escape, and no literal.
        {"ab\xB3\x5C"
         "cd",
         P::DoubleByte, false, std::vector<std::string>{"ab", "cd"}},
    };
    for (const auto& r : rows) {
        const auto& lead = r.bytes == P::DoubleByte ? big5 : none;
        EXPECT_EQ(Trigrams::RequiredLiterals(r.pattern, r.bytes, r.caseless, lead), r.expected)
            << r.pattern;
    }
}

// A filter never rules out what its text holds, in any case of the ASCII letters, through the
// UTF-16 text a byte-order mark starts (up to its first U+0000) and the raw bytes up to the first
// NUL; it does rule out what neither holds, and it folds to a smaller size and still answers.
TEST(TrigramFilter, HoldsEveryTrigramOfTheText) {
    auto filterOf = [](const std::string& bytes, size_t block) {
        Trigrams::TBuilder b(bytes.size());
        for (size_t at = 0; at < bytes.size(); at += block)
            b.Feed(at, bytes.data() + at, std::min(block, bytes.size() - at));
        b.EndAt(bytes.size());
        EXPECT_TRUE(b.Done());
        std::vector<uint64_t> words = b.Take();
        return std::make_pair(std::move(words), b.Log2Bits());
    };
    auto query = [](std::string_view needle) {
        TScanPlan plan = MakeScanPlan(AnsiString(needle), {}, 65001);
        return Trigrams::QueryFor(plan);
    };
    const std::string utf16 =
        std::string("\xFF\xFE", 2) + std::string("M\0o\0r\0e\0\0\0x\0y\0z\0", 18);
    const struct {
        const char* name;
        std::string bytes;
        std::string needle;
        bool mayHold;
    } rows[] = {
        {"plain", "a needle in a haystack", "needle", true},
        {"other case", "a NeEdLe in a haystack", "nEEDLE", true},
        {"absent", "a needle in a haystack", "thread", false},
        {"past a NUL", std::string("before\0needle", 13), "needle", false},
        {"UTF-16 as UTF-8", utf16, "More", true},
        {"UTF-16 past U+0000", utf16, "xyz", false},
        {"UTF-16 raw bytes", utf16, std::string("\xFF\xFEM", 3), true},
        {"UTF-16 raw bytes past a NUL", utf16, std::string("\xFF\xFEMo", 4), false},
    };
    for (const auto& r : rows)
        for (size_t block : {size_t{1}, size_t{3}, size_t{1000}}) {
            const auto [words, log2] = filterOf(r.bytes, block);
            EXPECT_EQ(Trigrams::MayHold(words, log2, query(r.needle)), r.mayHold)
                << r.name << ", block " << block;
        }
}

// The builder that sets eight trigrams at once builds the filter one trigram at a time builds, on
// random texts of every length around its steps (eight trigrams, a chunk of folded bytes) and fed
// in blocks of random sizes.
TEST(TrigramFilter, VectorisedBuilderBuildsTheSameFilter) {
    std::mt19937 random(35);
    auto build = [](const std::string& text, const std::vector<size_t>& blocks, bool vectorised) {
        Trigrams::SetVectorisedForTest(vectorised);
        Trigrams::TBuilder b(text.size());
        size_t at = 0;
        for (size_t i = 0; at < text.size(); ++i) {
            const size_t n = std::min(blocks[i % blocks.size()], text.size() - at);
            b.Feed(at, text.data() + at, n);
            at += n;
        }
        b.EndAt(text.size());
        std::vector<uint64_t> words = b.Take();
        Trigrams::SetVectorisedForTest(true);
        return std::make_pair(std::move(words), b.Log2Bits());
    };
    for (int round = 0; round < 300; ++round) {
        const size_t length = round < 40 ? static_cast<size_t>(round)
                                         : std::uniform_int_distribution<size_t>(0, 20000)(random);
        std::string text(length, ' ');
        const int letters = std::uniform_int_distribution<int>(2, 255)(random);
        for (char& c : text)
            c = static_cast<char>(1 + std::uniform_int_distribution<int>(0, letters - 1)(random));
        std::vector<size_t> blocks;
        for (int i = 0; i < 4; ++i)
            blocks.push_back(std::uniform_int_distribution<size_t>(1, 9000)(random));
        EXPECT_EQ(build(text, blocks, true), build(text, blocks, false)) << "length " << length;
    }
}

// The first search writes the index (only its owner may read it, and it holds no text); the
// second, with the files settled, passes by every file the filter rules out and finds the same.
TEST(ContentIndex, SecondSearchPassesFilesByAndFindsTheSame) {
    TSettledTimes settled;
    TIndexedTree t;
    EXPECT_EQ(t.Search(), expectedHit(t));
    EXPECT_EQ(t.Engine.IndexReport().PassedBy, 0);
    struct stat st;
    ASSERT_EQ(::stat(t.IndexFile(t.Root).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string bytes;
    Os::TFileIdentity id;
    ASSERT_TRUE(Os::ReadWholeFile(t.IndexFile(t.Root), bytes, id));
    EXPECT_EQ(bytes.find("needle"), std::string::npos);
    EXPECT_EQ(bytes.find("nothing"), std::string::npos);
    EXPECT_EQ(t.Search(), expectedHit(t));
    EXPECT_EQ(t.Engine.IndexReport().PassedBy, 5);
    // A folder below has no index of its own and uses the one above.
    EXPECT_EQ(t.Search("nothing", t.Root + "/sub").Kept.size(), 5u);
    EXPECT_EQ(t.Search("needle", t.Root + "/sub").Kept.size(), 0u);
    EXPECT_EQ(t.Engine.IndexReport().PassedBy, 5);
    EXPECT_FALSE(fs::exists(t.IndexFile(t.Root + "/sub")));
}

// Without the option nothing is read or written.
TEST(ContentIndex, OffWritesNothing) {
    TIndexedTree t;
    t.Engine.SetOptions({});
    EXPECT_EQ(t.Search(), expectedHit(t));
    EXPECT_FALSE(t.Engine.IndexReport().On);
    EXPECT_FALSE(fs::exists(t.Dir / "cache"));
}

// An index that is damaged, cut short, of another folder or of a newer version is set aside (one
// at most is kept) and a new one built; the search finds what it finds without one.
TEST(ContentIndex, UntrustworthyIndexIsSetAsideAndRebuilt) {
    TSettledTimes settled;
    const struct {
        const char* name;
        std::function<void(std::string&)> spoil;
    } rows[] = {
        {"a flipped byte", [](std::string& b) { b[b.size() / 2] ^= 0x20; }},
        {"cut short", [](std::string& b) { b.resize(b.size() - 9); }},
        {"only its header", [](std::string& b) { b.resize(ContentIndex::HeaderBytes); }},
        {"empty", [](std::string& b) { b.clear(); }},
        {"a newer version", [](std::string& b) { b[8] = ContentIndex::Version + 1; }},
        {"an older version", [](std::string& b) { b[8] = ContentIndex::Version - 1; }},
        {"another folder's",
         [](std::string& b) {
             std::string other;
             ContentIndex::BeginWrite(other, "/else/");
             ContentIndex::EndWrite(other, 0);
             b = other;
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TIndexedTree t;
        EXPECT_EQ(t.Search(), expectedHit(t));
        const std::string file = t.IndexFile(t.Root);
        std::string bytes;
        Os::TFileIdentity id;
        ASSERT_TRUE(Os::ReadWholeFile(file, bytes, id));
        r.spoil(bytes);
        WriteFile(file, bytes);
        EXPECT_EQ(t.Search(), expectedHit(t));
        EXPECT_TRUE(t.Engine.IndexReport().SetAside);
        EXPECT_EQ(t.Engine.IndexReport().PassedBy, 0);
        EXPECT_TRUE(fs::exists(file + ".bad"));
        // Rebuilt: the next search trusts it.
        EXPECT_EQ(t.Search(), expectedHit(t));
        EXPECT_FALSE(t.Engine.IndexReport().SetAside);
        EXPECT_EQ(t.Engine.IndexReport().PassedBy, 5);
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(t.IndexFolder))
            files += e.path().extension() != ".lock";
        EXPECT_EQ(files, 2u); // the index and the one set aside
    }
}

// A second running copy that holds the folder's index, a full disk: the search runs without the
// index (or keeps nothing), finds the same, and says why.
TEST(ContentIndex, WithoutTheIndexWhenItCantBeUsed) {
    {
        TIndexedTree t;
        TIndexSession other(t.IndexFolder);
        other.Bind(t.Root + "/");
        EXPECT_TRUE(other.Active());
        EXPECT_EQ(t.Search(), expectedHit(t));
        EXPECT_EQ(t.Engine.IndexReport().Fault, TIndexFault::Locked);
        other.Save();
        EXPECT_EQ(t.Search(), expectedHit(t));
        EXPECT_EQ(t.Engine.IndexReport().Fault, TIndexFault::None);
    }
    {
        TSettledTimes settled; // so that the search has entries to write
        TIndexedTree t;
        ContentIndex::SetDiskForTest(1000, 0);
        EXPECT_EQ(t.Search(), expectedHit(t));
        EXPECT_EQ(t.Engine.IndexReport().Fault, TIndexFault::DiskFull);
        ContentIndex::SetDiskForTest(std::nullopt, ENOSPC);
        EXPECT_EQ(t.Search(), expectedHit(t));
        EXPECT_EQ(t.Engine.IndexReport().Fault, TIndexFault::DiskFull);
        ContentIndex::SetDiskForTest(std::nullopt, 0);
        EXPECT_FALSE(fs::exists(t.IndexFile(t.Root)));
    }
}

// A cache folder the user can't write to: the search runs without the index and says so.
TEST(ContentIndex, ReadOnlyCacheFolder) {
    if (!canRunUnprivileged()) GTEST_SKIP() << "no unprivileged user to run as";
    TempDir dir;
    fs::permissions(dir.Path(), fs::perms::all);
    runUnprivileged([&] {
        const std::string root = dir / "tree", cache = dir / "cache";
        ScopedEnv env("XDG_CACHE_HOME", cache);
        if (!fs::create_directories(root) || !fs::create_directories(cache + "/zelmora/index"))
            return 2;
        WriteFile(root + "/hit.txt", "needle\n");
        fs::permissions(cache + "/zelmora/index", fs::perms::owner_read | fs::perms::owner_exec);
        TdmFileSearch engine;
        TSearchOptions o;
        o.UseIndex = true;
        engine.SetOptions(o);
        const auto r = SearchTest::WholeSearch(engine, root, "needle", true);
        if (r.Kept != std::vector<std::string>{root + "/hit.txt"}) return 3;
        return engine.IndexReport().Fault == TIndexFault::CannotWrite ? 0 : 4;
    });
}

// An entry leaves the index when its file is gone from a folder the search walked; one the search
// did not reach (a folder above the one searched, a dot file with hidden entries off) stays.
TEST(ContentIndex, EntriesOfFilesGoneLeaveTheIndex) {
    TSettledTimes settled;
    TIndexedTree t;
    WriteFile(t.Root + "/.dot.txt", "hidden\n");
    TSearchOptions o;
    o.UseIndex = o.Hidden = true;
    t.Engine.SetOptions(o);
    t.Search();
    auto paths = [&] {
        std::string bytes;
        Os::TFileIdentity id;
        EXPECT_TRUE(Os::ReadWholeFile(t.IndexFile(t.Root), bytes, id));
        std::vector<ContentIndex::TEntry> entries;
        EXPECT_EQ(ContentIndex::Read(bytes, t.Root + "/", entries), ContentIndex::TReadResult::Ok);
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.emplace_back(e.Path);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(paths().size(), 7u);
    o.Hidden = false;
    t.Engine.SetOptions(o);
    fs::remove(t.Root + "/sub/other0.txt");
    fs::remove(t.Root + "/hit.txt");
    WriteFile(t.Root + "/sub/new.txt", "new\n"); // something to write
    t.Search("needle", t.Root + "/sub");
    EXPECT_EQ(paths(),
              (std::vector<std::string>{".dot.txt", "hit.txt", "sub/new.txt", "sub/other1.txt",
                                        "sub/other2.txt", "sub/other3.txt", "sub/other4.txt"}));
    WriteFile(t.Root + "/sub/new2.txt", "new\n");
    t.Search();
    EXPECT_EQ(paths(),
              (std::vector<std::string>{".dot.txt", "sub/new.txt", "sub/new2.txt", "sub/other1.txt",
                                        "sub/other2.txt", "sub/other3.txt", "sub/other4.txt"}));
}
