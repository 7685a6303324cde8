// Every search with the index gives what the same search gives without it: random trees (ASCII,
// UTF-8 with U+212A and U+017F among its letters, Big5 with ASCII trail bytes, UTF-16 with a
// byte-order mark, NULs, mixed line ends), random searches under random options, encodings and
// engine modes, and random edits between them (appends, rewrites at the same size and time,
// renames, deletions, a file replaced by a folder, changes within the second of the last read).
// The test runs for a budget of seconds, so that files settle (grow older than a run's start by
// more than the file system's time granularity) and the index is really used: it must have let
// searches pass files by, or the comparison proves nothing.

#include "search/FileSearch.h"
#include "search/TextMatcher.h"

#include "../common/CodePageScope.h"
#include "../common/ScopedEnv.h"
#include "SearchTestUtil.h"
#include "WholeSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>

using SearchTest::TempDir;
using SearchTest::WriteFile;
namespace fs = std::filesystem;

namespace {

// Words of each kind. The UTF-8 ones hold the letters that fold to k and s (U+212A, U+017F); the
// Big5 ones characters whose trail bytes are ASCII letters or a backslash (0xA4 0x61, 0xB3 0x5C).
const std::vector<std::string> Ascii = {"kernel", "Kelvin", "sock", "SKIP", "needle", "Needles",
                                        "a.b",    "x+y",    "foo",  "bar",  "ks",     "word_1"};
const std::vector<std::string> Utf8 = {"\xE2\x84\xAA"
                                       "elvin",
                                       "\xC5\xBF"
                                       "ock",
                                       "caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87",
                                       "na\xC3\xAF"
                                       "ve"};
const std::vector<std::string> Big5 = {"\xA4\xA4\xA4\xE5", "\xA4\x61\xA4\x62",
                                       "\xB3\x5C"
                                       "ab",
                                       "\xA5\x5C\xA5\x5C"};

std::string utf16(std::string_view utf8, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Enough for the test's words: ASCII and the BMP.
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        size_t n = 1;
        if (c >= 0xE0 && i + 2 < utf8.size()) {
            cp = (c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < utf8.size()) {
            cp = (c & 0x1F) << 6 | (utf8[i + 1] & 0x3F);
            n = 2;
        }
        const char hi = static_cast<char>(cp >> 8), lo = static_cast<char>(cp & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        i += n;
    }
    return out;
}

class TRandomTree {
public:
    explicit TRandomTree(std::mt19937& rng) : FRng(rng) {}

    std::string Word(int page) {
        const int kind = Pick(page == 950 ? 3 : 2);
        if (kind == 0) return Choice(Ascii);
        return page == 950 ? Choice(Big5) : Choice(page == 65001 ? Utf8 : Ascii);
    }
    std::string Content() {
        const int kind = Pick(7);
        std::string text;
        const int lines = Pick(6);
        const char* ends[] = {"\n", "\r\n", "\r", "\n\r"};
        for (int l = 0; l < lines; ++l) {
            const int words = 1 + Pick(4);
            for (int w = 0; w < words; ++w) {
                if (w) text += Pick(3) ? " " : "";
                const int wordKind = kind < 3 ? kind : Pick(3);
                text += wordKind == 0 ? Choice(Ascii) : wordKind == 1 ? Choice(Utf8) : Choice(Big5);
            }
            text += ends[Pick(4)];
        }
        if (kind == 3 && Pick(2)) text.insert(Pick(static_cast<int>(text.size()) + 1), 1, '\0');
        if (kind == 4) return utf16(text, false);
        if (kind == 5) return utf16(text, true);
        if (kind == 6 && !text.empty()) text[Pick(static_cast<int>(text.size()))] = '\0';
        return text;
    }
    std::string Name() {
        static const char* names[] = {"a.txt", "b.txt", "c.txt", ".d.txt", "e.TXT", "f.txt"};
        return names[Pick(6)];
    }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRng); }
    template <class T> const T& Choice(const std::vector<T>& v) {
        return v[Pick(static_cast<int>(v.size()))];
    }

private:
    std::mt19937& FRng;
};

void rewriteKeepingTime(const std::string& path, const std::string& bytes) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;
    WriteFile(path, bytes);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec))
        if (it->is_regular_file(ec)) out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct TOutcome {
    SearchTest::TWholeSearchResult Result;
    std::string Error;
    bool operator==(const TOutcome&) const = default;
};

TOutcome searchOnce(TdmFileSearch& engine, const std::string& folder, const std::string& text,
                    SearchTest::TEngineMode mode) {
    TOutcome o;
    try {
        o.Result = SearchTest::WholeSearch(engine, folder, text, mode);
    } catch (const Exception& e) {
        o.Error = e.Message();
    }
    return o;
}

std::string randomText(TRandomTree& t, int page, bool regex) {
    std::string word = t.Word(page);
    if (t.Pick(4) == 0 && word.size() > 2) word = word.substr(t.Pick(2), 2 + t.Pick(3));
    if (t.Pick(5) == 0) word += " " + t.Word(page);
    if (!regex) return word;
    static const char* forms[] = {"%s",         "^%s",      "%s$",    "%s+",    "%s?x",
                                  "(%s)",       "[%s]",     "%s|foo", "(?i)%s", "\\w+%s",
                                  "%s.{0,3}ar", "\\Q%s\\E", "%s*k"};
    std::string form = forms[t.Pick(static_cast<int>(std::size(forms)))];
    return form.replace(form.find("%s"), 2, word);
}

} // namespace

TEST(ContentIndex, RandomSearchesGiveWhatTheyGiveWithoutTheIndex) {
    using Clock = std::chrono::steady_clock;
    const auto budget = std::chrono::seconds(16);
    TempDir dir;
    ScopedEnv cache("XDG_CACHE_HOME", dir / "cache");
    const std::string root = dir / "tree";
    std::mt19937 rng(std::random_device{}());
    const unsigned seed = rng();
    rng.seed(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    TRandomTree t(rng);
    auto build = [&] {
        for (const char* sub : {"", "/s", "/s/u", "/.h", "/t"}) {
            fs::create_directories(root + sub);
            for (int i = 0; i < 4; ++i)
                WriteFile(root + sub + "/" + std::to_string(i) + t.Name(), t.Content());
        }
    };
    build();
    TdmFileSearch indexed, plain;
    indexed.SetIndexFolderForTest(dir / "cache/zelmora/index/");
    int64_t passedBy = 0;
    int rounds = 0;
    const auto start = Clock::now();
    auto lastEdit = start;
    const int pages[] = {65001, 950, 1252};
    while (Clock::now() - start < budget) {
        ++rounds;
        const int page = pages[t.Pick(3)];
        CodePageScope scope(page);
        // Times to the second, as many file systems keep them: a rewrite at the same size within
        // the second of a read then keeps the file's identity, and only the rule for racily clean
        // files tells it apart.
        // Kept for a few seconds at a time, so that files settle under each.
        const bool toSeconds = (Clock::now() - start) / std::chrono::seconds(4) % 2 == 1;
        Os::SetFileTimeResolutionForTest(toSeconds ? 1'000'000'000 : 0);
        TSearchOptions o;
        o.IgnoreCase = t.Pick(2);
        o.WholeWord = t.Pick(4) == 0;
        o.Regex = t.Pick(3) == 0;
        o.Hidden = t.Pick(3) == 0;
        if (t.Pick(2)) {
            o.Encoding = TSearchOptions::TEncoding::Auto;
            o.FallbackCodePage = t.Pick(2) ? 950 : 1252;
        }
        const std::string text = randomText(t, page, o.Regex);
        const auto mode = static_cast<SearchTest::TEngineMode>(t.Pick(3));
        // Sometimes a folder below: it uses the index of the folder above.
        const std::string folder = t.Pick(4) == 0 ? root + "/s" : root;
        plain.SetOptions(o);
        o.UseIndex = true;
        indexed.SetOptions(o);
        const TOutcome with = searchOnce(indexed, folder, text, mode);
        const TOutcome without = searchOnce(plain, folder, text, mode);
        ASSERT_EQ(with, without) << "round " << rounds << ", text \"" << text << "\", page " << page
                                 << ", regex " << o.Regex << ", case " << o.IgnoreCase << ", auto "
                                 << o.AutoEncoding();
        ASSERT_EQ(indexed.IndexReport().Fault, TIndexFault::None);
        passedBy += indexed.IndexReport().PassedBy;
        // An edit between searches, now and then a burst of them; at most a burst every fifth of
        // a second, so that most files are settled most of the time.
        const bool editNow = Clock::now() - lastEdit > std::chrono::milliseconds(200);
        const int edits = editNow && t.Pick(3) == 0 ? 1 + t.Pick(3) : 0;
        if (edits) lastEdit = Clock::now();
        for (int e = 0; e < edits; ++e) {
            const std::vector<std::string> files = filesBelow(root);
            if (files.empty()) {
                build();
                continue;
            }
            const std::string& f = t.Choice(files);
            std::error_code ec;
            switch (t.Pick(7)) {
            case 0: { // append
                std::string bytes;
                Os::TFileIdentity id;
                Os::ReadWholeFile(f, bytes, id);
                WriteFile(f, bytes + t.Content());
                break;
            }
            case 1: { // the same size and modification time, other bytes
                std::string bytes;
                Os::TFileIdentity id;
                Os::ReadWholeFile(f, bytes, id);
                std::string other = t.Content();
                other.resize(bytes.size(), 'k');
                rewriteKeepingTime(f, other);
                break;
            }
            case 2: // rename
                fs::rename(f, f + ".txt", ec);
                break;
            case 3: // delete
                fs::remove(f, ec);
                break;
            case 4: // a folder in the file's place
                fs::remove(f, ec);
                fs::create_directory(f, ec);
                WriteFile(f + "/in.txt", t.Content());
                break;
            case 5: // a new file
                WriteFile(fs::path(f).parent_path().string() + "/n" + std::to_string(rounds) +
                              t.Name(),
                          t.Content());
                break;
            case 6: { // a rewrite at the same size right after a search read it
                std::string bytes;
                Os::TFileIdentity id;
                Os::ReadWholeFile(f, bytes, id);
                std::string other = t.Content();
                other.resize(bytes.size(), 's');
                WriteFile(f, other);
                break;
            }
            }
        }
    }
    Os::SetFileTimeResolutionForTest(0);
    // The index was used, and used a great deal: otherwise the equal results prove nothing.
    EXPECT_GT(passedBy, rounds) << rounds << " rounds";
    std::printf("%d rounds, %lld files passed by\n", rounds, static_cast<long long>(passedBy));
}
