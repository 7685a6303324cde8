#pragma once
// The earlier result sets as the store keeps them (Qt-free): one binary value a set and an index
// of them, newest first, with each value's size, so that the budget is kept without reading the
// sets back.
//
// A set's value: "ZKS1", then int32-length texts and int32 numbers, in this order: text, folder,
// the ticked extensions (count, texts), the search options (the flags as one int32, the excluded
// folders as one text, the encoding, the fallback page), ColumnToSort, Descend, the extra column
// ordering the rows (-1 none) and its direction, the column widths (count, widths), the number of
// rows found, whether the rows are kept, and then (when kept) the rows' Items.Data payload after
// its int32 size, and each row's modification time as two int32 words, low first.

#include "platform/core/ListItemsData.h"
#include "search/SearchOptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TKeptSet {
    AnsiString Text;
    AnsiString Folder;
    std::vector<AnsiString> Ticks;
    TSearchOptions Options;
    int ColumnToSort = 0;
    bool Descend = false;
    int ExtraSort = -1;
    bool ExtraAscending = true;
    std::vector<int> Widths;
    uint32_t RowCount = 0; // the rows the search found, kept or not
    bool RowsKept = true;
    std::vector<TListItemData> Rows; // empty unless RowsKept
};

std::string EncodeKeptSet(const TKeptSet& set);
// EReadError "Stream read error" for a value cut short, EFilerError "Invalid property value" for
// one that is no set.
TKeptSet DecodeKeptSet(std::string_view bytes);

// One entry of the index: the set's serial (its value's ident is KeptSetIdent(serial)), its
// value's size, and whether its rows are kept.
struct TKeptSetEntry {
    uint32_t Serial = 0;
    uint64_t Bytes = 0;
    bool RowsKept = true;
    bool operator==(const TKeptSetEntry&) const = default;
};

AnsiString KeptSetIndexText(const std::vector<TKeptSetEntry>& entries);
// What is no entry is skipped.
std::vector<TKeptSetEntry> KeptSetIndexFromText(const AnsiString& text);

// The limits: sets kept, their values' bytes together, and the rows a set keeps at most.
inline constexpr size_t MostKeptSets = 10;
inline constexpr uint64_t MostKeptBytes = 50ull << 20;
inline constexpr uint32_t MostKeptRows = 100000;

// What to do to keep `entries` (newest first, the new one among them) within the limits, as the
// store's values are written: the entries past the tenth go; then, while the bytes are over, the
// oldest set with rows loses them (its bytes become `bytesWithoutRows`(entry)), or, when none has
// rows, the oldest set goes. Returns the kept entries; `stripped` and `dropped` get the serials.
std::vector<TKeptSetEntry> BudgetKeptSets(std::vector<TKeptSetEntry> entries,
                                          uint64_t bytesWithoutRows,
                                          std::vector<uint32_t>& stripped,
                                          std::vector<uint32_t>& dropped);
