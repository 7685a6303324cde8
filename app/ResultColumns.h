#pragma once
// The result list's columns beyond what its state record holds:
// - how each column's cells are cut (only the path in its middle; sizes and counts never), the fit
//   after every fill (a column the user never dragged fits its content, the path column takes
//   what the others leave), and which columns the user dragged;
// - two more columns, hidden until the header's menu shows them: 修改日期 (the file's
//   modification time, in the locale's short date and time, ordered by time) and 資料夾 (the
//   folder, relative to the searched one). A click on their header orders the rows by the list's
//   click rule; the list's record keeps its four columns and its last order by one of them.
// All of it lives under idents of its own, so that the list's record keeps its bytes: the dragged
// columns, the extra columns (shown, width, dragged), the order by an extra column and the folder
// the rows were searched in. The modification times are not stored: they are read again from the
// files when the rows come (a fill, the start) while 修改日期 shows, or when it is shown.

#include "components/Ini.h"
#include "components/SortedListView.h"

#include <memory>
#include <string_view>

class QMenu;

// The extra columns, by their index among the list's extra columns.
enum TExtraResultColumn { ModifiedColumn, FolderColumn, ExtraResultColumns };

class TResultColumns {
public:
    // Sets the cut of each of `list`'s four columns and adds the extra ones, hidden.
    explicit TResultColumns(TSortedListView& list);

    // A search of `folder` is about to fill the list: its rows' 資料夾 is relative to it.
    void SetSearchedFolder(const AnsiString& folder) { FSearchedFolder = folder; }
    const AnsiString& SearchedFolder() const { return FSearchedFolder; }

    // After each fill: the modification times (while 修改日期 shows), then fits every column the
    // user never dragged, and widens the dragged sizes and counts that their new texts would cut.
    void Filled();

    // After the list's record was read: which columns were dragged, the extra columns and their
    // order; the sizes and counts the restored rows would cut are widened.
    void Restore(TIni& ini);
    // Writes what Restore reads, each only once the user changed it from how a first start has it
    // (or the store holds it already).
    void Save(TIni& ini) const;

    // Shows or hides an extra column (what the header's menu does).
    void ShowExtra(TExtraResultColumn column, bool shown);
    bool ExtraShown(TExtraResultColumn column) const;
    // The header's menu: an entry per extra column, ticked while it shows.
    std::unique_ptr<QMenu> NewHeaderMenu();
    // A click on an extra column's header: orders the rows by it, by the list's click rule.
    void ExtraColumnClick(int extra);
    // The extra column the rows are ordered by, or -1; and whether ascending.
    int ExtraSortColumn() const { return FExtraSort; }
    // Sets it without sorting, for rows that are in its order already (a kept set); -1 for none.
    void SetExtraSortState(int extra, bool ascending);
    bool ExtraSortAscending() const { return FExtraAscending; }

    // The 資料夾 text of `path`: its folder, relative to `searched` ("." for the searched folder
    // itself); the whole folder when it lies elsewhere.
    static std::string_view RelativeFolder(std::string_view path, std::string_view searched);

private:
    void ReadModifiedTimes();
    void SortByExtra();
    void BeforeColumnClick(TListColumn& column);

    TSortedListView& FList;
    AnsiString FSearchedFolder;
    bool FDraggedStored = false; // the store held the dragged columns when the state was read
    bool FExtrasChosen = false;  // the extra columns were stored, or the user showed or hid one
    bool FExtraSortStored = false;
    int FExtraSort = -1;
    bool FExtraAscending = true;
};

// The dragged columns' indexes as stored ("0,3"), and back; what is no index is skipped.
AnsiString DraggedColumnsText(const std::vector<int>& columns);
std::vector<int> DraggedColumnsFromText(const AnsiString& text);
