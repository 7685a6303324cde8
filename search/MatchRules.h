#pragma once
// What the engine means by a text being held and by a path's extension. Characters are read
// from the start of the text: a lead byte of the code page and the byte after it form one.

#include "platform/core/Classes.h"
#include "platform/core/CodePage.h"
#include "platform/core/SysUtils.h"
#include "search/SearchOptions.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace MatchRules {

// True when `needle` occurs in `haystack` starting at a character start. An empty needle matches
// nothing, and nothing matches an empty haystack.
bool TextMatches(std::string_view needle, std::string_view haystack,
                 const CodePage::LeadByteTable& lead);

// True when `c` is one of the platform's path delimiters.
bool IsPathDelimiter(char c);

// The extension of a path: from the last byte that is a character of its own and a dot or a path
// delimiter; if that byte is a dot, the dot and all after it, otherwise (or if none) empty.
AnsiString ExtractFileExt(std::string_view path, const CodePage::LeadByteTable& lead);
// The same extension as a view into `path`.
std::string_view FileExtView(std::string_view path, const CodePage::LeadByteTable& lead);

// The text with each ASCII letter that is a character of its own in lower case; the second byte
// of a double-byte character stays as it is.
AnsiString FoldAsciiLetters(std::string_view text, const CodePage::LeadByteTable& lead);

// The extension filter's test: the path's extension matches (TextMatches, as the needle) some
// item of `exts`. Under the options, ASCII letters may fold on both sides, an empty extension
// may pass whatever is ticked, a name matching an included pattern passes whatever is ticked, and
// one matching an excluded pattern never passes.
bool ExtensionPasses(std::string_view path, const TStringList& exts,
                     const CodePage::LeadByteTable& lead, const TSearchOptions& options = {});

// ExtensionPasses for many paths with one set of ticks and options. Without name patterns the
// verdict depends on the extension alone, so it is kept for each extension met (a bounded number
// of them): a path then costs the look for its extension and one lookup.
class TExtensionTest {
public:
    TExtensionTest(TStringList exts, const CodePage::LeadByteTable& lead, TSearchOptions options);
    bool Passes(std::string_view path);

private:
    struct THash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    static constexpr size_t MaxKnown = 4096;
    const TStringList FExts;
    const CodePage::LeadByteTable FLead;
    const TSearchOptions FOptions;
    const bool FByName; // name patterns given: every path is tested whole
    std::unordered_map<std::string, bool, THash, std::equal_to<>> FKnown;
};

// True when a folder's name matches the pattern: `*` any run of characters, `?` one character
// of the code page, every other byte itself (case-sensitive), over the whole name.
bool NameMatches(std::string_view pattern, std::string_view name,
                 const CodePage::LeadByteTable& lead);

// True when the path's last character is a path delimiter of its own (not the second byte of a
// double-byte character).
bool EndsWithDelimiter(std::string_view path, const CodePage::LeadByteTable& lead);

} // namespace MatchRules
