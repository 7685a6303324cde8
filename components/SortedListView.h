#pragma once
// A report-style list view whose header click orders the rows by the clicked column.
//
// Descend true is the ascending direction (A before B, shorter before longer); false descending.
// A click on the ordering column reverses the direction; a click on another column keeps it.
// Columns with a non-zero Tag are numeric: ordered by byte length first, then as text.
//
// A column given a sort key (SetSortKey) is ordered by the number its texts stand for, a text that
// stands for none before every one that does; equal numbers, and texts that stand for none, by
// the rule above. The keys are the owner's: not stored, kept when the record replaces the columns.
//
// A column index that names no column counts as a text column, and a row without the sub-item
// the ordering column needs is ordered as if that text were empty.
//
// The header marks the ordering column and its direction after each sort of rows or header click;
// rows replaced or added since (a fill) clear the mark, as they are in no column's order.

#include "platform/gui/ListView.h"

#include <cstdint>
#include <map>
#include <optional>

class TSortedListView : public TListView {
public:
    explicit TSortedListView(TComponent* owner, QWidget* parent = nullptr);
    ~TSortedListView() override;

    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    // TListView's table, then ColumnToSort (default 0) and Descend (default true).
    static const TClassInfo& StaticClassInfo();

    int ColumnToSort() const { return FColumnToSort; }
    bool Descend() const { return FDescend; }
    // Both store the value and then sort, even when the value is unchanged.
    void SetColumnToSort(int value);
    void SetDescend(bool value);
    // Sets Descend without sorting, for a click that is to find it so (the rows are in another
    // order than the list's columns give).
    void PresetDescend(bool value) { FDescend = value; }
    // Sets ColumnToSort without sorting, for rows that are in its order already (a kept set).
    void PresetColumnToSort(int value) { FColumnToSort = value; }
    // Marks `section` of the header as the ordering one, ascending or not (an order the owner
    // made); the next sort by a column marks that column again.
    void ShowSortMarkAt(int section, bool ascending);

    // The text a row is ordered by: its caption for column 0, else sub-item ColumnToSort - 1.
    std::string_view GetValue(const TListItem& row) const;
    // The comparison handed to the custom sort; `context` is not read.
    int CompareItems(const TListItem& row1, const TListItem& row2, intptr_t context) const;
    // Byte-wise comparison folding only a-z to A-Z; a prefix comes first.
    static int CompareFolded(std::string_view a, std::string_view b);

    // The number a cell's text stands for, or none.
    using TSortKey = std::function<std::optional<uint64_t>(std::string_view text)>;
    // Orders column `column` by `key` from the next sort on; an empty key removes it.
    void SetSortKey(int column, TSortKey key);

    void ColClick(TListColumn& column) override;

    // Whether the header marks a column, which one, and whether ascending (Descend true).
    bool SortMarkShown() const;
    int SortMarkColumn() const;
    bool SortMarkAscending() const;

private:
    void SortItems();
    bool NumericColumn() const;
    const TSortKey* SortKey() const;
    void ShowSortMark(bool shown);

    int FColumnToSort = 0;
    bool FDescend = false;
    std::map<int, TSortKey> FSortKeys;
};
