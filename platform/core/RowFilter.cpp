#include "platform/core/RowFilter.h"

#include "platform/core/Bytes.h"

#include <algorithm>
#include <cstring>

namespace {

unsigned char folded(char c) {
    return static_cast<unsigned char>(Bytes::FoldAscii(c));
}

} // namespace

TFoldedNeedle::TFoldedNeedle(std::string_view text) {
    FFolded.reserve(text.size());
    for (char c : text)
        FFolded.push_back(static_cast<char>(folded(c)));
    const size_t m = FFolded.size();
    const auto most = static_cast<unsigned char>(std::min<size_t>(m, 255));
    FSkip.fill(most);
    for (size_t i = 0; i + 1 < m; ++i)
        FSkip[static_cast<unsigned char>(FFolded[i])] =
            static_cast<unsigned char>(std::min<size_t>(m - 1 - i, 255));
}

bool TFoldedNeedle::Within(const TFoldedNeedle& wider) const {
    return wider.FFolded.find(FFolded) != std::string::npos;
}

bool TFoldedNeedle::FoundIn(std::string_view haystack) const {
    const size_t m = FFolded.size();
    if (m == 0) return true;
    const size_t n = haystack.size();
    if (m > n) return false;
    const char* h = haystack.data();
    if (m == 1) {
        // One byte: a letter is either of its two cases.
        const unsigned char c = static_cast<unsigned char>(FFolded[0]);
        if (std::memchr(h, c, n)) return true;
        return c >= 'A' && c <= 'Z' && std::memchr(h, c + 0x20, n);
    }
    const char* needle = FFolded.data();
    const unsigned char last = static_cast<unsigned char>(needle[m - 1]);
    size_t at = 0;
    while (at + m <= n) {
        const unsigned char end = folded(h[at + m - 1]);
        if (end == last) {
            size_t k = 0;
            while (k + 1 < m && folded(h[at + k]) == static_cast<unsigned char>(needle[k]))
                ++k;
            if (k + 1 == m) return true;
        }
        at += FSkip[end];
    }
    return false;
}

std::vector<int> RowsHolding(const std::vector<TListItemData>& rows, const TFoldedNeedle& needle,
                             const std::vector<int>* within) {
    std::vector<int> found;
    if (within) {
        found.reserve(within->size());
        for (int r : *within)
            if (needle.FoundIn(rows[static_cast<size_t>(r)].Caption)) found.push_back(r);
        return found;
    }
    for (size_t r = 0; r < rows.size(); ++r)
        if (needle.FoundIn(rows[r].Caption)) found.push_back(static_cast<int>(r));
    return found;
}
