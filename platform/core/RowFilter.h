#pragma once
// The list's filter over its rows: which rows' captions hold a text, ASCII letters folded (a-z as
// A-Z, every other byte as it is, so a double-byte character's bytes match only themselves).

#include "platform/core/ListItemsData.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// A text to look for, folded once; FoundIn is a Horspool search over folded bytes.
class TFoldedNeedle {
public:
    explicit TFoldedNeedle(std::string_view text);

    // Whether `haystack` holds the text; the empty text is in every haystack.
    bool FoundIn(std::string_view haystack) const;
    // Whether every haystack that holds `wider` also holds this text (this text lies in it).
    bool Within(const TFoldedNeedle& wider) const;
    const std::string& Folded() const { return FFolded; }
    bool Empty() const { return FFolded.empty(); }

private:
    std::string FFolded;
    std::array<unsigned char, 256> FSkip{}; // Horspool's shift for each folded byte (capped 255)
};

// The indexes, ascending, of the rows whose caption holds `needle`; with `within`, of those
// rows only (ascending indexes of `rows`).
std::vector<int> RowsHolding(const std::vector<TListItemData>& rows, const TFoldedNeedle& needle,
                             const std::vector<int>* within = nullptr);
