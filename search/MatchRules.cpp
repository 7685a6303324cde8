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

bool IsPathDelimiter(char c) { return Os::PathDelimiters.find(c) != std::string_view::npos; }

AnsiString ExtractFileExt(std::string_view path, const CodePage::LeadByteTable& lead) {
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < path.size(); i += charLength(path, i, lead))
        if (path[i] == '.' || IsPathDelimiter(path[i])) found = i;
    if (found == std::string_view::npos || path[found] != '.') return {};
    return AnsiString(path.substr(found));
}

bool EndsWithDelimiter(std::string_view path, const CodePage::LeadByteTable& lead) {
    if (path.empty() || !IsPathDelimiter(path.back())) return false;
    return CodePage::IsCharStart(path, path.size() - 1, lead);
}

} // namespace MatchRules
