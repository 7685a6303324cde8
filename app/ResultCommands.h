#pragma once
// The result list's commands beside the window's own handlers: its keys and context menus, the
// selected rows' copy, the copy of every path, the export, the drag, the summary line under the
// list and the notice the empty list shows after a search.

#include "app/ListExport.h"
#include "components/SortedListView.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QMimeData;
class TSkippedItems;
class TViewers;

// The result list's columns, by index.
enum TResultColumn { PathColumn, SizeColumn, TypeColumn, CountColumn, ResultColumns };

class TResultCommands {
public:
    // Acts on `list`, whose rows' captions are paths; F3 and the row menu view a file through
    // `viewers`, both menus end with `skipped`'s entry. The summary line is a child of `window`,
    // and the menus and dialogs take its font.
    TResultCommands(TForm& window, TSortedListView& list, TViewers& viewers,
                    TSkippedItems& skipped);

    // Enter opens the focused row as a double click opens a row, Ctrl+C copies its path (the
    // selected rows' paths when there are any), F3 views its matching lines.
    void ListViewKeyDown(int& Key, TShiftState Shift);
    // The menu at (X, Y), or, from the keyboard (both negative), at the focused row: the row's
    // menu on a row, the list's on the empty area.
    void ListViewContextPopup(int X, int Y);
    // The context menu for a row showing `path`: open, open the containing folder, view the
    // matching lines, copy the path (the selected rows' paths when the row is among them), copy
    // the file name; then the list's entries (NewListMenu).
    std::unique_ptr<QMenu> NewRowMenu(const AnsiString& path);
    // The list's entries, alone on the empty area: copy all paths, export the list, show the
    // summary line, the entries other units add (AddListEntries); then what the search skipped.
    std::unique_ptr<QMenu> NewListMenu();
    // Adds entries to the list's menu, after the summary line's, each time it opens.
    void AddListEntries(std::function<void(QMenu& menu)> entries);

    // What rows dragged out of the list carry: their files (text/uri-list) and their paths as
    // text, one a line.
    QMimeData* NewPathsMimeData(const std::vector<int>& rows) const;
    // The paths of the given rows, one a line (no line end after the last).
    AnsiString RowPaths(const std::vector<int>& rows) const;
    // Writes the shown rows (every row unless filtered) to `file` in `format` (see
    // ListExport.h), each row's size in bytes read from its file now; EFCreateError "Cannot
    // create file %s" when it can't be written.
    void ExportList(const AnsiString& file, TExportFormat format);

    // Shows or hides the summary line under the list: files, matching lines, the search's time,
    // then, each only when it applies, the rows the filter shows ("，顯示 M／N"), what the search
    // skipped ("，略過 N 個項目", a link that opens the list of it) and the index's part.
    void ShowSummary(bool shown);
    // Makes the summary line say again what it says (after the rows or the filter changed).
    void UpdateSummary();
    // The index's part of the summary line, last; empty for none.
    void SetIndexPart(const QString& text);
    bool SummaryShown() const { return !lSummary->isHidden(); }
    // Whether the summary line was ever shown, by the user or the stored state: only then is its
    // state stored.
    bool SummaryChosen() const { return FSummaryChosen; }
    // A search filled the list in `seconds` from the click: the summary line gives its time, and
    // an empty list says why it is empty (`nothingTicked`: no extension was ticked to search).
    void SearchEnded(double seconds, bool nothingTicked);
    // An earlier search's rows are shown: the summary line gives no search time, nor the index's
    // part.
    void EarlierSetShown();

    // The summary line; hidden and unaligned unless the user asked for it, so the window's
    // layout is its description's.
    TLabel* lSummary;

private:
    void AddListEntries(QMenu& menu);
    void ExportListAs();
    std::unique_ptr<QMenu> NewMenu() const;

    TForm& FWindow;
    TSortedListView& FList;
    TViewers& FViewers;
    TSkippedItems& FSkipped;
    bool FSummaryChosen = false;
    std::optional<double> FSearchSeconds; // the last search's, from the click to the filled list
    QString FIndexPart;
    std::vector<std::function<void(QMenu& menu)>> FListEntries;
};

// The folder part of a path ("/" for a file at the root, empty without a delimiter) and the
// name after the last delimiter.
AnsiString ContainingFolder(const AnsiString& path);
AnsiString FileNameOf(const AnsiString& path);
