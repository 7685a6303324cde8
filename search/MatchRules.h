#pragma once
// What the engine means by a text being held and by a path's extension. Characters are read
// from the start of the text: a lead byte of the code page and the byte after it form one.

#include "platform/core/Classes.h"
#include "platform/core/CodePage.h"
#include "platform/core/SysUtils.h"
#include "search/SearchOptions.h"

#include <string_view>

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

// The text with each ASCII letter that is a character of its own in lower case; the second byte
// of a double-byte character stays as it is.
AnsiString FoldAsciiLetters(std::string_view text, const CodePage::LeadByteTable& lead);

// The extension filter's test: the path's extension matches (TextMatches, as the needle) some
// item of `exts`. Under the options, ASCII letters may fold on both sides, an empty extension
// may pass whatever is ticked, a name matching an included pattern passes whatever is ticked, and
// one matching an excluded pattern never passes.
bool ExtensionPasses(std::string_view path, const TStringList& exts,
                     const CodePage::LeadByteTable& lead, const TSearchOptions& options = {});

// True when a folder's name matches the pattern: `*` any run of characters, `?` one character
// of the code page, every other byte itself (case-sensitive), over the whole name.
bool NameMatches(std::string_view pattern, std::string_view name,
                 const CodePage::LeadByteTable& lead);

// True when the path's last character is a path delimiter of its own (not the second byte of a
// double-byte character).
bool EndsWithDelimiter(std::string_view path, const CodePage::LeadByteTable& lead);

} // namespace MatchRules
