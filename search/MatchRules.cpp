#include "search/MatchRules.h"

#include "platform/os/Files.h"

namespace MatchRules {
namespace {

// The length of the character starting at `i`: 2 for a lead byte with a byte after it.
size_t charLength(std::string_view text, size_t i, const CodePage::LeadByteTable& lead) {
    return (lead[static_cast<unsigned char>(text[i])] && i + 1 < text.size()) ? 2 : 1;
}

} // namespace

bool TextMatches(std::string_view needle, std::string_view haystack,
                 const CodePage::LeadByteTable& lead) {
    if (needle.empty() || needle.size() > haystack.size()) return false;
    const size_t last = haystack.size() - needle.size();
    for (size_t i = 0; i <= last; i += charLength(haystack, i, lead))
        if (haystack.compare(i, needle.size(), needle) == 0) return true;
    return false;
}

bool IsPathDelimiter(char c) {
    return Os::PathDelimiters.find(c) != std::string_view::npos;
}

// Scans back from the end; a dot or delimiter byte found there counts when it begins a character.
// A byte that is no lead byte ends a character, so characters start right after the nearest such
// byte before `i`, and from there the lead-valued bytes pair up.
AnsiString ExtractFileExt(std::string_view path, const CodePage::LeadByteTable& lead) {
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] != '.' && !IsPathDelimiter(path[i])) continue;
        size_t j = i;
        while (j > 0 && lead[static_cast<unsigned char>(path[j - 1])])
            --j;
        if ((i - j) % 2 != 0) continue; // the second byte of a double-byte character
        return path[i] == '.' ? AnsiString(path.substr(i)) : AnsiString();
    }
    return {};
}

bool EndsWithDelimiter(std::string_view path, const CodePage::LeadByteTable& lead) {
    if (path.empty() || !IsPathDelimiter(path.back())) return false;
    return CodePage::IsCharStart(path, path.size() - 1, lead);
}

} // namespace MatchRules
