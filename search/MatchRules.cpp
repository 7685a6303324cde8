/*
 * Decides whether paths pass a filter of extensions and name patterns, working on bytes of a code
 * page where a character may take two. Forward scans step with NextChar and so stay on character
 * starts; backward scans pick a candidate byte first and then ask IsCharStart about it.
 * ExtensionPasses joins the name patterns, the extension view and the folding into one verdict,
 * and TExtensionTest remembers verdicts in front of it.
 */
#include "search/MatchRules.h"

#include "platform/os/Files.h"

#include <algorithm>
#include <array>

namespace MatchRules {

bool TextMatches(std::string_view needle, std::string_view haystack,
                 const CodePage::LeadByteTable& lead) {
    // The size check also keeps the subtraction below from wrapping around.
    if (needle.empty() || needle.size() > haystack.size()) return false;
    const size_t last = haystack.size() - needle.size();
    // With 0x81 as a lead byte, the needle "A" is not found in the bytes 81 41: i goes from 0 to 2
    // and skips the second byte.
    for (size_t i = 0; i <= last; i = CodePage::NextChar(haystack, i, lead))
        if (haystack.compare(i, needle.size(), needle) == 0) return true;
    return false;
}

bool IsPathDelimiter(char c) {
    return Os::PathDelimiters.find(c) != std::string_view::npos;
}

// Scans back from the end; a dot or delimiter byte found there counts when it begins a character.
std::string_view FileExtView(std::string_view path, const CodePage::LeadByteTable& lead) {
    static const std::array<bool, 256> ends = [] {
        std::array<bool, 256> t{};
        t[static_cast<unsigned char>('.')] = true;
        for (char c : Os::PathDelimiters)
            t[static_cast<unsigned char>(c)] = true;
        return t;
    }();
    // The test comes before the decrement, so i runs from size - 1 down to 0 and an empty path is
    // never indexed.
    for (size_t i = path.size(); i-- > 0;) {
        if (!ends[static_cast<unsigned char>(path[i])]) continue;
        // The second byte of a double-byte character is no dot or delimiter.
        if (!CodePage::IsCharStart(path, i, lead)) continue;
        // "a.tar.gz" gives ".gz" and "name." gives "."; a delimiter met first means the last name
        // has no dot.
        return path[i] == '.' ? path.substr(i) : std::string_view();
    }
    return {};
}

AnsiString ExtractFileExt(std::string_view path, const CodePage::LeadByteTable& lead) {
    return AnsiString(FileExtView(path, lead));
}

AnsiString FoldAsciiLetters(std::string_view text, const CodePage::LeadByteTable& lead) {
    AnsiString out(text);
    for (size_t i = 0; i < out.size(); i = CodePage::NextChar(out, i, lead))
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    return out;
}

namespace {

// The name after the path's last delimiter that is a character of its own.
std::string_view fileName(std::string_view path, const CodePage::LeadByteTable& lead) {
    for (size_t i = path.size(); i-- > 0;)
        if (IsPathDelimiter(path[i]) && CodePage::IsCharStart(path, i, lead))
            return path.substr(i + 1);
    return path;
}

bool anyNameMatches(const std::vector<AnsiString>& patterns, std::string_view name,
                    const CodePage::LeadByteTable& lead) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const AnsiString& p) { return NameMatches(p, name, lead); });
}

} // namespace

bool ExtensionPasses(std::string_view path, const TStringList& exts,
                     const CodePage::LeadByteTable& lead, const TSearchOptions& options) {
    // Exclusion is tested first, so a name matching both lists fails. A name matching neither is
    // still judged by its extension.
    if (!options.ExcludeNames.empty() || !options.IncludeNames.empty()) {
        const std::string_view name = fileName(path, lead);
        if (anyNameMatches(options.ExcludeNames, name, lead)) return false;
        if (anyNameMatches(options.IncludeNames, name, lead)) return true;
    }
    const std::string_view ext = FileExtView(path, lead);
    // Without this option an empty extension fails, because TextMatches finds no empty needle.
    if (options.NoExtension && ext.empty()) return true;
    // The test is containment, not equality: the extension ".c" passes with the item ".cpp".
    if (!options.ExtAnyCase)
        return std::any_of(exts.begin(), exts.end(),
                           [&](const AnsiString& item) { return TextMatches(ext, item, lead); });
    const AnsiString folded = FoldAsciiLetters(ext, lead);
    return std::any_of(exts.begin(), exts.end(), [&](const AnsiString& item) {
        return TextMatches(folded, FoldAsciiLetters(item, lead), lead);
    });
}

// Backtracks to the last `*` only: the run it takes grows one character at a time.
bool NameMatches(std::string_view pattern, std::string_view name,
                 const CodePage::LeadByteTable& lead) {
    // Pattern "*ab" on "aab": the star first takes nothing, "b" fails against the second "a", so
    // the star takes one "a" and "ab" then matches.
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
            continue;
        }
        const size_t next = CodePage::NextChar(name, n, lead);
        if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n = next;
            continue;
        }
        // A double-byte character is compared as a whole, so its second byte in the pattern is not
        // read as a wildcard.
        const size_t len = next - n;
        if (p < pattern.size() && pattern.substr(p, len) == name.substr(n, len)) {
            p += len;
            n = next;
            continue;
        }
        if (starP == std::string_view::npos) return false;
        p = starP + 1;
        n = starN = CodePage::NextChar(name, starN, lead);
    }
    // The name is used up; stars left over match an empty run.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool EndsWithDelimiter(std::string_view path, const CodePage::LeadByteTable& lead) {
    if (path.empty() || !IsPathDelimiter(path.back())) return false;
    return CodePage::IsCharStart(path, path.size() - 1, lead);
}

// FByName reads the member FOptions, which is declared earlier and so already set; the parameter
// has been moved from by then.
TExtensionTest::TExtensionTest(TStringList exts, const CodePage::LeadByteTable& lead,
                               TSearchOptions options)
    : FExts(std::move(exts)), FLead(lead), FOptions(std::move(options)),
      FByName(!FOptions.ExcludeNames.empty() || !FOptions.IncludeNames.empty()) {}

bool TExtensionTest::Passes(std::string_view path) {
    if (FByName) return ExtensionPasses(path, FExts, FLead, FOptions);
    const std::string_view ext = FileExtView(path, FLead);
    // The transparent hash lets the view be looked up without building a string.
    if (auto it = FKnown.find(ext); it != FKnown.end()) return it->second;
    const bool passes = ExtensionPasses(path, FExts, FLead, FOptions);
    // Once the table is full, further extensions are worked out on each call. The table changes
    // without a lock, so calls on one object must not overlap.
    if (FKnown.size() < MaxKnown) FKnown.emplace(ext, passes);
    return passes;
}

} // namespace MatchRules
