#pragma once
// Helpers for the engine tests: a fresh temporary folder, file makers, and a reference count of
// matching lines that cuts the text into line strings the slow, obvious way.

#include "platform/core/CodePage.h"
#include "search/LineScanner.h"
#include "search/MatchRules.h"
#include "tests/common/CodePageScope.h"
#include "tests/common/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace SearchTest {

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

using ::CodePageScope;

} // namespace SearchTest
