#include "search/EncodingScanner.h"
#include "search/FileSearch.h"
#include "search/MatchingLines.h"
#include "search/TextEncoding.h"
#include "search/TextMatcher.h"

#include "EncodingReference.h"
#include "SearchTestUtil.h"
#include "WholeSearch.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using SearchTest::TempDir;
using SearchTest::WriteFile;

namespace {

constexpr size_t BlockSizes[] = {1, 2, 3, 7, 4096};

std::string big5(std::string_view utf8) {
    std::string out;
    EXPECT_TRUE(CodePage::ConvertStrict(utf8, CodePage::UTF8, CodePage::Big5, out)) << utf8;
    return out;
}

std::string utf16(std::u16string_view text, bool bigEndian, bool mark) {
    return SearchTest::Utf16Bytes(text, bigEndian, mark);
}

// A tree mixing every kind of file the automatic encoding tells apart, by name.
std::map<std::string, std::string> mixedFiles() {
    using namespace std::string_literals;
    const std::u16string wide = u"Needle 許\r\n功 😀 ne\\e\nx\0 Needle after the end"s;
    return {
        {"utf8.txt", "Needle 許功 né\r\nno\n代e 😀 \\ Ne\n"},
        {"utf8-mark.txt", "\xEF\xBB\xBF許 needle\nNEEDLE é\n"},
        // 許 and 功 end in 0x5C, 代 in 'N', 叉 in 'e': none of these trail bytes starts a match.
        {"big5.txt", big5("許功蓋 Needle\n代e 叉x 功\r\n") + "back\\slash Ne\n"},
        // UTF-8 for 5000 bytes, then a Big5 character: the file is Big5 from its first byte.
        {"big5-late.txt", "許 needle\n" + std::string(5000, 'x') + "\n" + big5("功 Ne\n")},
        {"utf16le.txt", utf16(wide, false, true)},
        {"utf16be.txt", utf16(wide, true, true)},
        // Without a mark: "N" then a NUL, which ends the text.
        {"utf16le-unmarked.txt", utf16(u"Needle\n", false, false)},
        {"utf16be-unmarked.txt", utf16(u"Needle\n", true, false)},
        // Lone surrogates and an odd last byte.
        {"utf16-broken.txt", utf16(u"N\xD83D"
                                   u"e\xDE00"
                                   u"edle\n\xD83D",
                                   false, true) +
                                 "N"},
        {"cp1252.txt", "Caf\xE9 needle\n\xE9t\xE9 Ne\n"},
        {"binary.txt", "ab\0Needle\n"s},
    };
}

const char* const Needles[] = {"Needle", "needle", "Ne", "e",   "N",     "許",  "功",
                               "\\",     "é",      "😀",  "N.e", "許|功", "e\\b"};

TSearchOptions autoOptions(int fallback, bool ignoreCase, bool wholeWord, bool regex) {
    TSearchOptions o;
    o.Encoding = TSearchOptions::TEncoding::Auto;
    o.FallbackCodePage = fallback;
    o.IgnoreCase = ignoreCase;
    o.WholeWord = wholeWord;
    o.Regex = regex;
    return o;
}

// Every combination of the three matching options, under each fallback page.
std::vector<TSearchOptions> allOptions() {
    std::vector<TSearchOptions> out;
    for (int fallback : {CodePage::Big5, CodePage::Latin1})
        for (int bits = 0; bits < 8; ++bits)
            out.push_back(autoOptions(fallback, bits & 1, bits & 2, bits & 4));
    return out;
}

std::string describe(const std::string& name, const char* needle, const TSearchOptions& o) {
    return name + " / " + needle + " / page " + std::to_string(o.FallbackCodePage) +
           (o.IgnoreCase ? " i" : "") + (o.WholeWord ? " w" : "") + (o.Regex ? " r" : "");
}

// The search for `needle`, or null when the pattern is refused.
std::unique_ptr<TEncodingSearch> searchFor(const char* needle, const TSearchOptions& o) {
    try {
        return std::make_unique<TEncodingSearch>(needle, CodePage::UTF8, o.FallbackCodePage, o);
    } catch (const EPatternError&) {
        return nullptr;
    }
}

// With `shortReads`, reads hand out less than asked, as SearchTest::TShortReads says.
int64_t scan(TEncodingScanner& scanner, std::string_view file, size_t blockSize, bool stopAtFirst,
             unsigned shortReads = 0) {
    std::vector<char> buffer;
    return scanner.Run(SearchTest::MemoryReader(file, SearchTest::TShortReads(shortReads)),
                       SearchTest::MemoryReaderAt(file, SearchTest::TShortReads(shortReads)),
                       buffer, blockSize, stopAtFirst);
}

} // namespace

// The validator against a plain decoder, fed in pieces of every size: overlong forms, surrogates,
// code points past U+10FFFF, sequences cut by the end or by a NUL, bytes after a NUL.
TEST(Utf8ValidatorTest, AgreesWithDecodingAtEverySplit) {
    using namespace std::string_literals;
    const std::string cases[] = {"",
                                 "plain ascii text, long enough for the eight-byte steps",
                                 "許功 😀 é",
                                 "\xC0\x80",
                                 "\xC1\xBF",
                                 "\xE0\x80\x80",
                                 "\xE0\x9F\xBF",
                                 "\xE0\xA0\x80",
                                 "\xED\x9F\xBF",
                                 "\xED\xA0\x80",
                                 "\xF0\x8F\xBF\xBF",
                                 "\xF0\x90\x80\x80",
                                 "\xF4\x8F\xBF\xBF",
                                 "\xF4\x90\x80\x80",
                                 "\xF5\x80\x80\x80",
                                 "\xFF",
                                 "\x80",
                                 "ok \xE8\xA8",
                                 "ok \xE8\xA8\0\xB1"s,
                                 "ok\0\xFF"s,
                                 "\xE8\0"s,
                                 "abcdefgh\xE9xyz",
                                 "abcdefghijklmno\xF0\x9F\x98\x80"};
    for (const std::string& text : cases) {
        const bool expected = SearchTest::IsStrictUtf8(text.substr(0, text.find('\0')));
        for (size_t piece : {1, 2, 3, 7, 4096}) {
            TUtf8Validator v;
            for (size_t at = 0; at < text.size(); at += piece)
                v.Feed(text.data() + at, std::min(piece, text.size() - at));
            EXPECT_EQ(v.Finish() == TUtf8Validator::TState::Valid, expected)
                << "case " << &text - cases << ", piece " << piece;
        }
    }
}

// UTF-16 to UTF-8 in pieces of every size against decoding the whole at once.
TEST(Utf16DecoderTest, AgreesWithDecodingTheWhole) {
    const std::u16string cases[] = {u"",        u"Needle 許\r\n",      u"😀",        u"\xD83D",
                                    u"\xDE00x", u"\xD83D\xD83D\xDE00", u"a\xD83Db", u"\0z"};
    for (const std::u16string& units : cases)
        for (bool be : {false, true})
            for (const std::string& raw :
                 {utf16(units, be, false), utf16(units, be, false) + "Q"}) {
                const std::string expected = SearchTest::Utf8Of(SearchTest::DecodeUtf16(raw, be));
                for (size_t piece : {1, 2, 3, 7}) {
                    TUtf16Decoder d(be);
                    std::string out;
                    for (size_t at = 0; at < raw.size(); at += piece)
                        d.Decode(raw.data() + at, std::min(piece, raw.size() - at), out);
                    d.End(out);
                    EXPECT_EQ(out, expected) << "case " << &units - cases << ", piece " << piece;
                }
            }
}

TEST(EncodingNameTest, NamesEachEncoding) {
    EXPECT_EQ(EncodingName(TTextEncoding::Utf8, CodePage::Big5), "UTF-8");
    EXPECT_EQ(EncodingName(TTextEncoding::Utf16LE, CodePage::Big5), "UTF-16LE");
    EXPECT_EQ(EncodingName(TTextEncoding::Utf16BE, CodePage::Big5), "UTF-16BE");
    EXPECT_EQ(EncodingName(TTextEncoding::Page, CodePage::Big5), "Big5");
    EXPECT_EQ(EncodingName(TTextEncoding::Page, CodePage::Latin1), "Windows-1252");
}

namespace {

// Each file (by default, of the mixed tree) and each needle under `o`, counted and tested for a
// first hit by the scanner as the slow reference counts it, with the encoding it detects, at each
// block size and each way of reading (SearchTest::TShortReads; 0 reads whole blocks).
void expectAsTheReference(const TSearchOptions& o, const std::vector<size_t>& blockSizes,
                          const std::vector<unsigned>& shortReads,
                          const std::map<std::string, std::string>& files = mixedFiles(),
                          const std::vector<const char*>& needles = {std::begin(Needles),
                                                                     std::end(Needles)}) {
    for (const char* needle : needles) {
        const std::unique_ptr<TEncodingSearch> search = searchFor(needle, o);
        if (!search) continue;
        for (const auto& [name, bytes] : files) {
            const int64_t expected = SearchTest::ReferenceAutoCount(bytes, needle, CodePage::UTF8,
                                                                    o.FallbackCodePage, o);
            for (size_t bs : blockSizes)
                for (unsigned reads : shortReads) {
                    // Only made when an assertion fails.
                    auto what = [&] {
                        return describe(name, needle, o) + ", block " + std::to_string(bs) +
                               ", short reads " + std::to_string(reads);
                    };
                    TEncodingScanner scanner(*search);
                    ASSERT_EQ(scan(scanner, bytes, bs, false, reads), expected) << what();
                    if (search->Utf8CanMatch || search->PageCanMatch)
                        ASSERT_EQ(scanner.Encoding(), SearchTest::ReferenceEncoding(bytes))
                            << what();
                    ASSERT_EQ(scan(scanner, bytes, bs, true, reads) > 0, expected > 0)
                        << what() << ", first hit";
                }
        }
    }
}

} // namespace

// Every combination of the options under both fallback pages, at every block size.
TEST(EncodingScannerTest, CountsAsTheReferenceInEveryEncoding) {
    for (const TSearchOptions& o : allOptions()) {
        expectAsTheReference(o, {std::begin(BlockSizes), std::end(BlockSizes)}, {0});
        if (HasFatalFailure()) return;
    }
}

// Reads that hand out less than asked, down to a byte each, split marks, UTF-16 units, UTF-8 and
// Big5 characters and line ends anywhere; the counts and the encoding are those of whole reads.
TEST(EncodingScannerTest, ShortReadsCountAsWholeOnes) {
    for (const TSearchOptions& o : {autoOptions(CodePage::Big5, false, false, false),
                                    autoOptions(CodePage::Latin1, true, true, false),
                                    autoOptions(CodePage::Big5, true, false, true)}) {
        expectAsTheReference(o, {7, 4096}, {16, 1, 5});
        if (HasFatalFailure()) return;
    }
}

// A regular expression's lines longer than a block, passed over until the byte the pattern requires
// shows and then read again from their start, in every form the UTF-8 reading takes: without a
// mark, after a UTF-8 mark, and UTF-16 of either order, where the text is decoded again from a
// place recorded on the way (characters of two, three and four UTF-8 bytes, a lone surrogate and
// CR LF pairs across the raw reads).
TEST(EncodingScannerTest, RegexLinesReadAgainCountAsTheReference) {
    using namespace std::string_literals;
    const std::u16string filler = u"-\u00e9-\u8a31-\U0001F600-"s + std::u16string(20, u'-');
    std::map<std::string, std::string> files;
    for (size_t at : {size_t{0}, size_t{3}, size_t{6}, filler.size()}) {
        const std::u16string text = filler.substr(0, at) + u"need" + filler.substr(at) + u"\r\n" +
                                    filler + filler + u"\r\n" + filler + u"d\xD83D" + filler +
                                    u"\n\r" + filler + u"need" + filler.substr(0, at);
        // The lone surrogate is U+FFFD in UTF-8.
        const std::string utf8 =
            SearchTest::Utf8Of(SearchTest::DecodeUtf16(utf16(text, false, false), false));
        const std::string n = std::to_string(at);
        files["utf8-" + n] = utf8;
        files["utf8-mark-" + n] = "\xEF\xBB\xBF" + utf8;
        files["utf16le-" + n] = utf16(text, false, true);
        files["utf16be-" + n] = utf16(text, true, true);
    }
    const std::vector<const char*> patterns = {"need", "^-*need", "[a-z]+d\\b", "(?i)NEED",
                                               "d-+$", "\u00e9-\u8a31"};
    for (const TSearchOptions& o : {autoOptions(CodePage::Latin1, false, false, true),
                                    autoOptions(CodePage::Big5, true, true, true)}) {
        expectAsTheReference(o, {1, 3, 7, 64}, {0, 1, 5}, files, patterns);
        if (HasFatalFailure()) return;
    }
}

// Random texts of the same pieces (a line end, the required byte and characters of every UTF-8
// length anywhere, lines that hold a match or not), in the four forms, at small blocks and short
// reads, against the reference. The seed is fixed; 120 texts, about a second.
TEST(EncodingScannerTest, RandomRegexLinesReadAgainCountAsTheReference) {
    using namespace std::string_literals;
    std::mt19937 rng(3131);
    const std::u16string pieces[] = {u"-"s,     u"-----"s, u"need"s,   u"n"s,      u"d"s,
                                     u"\r"s,    u"\n"s,    u"\r\n"s,   u"\u00e9"s, u"\u8a31"s,
                                     u"\U0001F600"s, u"\xD83D"s, u"\xDE00"s, u"\0"s};
    std::map<std::string, std::string> files;
    for (int round = 0; round < 120; ++round) {
        std::u16string text;
        for (unsigned n = rng() % 40; n > 0; --n) {
            const unsigned k = rng() % 100;
            // A NUL ends the text: rare.
            text += pieces[k == 0 ? std::size(pieces) - 1 : k % (std::size(pieces) - 1)];
        }
        const std::string n = std::to_string(round);
        files["utf16le-" + n] = utf16(text, false, true);
        files["utf16be-" + n] = utf16(text, true, true);
        const std::string utf8 =
            SearchTest::Utf8Of(SearchTest::DecodeUtf16(utf16(text, false, false), false));
        files["utf8-mark-" + n] = "\xEF\xBB\xBF" + utf8;
        files["utf8-" + n] = utf8;
    }
    expectAsTheReference(autoOptions(CodePage::Latin1, false, false, true), {1, 3, 8}, {0, 5},
                         files, {"need", "ne+d$", "(?i)NEED", "^-*n", "\u00e9-*d"});
}

// A text the fallback page can't represent has no needle there: files in that page can't match,
// files in UTF-8 still do.
TEST(EncodingScannerTest, TextWithoutAFormInTheFallbackMatchesOnlyUnicodeFiles) {
    const TSearchOptions o = autoOptions(CodePage::Big5, false, false, false);
    const TEncodingSearch search("😀", CodePage::UTF8, CodePage::Big5, o);
    EXPECT_TRUE(search.PageNeedle.empty());
    EXPECT_FALSE(search.PageCanMatch);
    TEncodingScanner scanner(search);
    EXPECT_EQ(scan(scanner, "a 😀\n", 4096, false), 1);
    EXPECT_EQ(scan(scanner, "\xA5\x5C 😀\n", 4096, false), 0);
    EXPECT_EQ(scanner.Encoding(), TTextEncoding::Page);
}

namespace {

class EncodingEngineTest : public ::testing::TestWithParam<SearchTest::TEngineMode> {};

INSTANTIATE_TEST_SUITE_P(Modes, EncodingEngineTest, SearchTest::EngineModes(),
                         SearchTest::EngineModeName);

} // namespace

// The whole search over the mixed tree (walk, filters with the read-ahead, the list's counts)
// keeps the files the reference finds a line in, with the reference's counts.
TEST_P(EncodingEngineTest, KeepsAndCountsAsTheReference) {
    CodePageScope page(CodePage::UTF8);
    TempDir dir;
    const auto files = mixedFiles();
    for (const auto& [name, bytes] : files)
        WriteFile(dir / name, bytes);
    for (const TSearchOptions& o : allOptions())
        for (const char* needle : Needles) {
            if (!searchFor(needle, o)) continue;
            SearchTest::TWholeSearchResult expected;
            for (const auto& [name, bytes] : files) { // sorted by name, as the list below
                const int64_t n = SearchTest::ReferenceAutoCount(bytes, needle, CodePage::UTF8,
                                                                 o.FallbackCodePage, o);
                if (n == 0) continue;
                expected.Kept.push_back(dir / name);
                expected.Counts.push_back(static_cast<int>(n));
            }
            TdmFileSearch engine;
            engine.SetBlockSize(7);
            engine.SetOptions(o);
            ASSERT_EQ(SearchTest::WholeSearch(engine, dir.Path(), needle, GetParam()), expected)
                << describe("tree", needle, o);
        }
}

// Counts kept by a search in one encoding are never handed out for a search in another.
TEST_P(EncodingEngineTest, KeptCountsServeOnlyTheSameEncoding) {
    CodePageScope page(CodePage::UTF8);
    TempDir dir;
    WriteFile(dir / "big5.txt",
              big5("功\n功\n") + "\xE5\x8A\x9F\n"); // 功 in Big5 twice, UTF-8 once
    TdmFileSearch engine;
    engine.SetThreads(SearchTest::ThreadsOf(GetParam()));
    TStringList files;
    files.Add(dir / "big5.txt");
    engine.SetOptions(autoOptions(CodePage::Big5, false, false, false));
    engine.FilterByContent(files, "功");
    ASSERT_EQ(files.Count(), 1);
    engine.SetOptions(TSearchOptions{});
    EXPECT_EQ(engine.FileFacts(files, "功")[0].Count, 1);
    engine.SetOptions(autoOptions(CodePage::GBK, false, false, false));
    EXPECT_EQ(engine.FileFacts(files, "功")[0].Count, 0);
    engine.SetOptions(autoOptions(CodePage::Big5, false, false, false));
    EXPECT_EQ(engine.FileFacts(files, "功")[0].Count, 2);
}

// The viewer's scan of each mixed file lists the lines the count counts, detects the encoding the
// count detects, and each listed line reads back, in the page the reader names, as the reference
// decodes that line, with the text marked in it.
TEST(EncodingViewerTest, ListsAndShowsTheCountedLinesInTheFilesEncoding) {
    TempDir dir;
    for (const auto& [name, bytes] : mixedFiles()) {
        const std::string path = dir / name;
        WriteFile(path, bytes);
        for (const char* needle : {"Needle", "許", "功", "Ne"}) {
            const TSearchOptions o = autoOptions(CodePage::Big5, false, false, false);
            TMatchingLinesSettings settings;
            settings.Needle = needle;
            settings.BlockSize = 3;
            settings.Auto =
                std::make_shared<const TEncodingSearch>(needle, CodePage::UTF8, CodePage::Big5, o);
            TMatchingLinesScan viewerScan(settings);
            std::optional<TTextEncoding> detected;
            viewerScan.OnEncoding = [&](TTextEncoding e) { detected = e; };
            std::vector<TShownLine> matching;
            const std::atomic<bool> never{false};
            const int64_t count =
                viewerScan.Run(path, never, [&](std::vector<TShownLine>&& lines, int64_t) {
                    for (const TShownLine& l : lines)
                        if (l.Distance == 0) matching.push_back(l);
                });
            const std::string what = describe(name, needle, o);
            ASSERT_EQ(count, SearchTest::ReferenceAutoCount(bytes, needle, CodePage::UTF8,
                                                            CodePage::Big5, o))
                << what;
            ASSERT_EQ(static_cast<int64_t>(matching.size()), count) << what;
            ASSERT_EQ(detected, SearchTest::ReferenceEncoding(bytes)) << what;

            const SearchTest::TReferenceText text =
                SearchTest::ReferenceText(bytes, CodePage::Big5);
            const std::vector<std::string> lines = SearchTest::Lines(text.Bytes);
            TShownTextReader reader(path, settings);
            reader.SetEncoding(*detected);
            EXPECT_EQ(reader.CodePage(), text.Page) << what;
            for (const TShownLine& line : matching) {
                const TShownText shown = reader.Text(line);
                ASSERT_LE(line.Number, static_cast<int64_t>(lines.size())) << what;
                EXPECT_EQ(shown.Bytes, lines[static_cast<size_t>(line.Number - 1)]) << what;
                ASSERT_FALSE(shown.Marks.empty()) << what;
                const auto [from, to] = shown.Marks.front();
                EXPECT_EQ(CodePage::ToUtf8(shown.Bytes.substr(from, to - from), text.Page), needle)
                    << what;
            }
        }
    }
}
