#include "search/MatchRules.h"

#include "platform/os/Files.h"

#include <algorithm>

namespace MatchRules {

bool TextMatches(std::string_view needle, std::string_view haystack,
                 const CodePage::LeadByteTable& lead) {
    if (needle.empty() || needle.size() > haystack.size()) return false;
    const size_t last = haystack.size() - needle.size();
    for (size_t i = 0; i <= last; i = CodePage::NextChar(haystack, i, lead))
        if (haystack.compare(i, needle.size(), needle) == 0) return true;
    return false;
}

bool IsPathDelimiter(char c) {
    return Os::PathDelimiters.find(c) != std::string_view::npos;
}

// Scans back from the end; a dot or delimiter byte found there counts when it begins a character.
AnsiString ExtractFileExt(std::string_view path, const CodePage::LeadByteTable& lead) {
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] != '.' && !IsPathDelimiter(path[i])) continue;
        // The second byte of a double-byte character is no dot or delimiter.
        if (!CodePage::IsCharStart(path, i, lead)) continue;
        return path[i] == '.' ? AnsiString(path.substr(i)) : AnsiString();
    }
    return {};
}

bool ExtensionPasses(std::string_view path, const TStringList& exts,
                     const CodePage::LeadByteTable& lead) {
    const AnsiString ext = ExtractFileExt(path, lead);
    return std::any_of(exts.begin(), exts.end(),
                       [&](const AnsiString& item) { return TextMatches(ext, item, lead); });
}

bool EndsWithDelimiter(std::string_view path, const CodePage::LeadByteTable& lead) {
    if (path.empty() || !IsPathDelimiter(path.back())) return false;
    return CodePage::IsCharStart(path, path.size() - 1, lead);
}

} // namespace MatchRules
