#include "platform/core/RowFilter.h"

#include "platform/core/Bytes.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

// Bytes::FoldAscii as a table: the search folds every byte it looks at.
const std::array<unsigned char, 256> FoldTable = [] {
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[static_cast<size_t>(b)] =
            static_cast<unsigned char>(Bytes::FoldAscii(static_cast<char>(b)));
    return table;
}();

unsigned char folded(char c) {
    return FoldTable[static_cast<unsigned char>(c)];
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

namespace {

// Below this many rows one thread is quicker than starting others.
constexpr size_t RowsPerThread = 50000;
constexpr unsigned MostThreads = 8;

// The rows among `candidates[from, to)` (or the indexes from..to when none) that hold `needle`.
void holding(const std::vector<TListItemData>& rows, const TFoldedNeedle& needle,
             const std::vector<int>* candidates, size_t from, size_t to, std::vector<int>& found) {
    // A caption's bytes lie wherever its row was made: they are fetched some rows ahead.
    constexpr size_t Ahead = 16;
    auto row = [&](size_t i) { return candidates ? (*candidates)[i] : static_cast<int>(i); };
    for (size_t i = from; i < to; ++i) {
        if (i + Ahead < to)
            __builtin_prefetch(rows[static_cast<size_t>(row(i + Ahead))].Caption.data());
        const int r = row(i);
        if (needle.FoundIn(rows[static_cast<size_t>(r)].Caption)) found.push_back(r);
    }
}

} // namespace

// A sorted list reaches its captions' bytes in no order the cache can follow, so a long list is
// searched in slices on several threads, which only read; the slices' rows are joined in order.
std::vector<int> RowsHolding(const std::vector<TListItemData>& rows, const TFoldedNeedle& needle,
                             const std::vector<int>* within) {
    const size_t n = within ? within->size() : rows.size();
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const auto threads =
        static_cast<unsigned>(std::min<size_t>({n / RowsPerThread + 1, hardware, MostThreads}));
    std::vector<std::vector<int>> slices(threads);
    auto slice = [&](unsigned k) {
        holding(rows, needle, within, n * k / threads, n * (k + 1) / threads, slices[k]);
    };
    {
        std::vector<std::jthread> workers;
        for (unsigned k = 1; k < threads; ++k)
            workers.emplace_back(slice, k);
        slice(0);
    }
    if (threads == 1) return std::move(slices[0]);
    size_t total = 0;
    for (const auto& s : slices)
        total += s.size();
    std::vector<int> found;
    found.reserve(total);
    for (const auto& s : slices)
        found.insert(found.end(), s.begin(), s.end());
    return found;
}
