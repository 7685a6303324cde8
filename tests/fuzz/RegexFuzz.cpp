// Feeds a regular expression, a text and a block size to the line scanner with a text rule, and
// aborts when the count of matching lines, or the lines RunLines hands over, differ from a slow
// reading of the same bytes written plainly from the rules of TextMatcher.h and LineScanner.h:
//   - the text is the bytes up to the first NUL; a line ends at CR, LF or CR LF; a line end at
//     the text's end starts no further line;
//   - each line is matched alone by PCRE2's interpreter (no JIT), multiline, CR, LF and CR LF
//     being newlines; UTF-8 (invalid bytes allowed) in UTF-8 and in a double-byte page, whose
//     pattern is converted whole and whose line is converted character by character (a lead byte
//     and the byte after it are one character, each converted on its own);
//   - bytes are characters in a single-byte page, where a pattern can't switch UTF-8 on;
//   - ignore case is caseless matching; whole word wraps the pattern in a look-behind and a
//     look-ahead for an ASCII word character; an empty match counts.
// A pattern PCRE2 accepts must be accepted by the rule; one it refuses is skipped, and so is an
// input where the reference runs into its match limits (set low, to keep each input fast).
// A read may hand out fewer bytes than asked before the text's end; the input can make every read
// short, by a varying amount.
// The input: options (code page, ignore case, whole word, short reads), a block size, the
// pattern, the text.

#include "platform/core/CodePage.h"
#include "search/LineScanner.h"
#include "search/TextMatcher.h"
#include "tests/search/SearchTestUtil.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int Pages[] = {CodePage::UTF8, CodePage::Latin1, CodePage::Big5};
constexpr size_t LargerBlocks[] = {100, 255, 1000, 4096};

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "RegexFuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

struct Line {
    size_t Start, End;
};

std::vector<Line> cutLines(std::string_view text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back({start, end});
        start = end + 1;
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

// Each character of a double-byte page as UTF-8, converted alone.
const std::string& charUtf8(std::string_view ch, int codePage) {
    static std::map<std::pair<int, std::string>, std::string> cache;
    const auto key = std::make_pair(codePage, std::string(ch));
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, CodePage::ToUtf8(ch, codePage)).first;
    return it->second;
}

class Reference {
public:
    Reference(const std::string& pattern, int codePage, bool ignoreCase, bool wholeWord)
        : FCodePage(codePage), FLead(CodePage::LeadBytes(codePage)) {
        FDoubleByte = CodePage::HasLeadBytes(codePage);
        const bool utf = codePage == CodePage::UTF8 || FDoubleByte;
        const std::string p = FDoubleByte ? CodePage::ToUtf8(pattern, codePage) : pattern;
        uint32_t flags = PCRE2_MULTILINE;
        flags |=
            utf ? PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C : PCRE2_NEVER_UTF;
        if (ignoreCase) flags |= PCRE2_CASELESS;
        FCode = compile(p, flags);
        if (!FCode || !wholeWord) return;
        pcre2_code_free(FCode);
        // The wrap as the rule states it, the pattern's leading start-of-pattern items (which
        // may stand only at the very start) kept in front, a \Q closed, a # comment ended. A
        // backtracking verb, though written alike, is part of the pattern and stays inside.
        static const std::string_view verbs[] = {"ACCEPT", "FAIL", "F",   "COMMIT",
                                                 "PRUNE",  "SKIP", "THEN"};
        size_t lead = 0;
        while (p.compare(lead, 2, "(*") == 0) {
            const size_t close = p.find(')', lead);
            if (close == std::string::npos) break;
            const std::string_view name(p.data() + lead + 2, close - lead - 2);
            if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                    return (c >= 'A' && c <= 'Z') || c == '_' || c == '=' || (c >= '0' && c <= '9');
                }))
                break;
            if (std::find(std::begin(verbs), std::end(verbs), name) != std::end(verbs)) break;
            lead = close + 1;
        }
        const std::string body = p.substr(lead);
        // The boundaries case-sensitive under caseless matching too.
        auto wrap = [&](const std::string& front, const std::string& inner) {
            return front + "(?-i:(?<![A-Za-z0-9_]))(?:" + inner + ")(?-i:(?![A-Za-z0-9_]))";
        };
        FCode = compile(wrap("", p), flags);
        for (const char* close : {"\\E", "\\E\n", "\\E\r\n"})
            if (!FCode) FCode = compile(wrap(p.substr(0, lead), body + close), flags);
        if (!FCode) FCode = compile(wrap(p.substr(0, lead), body + std::string("\\E\0", 3)), flags);
        if (!FCode) fail("whole-word wrap refused of a valid pattern", pattern);
    }
    ~Reference() {
        pcre2_code_free(FCode);
        pcre2_match_data_free(FData);
        pcre2_match_context_free(FContext);
    }
    bool Valid() const { return FCode != nullptr; }

    // Where the first match in the line begins, npos for none, nullopt when PCRE2 gave up.
    std::optional<size_t> Find(std::string_view line) {
        if (!FData) {
            FData = pcre2_match_data_create_from_pattern(FCode, nullptr);
            FContext = pcre2_match_context_create(nullptr);
            pcre2_set_match_limit(FContext, 200000);
            pcre2_set_depth_limit(FContext, 5000);
        }
        std::string subject(line);
        std::vector<size_t> from; // the line offset of each subject byte, and one past the end
        if (FDoubleByte) {
            subject.clear();
            for (size_t i = 0; i < line.size();) {
                const size_t next = CodePage::NextChar(line, i, FLead);
                const std::string& u = charUtf8(line.substr(i, next - i), FCodePage);
                subject += u;
                from.insert(from.end(), u.size(), i);
                i = next;
            }
            from.push_back(line.size());
        }
        // Two bytes before the subject that are neither a line end nor a word character: past
        // an invalid sequence, PCRE2 10.42 may look before the subject's start.
        subject.insert(0, "##");
        const int rc = pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(subject.data() + 2),
                                   subject.size() - 2, 0, 0, FData, FContext);
        if (rc == PCRE2_ERROR_NOMATCH) return std::string_view::npos;
        if (rc < 0) return std::nullopt;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(FData);
        return FDoubleByte ? from[ov[0]] : ov[0];
    }

private:
    static pcre2_code* compile(const std::string& p, uint32_t flags) {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.data()), p.size(), flags,
                                         &error, &offset, context);
        pcre2_compile_context_free(context);
        return code;
    }

    int FCodePage;
    CodePage::LeadByteTable FLead;
    bool FDoubleByte = false;
    pcre2_code* FCode = nullptr;
    pcre2_match_data* FData = nullptr;
    pcre2_match_context* FContext = nullptr;
};

std::string escaped(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += (c >= 0x20 && c < 0x7F && c != '\\') ? std::string(1, static_cast<char>(c)) : hex;
    }
    return out;
}

std::string describe(const std::string& pattern, int codePage, bool ignoreCase, bool wholeWord,
                     size_t block, unsigned shortReads) {
    return "pattern \"" + escaped(pattern) + "\" page " + std::to_string(codePage) + " case " +
           std::to_string(ignoreCase) + " word " + std::to_string(wholeWord) + " block " +
           std::to_string(block) + " short reads " + std::to_string(shortReads);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t options = in.ConsumeIntegral<uint8_t>();
    const int codePage = Pages[(options & 3) % 3];
    const bool ignoreCase = options & 4;
    const bool wholeWord = options & 8;
    // Reads as SearchTest::TShortReads hands them out (0: whole reads).
    const unsigned shortReads = options >> 4;
    const uint8_t blockPick = in.ConsumeIntegral<uint8_t>();
    const size_t block = blockPick < 192 ? 1 + blockPick % 64 : LargerBlocks[blockPick % 4];
    const std::string pattern = in.ConsumeRandomLengthString(40);
    std::string bytes = in.ConsumeRemainingBytesAsString();
    if (bytes.size() > 2048) bytes.resize(2048);
    if (pattern.empty()) return 0;

    Reference reference(pattern, codePage, ignoreCase, wholeWord);
    if (!reference.Valid()) return 0;
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes(codePage);
    TSearchOptions searchOptions;
    searchOptions.Regex = true;
    searchOptions.IgnoreCase = ignoreCase;
    searchOptions.WholeWord = wholeWord;
    std::shared_ptr<const TTextRule> rule;
    try {
        rule = std::make_shared<TTextRule>(pattern, lead, codePage, searchOptions);
    } catch (const EPatternError& e) {
        fail("a pattern PCRE2 accepts was refused:",
             describe(pattern, codePage, ignoreCase, wholeWord, block, shortReads) + ": " +
                 e.Message());
    }

    // The reference's lines.
    const std::string_view text(bytes.data(), std::min(bytes.size(), bytes.find('\0')));
    std::vector<TMatchedLine> expected;
    int64_t number = 0;
    for (const Line& l : cutLines(text)) {
        ++number;
        const auto at = reference.Find(text.substr(l.Start, l.End - l.Start));
        if (!at) return 0;
        if (*at != std::string_view::npos) {
            expected.push_back({l.Start, l.End, l.Start + *at, number});
        }
    }

    TLineScanner scanner(pattern, lead, rule);
    TScanBuffer buffer;
    auto reader = [&] {
        return SearchTest::MemoryReader(bytes, SearchTest::TShortReads(shortReads));
    };
    const std::string what = describe(pattern, codePage, ignoreCase, wholeWord, block, shortReads);
    // Each run as a file is read, and again where the text can also be read from any offset (a
    // long line without a byte every match needs is then passed over and read again).
    for (const bool again : {false, true}) {
        const std::string how = what + (again ? ", read again by offset" : "");
        auto readAt = SearchTest::MemoryReaderAt(bytes, SearchTest::TShortReads(shortReads));
        auto run = [&](bool first) {
            return again ? scanner.Run(reader(), readAt, buffer, block, first)
                         : scanner.Run(reader(), buffer, block, first);
        };
        auto runLines = [&](std::vector<TMatchedLine>& out) {
            auto sink = [&](const TMatchedLine& l) { out.push_back(l); };
            if (again)
                scanner.RunLines(reader(), readAt, buffer, block, sink);
            else
                scanner.RunLines(reader(), buffer, block, sink);
        };
        const int64_t count = run(false);
        if (count != static_cast<int64_t>(expected.size()))
            fail("Run's count differs:",
                 how + ": " + std::to_string(count) + " for " + std::to_string(expected.size()));
        const int64_t first = run(true);
        if (first != (expected.empty() ? 0 : 1)) fail("Run to the first line differs:", how);
        std::vector<TMatchedLine> lines;
        runLines(lines);
        if (lines.size() != expected.size()) fail("RunLines's lines differ in number:", how);
        for (size_t i = 0; i < lines.size(); ++i)
            if (!(lines[i] == expected[i]))
                fail("RunLines's line differs:",
                     how + ": line " + std::to_string(expected[i].Number) + " got start " +
                         std::to_string(lines[i].Start) + " end " + std::to_string(lines[i].End) +
                         " match " + std::to_string(lines[i].Match) + " number " +
                         std::to_string(lines[i].Number) + ", expected start " +
                         std::to_string(expected[i].Start) + " end " +
                         std::to_string(expected[i].End) + " match " +
                         std::to_string(expected[i].Match));
    }
    return 0;
}
