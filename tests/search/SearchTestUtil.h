#pragma once
// Helpers for the engine tests: a fresh temporary folder, file makers, and a reference count of
// matching lines that cuts the text into line strings the slow, obvious way.

#include "platform/core/CodePage.h"
#include "search/LineScanner.h"
#include "search/MatchRules.h"
#include "search/SearchOptions.h"
#include "search/TextMatcher.h"
#include "tests/common/CodePageScope.h"
#include "tests/common/TempDir.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace SearchTest {

// Every case runs through these block sizes, so that the needle, a double-byte character, a CR
// LF pair and a NUL each land across a block boundary somewhere; the last is the engine's own.
inline constexpr size_t BlockSizes[] = {1, 2, 3, 4, 5, 7, 8, 13, 64, 256 * 1024};

// How much of the `max` bytes asked for the next read hands out. A file's read may hand out fewer
// before its end (a pipe, a file system in user space): with a step, the n-th read hands out at
// most 1 + (n * step) % 16 bytes (a step of 16, a byte each); without, all it is asked for.
class TShortReads {
public:
    explicit TShortReads(unsigned step = 0) : FStep(step) {}
    size_t operator()(size_t max) {
        return FStep == 0 ? max : std::min<size_t>(max, 1 + (FReads++ * FStep) % 16);
    }

private:
    unsigned FStep;
    unsigned FReads = 0;
};

// A reader that hands out `text` from its start, as a file would.
inline auto MemoryReader(std::string_view text, TShortReads limit = TShortReads()) {
    return [text, limit, at = size_t{0}](char* dst, size_t max) mutable {
        const size_t n = std::min(limit(max), text.size() - at);
        std::memcpy(dst, text.data() + at, n);
        at += n;
        return n;
    };
}

// A reader that hands out `text` from any offset.
inline auto MemoryReaderAt(std::string_view text, TShortReads limit = TShortReads()) {
    return [text, limit](uint64_t from, char* dst, size_t max) mutable {
        if (from >= text.size()) return size_t{0};
        const size_t n = std::min<size_t>(limit(max), text.size() - from);
        std::memcpy(dst, text.data() + from, n);
        return n;
    };
}

using ::TempDir;

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lines of a text: up to the first NUL, cut at CR LF, CR and LF, no empty line after a final
// line end.
inline std::vector<std::string> Lines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        lines.emplace_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
    return lines;
}

inline int ReferenceCount(std::string_view bytes, std::string_view needle,
                          const CodePage::LeadByteTable& lead) {
    int count = 0;
    for (const auto& line : Lines(bytes))
        count += MatchRules::TextMatches(needle, line, lead);
    return count;
}

// The lines that hold the needle, with their place, number and first occurrence: the text cut at
// the first NUL, split the obvious way, each line searched character by character from its start.
inline std::vector<TMatchedLine> ReferenceMatchedLines(std::string_view bytes,
                                                       std::string_view needle,
                                                       const CodePage::LeadByteTable& lead) {
    std::vector<TMatchedLine> out;
    bytes = bytes.substr(0, bytes.find('\0'));
    auto search = [&](size_t start, size_t end, int64_t number) {
        const std::string_view line = bytes.substr(start, end - start);
        if (!MatchRules::TextMatches(needle, line, lead)) return;
        size_t i = 0;
        while (line.compare(i, needle.size(), needle) != 0)
            i += (lead[static_cast<unsigned char>(line[i])] && i + 1 < line.size()) ? 2 : 1;
        out.push_back({start, end, start + i, number});
    };
    size_t start = 0;
    int64_t number = 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        search(start, i, number++);
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) search(start, bytes.size(), number);
    return out;
}

// ---- The same with search options, the slow way: a line split into its characters, each
// compared as the rules say; a pattern through PCRE2's interpreter on each line on its own.

// The characters of a line: a lead byte and the byte after it, or one byte.
inline std::vector<std::string> Characters(std::string_view line,
                                           const CodePage::LeadByteTable& lead) {
    std::vector<std::string> chars;
    for (size_t i = 0; i < line.size();) {
        const size_t n = lead[static_cast<unsigned char>(line[i])] && i + 1 < line.size() ? 2 : 1;
        chars.emplace_back(line.substr(i, n));
        i += n;
    }
    return chars;
}

inline bool IsWordCharacter(const std::string& c) {
    return c.size() == 1 && (std::isalnum(static_cast<unsigned char>(c[0])) != 0 || c[0] == '_') &&
           static_cast<unsigned char>(c[0]) < 0x80;
}

// Where the first qualifying plain match of the line starts, or npos: at each character, the
// needle's bytes against the bytes from there on, a byte that begins a character folding its
// ASCII case when asked; with whole words, the characters around it no word characters.
inline size_t ReferencePlainFind(std::string_view line, std::string_view needle,
                                 const CodePage::LeadByteTable& lead, const TSearchOptions& o) {
    const std::vector<std::string> chars = Characters(line, lead);
    std::vector<size_t> starts; // the byte where each character begins, and the line's end
    std::vector<bool> begins(line.size() + 1, false);
    size_t at = 0;
    for (const auto& c : chars) {
        starts.push_back(at);
        begins[at] = true;
        at += c.size();
    }
    starts.push_back(at);
    begins[at] = true;
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (size_t j = 0; j < chars.size(); ++j) {
        const size_t s = starts[j];
        if (line.size() - s < needle.size()) break;
        bool equal = true;
        for (size_t k = 0; k < needle.size() && equal; ++k) {
            const char h = line[s + k], c = needle[k];
            equal = h == c || (o.IgnoreCase && begins[s + k] && fold(h) == fold(c));
        }
        if (!equal) continue;
        if (o.WholeWord) {
            if (j > 0 && IsWordCharacter(chars[j - 1])) continue;
            size_t after = j;
            while (after < chars.size() && starts[after] < s + needle.size())
                ++after;
            if (after < chars.size() && IsWordCharacter(chars[after])) continue;
        }
        return s;
    }
    return std::string_view::npos;
}

using TReferenceFind = std::function<size_t(std::string_view line)>;

// The lines a finder says hold a match, the slow way, with their place, number and match.
inline std::vector<TMatchedLine> ReferenceRuleLines(std::string_view bytes,
                                                    const TReferenceFind& find) {
    std::vector<TMatchedLine> out;
    bytes = bytes.substr(0, bytes.find('\0'));
    size_t start = 0;
    int64_t number = 1;
    auto search = [&](size_t end) {
        const size_t at = find(bytes.substr(start, end - start));
        if (at != std::string_view::npos) out.push_back({start, end, start + at, number});
        ++number;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        search(i);
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) search(bytes.size());
    return out;
}

// ---- Patterns, the slow way.

// A pattern matched the slow way: PCRE2's interpreter on the line alone, a double-byte line
// converted whole to UTF-8 (the texts handed to it are valid in their page), whole words by the
// wrapper.
inline size_t ReferenceRegexFind(std::string_view line, std::string_view pattern, int page,
                                 const TSearchOptions& o) {
    const bool doubleByte = CodePage::HasLeadBytes(page);
    std::string p = doubleByte ? CodePage::ToUtf8(pattern, page) : std::string(pattern);
    if (o.WholeWord) p = "(?-i:(?<![A-Za-z0-9_]))(?:" + p + ")(?-i:(?![A-Za-z0-9_]))";
    uint32_t flags = o.IgnoreCase ? PCRE2_CASELESS : 0;
    if (page == CodePage::UTF8 || doubleByte) flags |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.data()), p.size(), flags,
                                     &error, &offset, nullptr);
    // A test fails on the exception; a fuzz target stops on it.
    if (!code) throw std::runtime_error("reference refused the pattern " + std::string(pattern));
    const std::string subject = doubleByte ? CodePage::ToUtf8(line, page) : std::string(line);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               0, 0, data, nullptr);
    size_t at = std::string_view::npos;
    if (rc >= 0) {
        at = pcre2_get_ovector_pointer(data)[0];
        // Back to the line's bytes: the characters before the match, converted one by one.
        if (doubleByte) {
            size_t bytes = 0, utf8 = 0;
            for (const auto& c : Characters(line, CodePage::LeadBytes(page))) {
                if (utf8 >= at) break;
                utf8 += CodePage::ToUtf8(c, page).size();
                bytes += c.size();
            }
            at = bytes;
        }
    }
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    return at;
}

inline std::vector<TMatchedLine> ReferenceLines(std::string_view text, std::string_view needle,
                                                int page, const TSearchOptions& o) {
    const auto& lead = CodePage::LeadBytes(page);
    return ReferenceRuleLines(text, [&](std::string_view line) {
        return o.Regex ? ReferenceRegexFind(line, needle, page, o)
                       : ReferencePlainFind(line, needle, lead, o);
    });
}

using ::CodePageScope;

} // namespace SearchTest
