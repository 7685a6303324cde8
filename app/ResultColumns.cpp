/*
 * Adds two columns, the modification time and the folder, to a sorted list view, and keeps their
 * visibility, widths and sort order across runs. The list calls back into this object for cell
 * texts, header menus and header clicks. FExtraSort says who orders the rows: an extra column's
 * number, or -1 while one of the list's own columns does. File times are read from disk only when
 * the time column is shown or sorted by, and the folder texts depend on FSearchedFolder, so both
 * must be in place before a sort uses them.
 */
#include "app/ResultColumns.h"

#include "app/ResultCommands.h"
#include "platform/os/FileReader.h"
#include "platform/os/Files.h"

#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>

#include <cstdlib>
#include <sstream>

namespace {

// Which of the list's columns the user dragged: their indexes, comma-separated.
const char* const DraggedKey = "TForm1::ListView->DraggedColumns";
// Each extra column as "name shown width dragged", comma-separated, in the extra columns' order.
const char* const ExtraColumnsKey = "TForm1::ListView->ExtraColumns";
// The extra column the rows are ordered by and the direction, "name 1" ascending, "name 0" not;
// empty when a column of the list's own orders them.
const char* const ExtraSortKey = "TForm1::ListView->ExtraSort";
// The folder the stored rows were searched in, which their 資料夾 is relative to.
const char* const SearchedFolderKey = "TForm1::ListView->SearchedFolder";

// Indexed by the extra column's number, which follows the order of the AddExtraColumn calls in the
// constructor. The names are stored and read back as blank-separated fields, so they must hold
// neither blanks nor commas, and a renamed column loses its stored state.
const char* const ExtraNames[ExtraResultColumns] = {"Modified", "Folder"};

bool isDelimiter(char c) {
    return Os::PathDelimiters.find(c) != std::string_view::npos;
}

// The locale's short date and time. Some locales' patterns name the day period with "B", which
// Qt does not know and would print as a letter: it becomes the AM/PM text Qt has.
const QString& shortDateTimeFormat() {
    // Built once, at the first use; a later change of the default locale does not alter it.
    static const QString format = [] {
        QString f = QLocale().dateTimeFormat(QLocale::ShortFormat);
        f.replace(QRegularExpression("B+"), "AP");
        return f;
    }();
    return format;
}

QString modifiedText(const TListItem& row) {
    // Zero stands for a time that is not known and shows as an empty cell.
    if (row.ModifiedNs == 0) return {};
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(row.ModifiedNs / 1'000'000);
    return QLocale().toString(time, shortDateTimeFormat());
}

int extraByName(const std::string& name) {
    for (int k = 0; k < ExtraResultColumns; ++k)
        if (name == ExtraNames[k]) return k;
    return -1;
}

} // namespace

AnsiString DraggedColumnsText(const std::vector<int>& columns) {
    AnsiString text;
    for (int c : columns) {
        if (!text.empty()) text += ',';
        text += std::to_string(c);
    }
    return text;
}

// Items that are not plain numbers from 0 to 999 are skipped and the rest kept: "2,x,5" gives 2
// and 5.
std::vector<int> DraggedColumnsFromText(const AnsiString& text) {
    std::vector<int> columns;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == AnsiString::npos) comma = text.size();
        const AnsiString item = text.substr(at, comma - at);
        char* end = nullptr;
        const long value = std::strtol(item.c_str(), &end, 10);
        // The test for an empty item is needed because strtol reads "" as 0 and also stops at the
        // terminator, which would pass for column 0.
        if (!item.empty() && end && *end == '\0' && value >= 0 && value < 1000)
            columns.push_back(static_cast<int>(value));
        at = comma + 1;
    }
    return columns;
}

// For "/a/b/c.txt" searched in "/a/", the folder is "/a/b", the searched folder is trimmed to
// "/a", and the result is "b"; for "/a/c.txt" it is ".". A path outside the searched folder gives
// its full folder. The result is a view into `path` or a constant, so it must not outlive the
// path's text.
std::string_view TResultColumns::RelativeFolder(std::string_view path, std::string_view searched) {
    const size_t slash = path.find_last_of(Os::PathDelimiters);
    if (slash == std::string_view::npos) return {};
    // A file directly below the root keeps the "/" as its folder instead of an empty text.
    const std::string_view folder = path.substr(0, slash == 0 ? 1 : slash);
    // Stops at one character, so that the root folder itself is not trimmed away.
    while (searched.size() > 1 && isDelimiter(searched.back()))
        searched.remove_suffix(1);
    if (searched.empty() || folder.substr(0, searched.size()) != searched) return folder;
    if (folder.size() == searched.size()) return ".";
    if (searched.size() == 1) return folder.substr(1);        // below the root folder
    if (!isDelimiter(folder[searched.size()])) return folder; // "/a/bc" is not below "/a/b"
    return folder.substr(searched.size() + 1);
}

// The callbacks hold `this`, so this object has to exist for as long as the list may call them.
TResultColumns::TResultColumns(TSortedListView& list) : FList(list) {
    // A long path is cut in its middle so that its file name shows; sizes and counts never.
    FList.SetColumnCut(PathColumn, TCellCut::InMiddle);
    FList.SetColumnCut(SizeColumn, TCellCut::Never);
    FList.SetColumnCut(CountColumn, TCellCut::Never);
    FList.AddExtraColumn({QString::fromUtf8("修改日期"), modifiedText});
    FList.AddExtraColumn({QString::fromUtf8("資料夾"), [this](const TListItem& row) {
                              return ToQString(
                                  AnsiString(RelativeFolder(row.Caption, FSearchedFolder)));
                          }});
    // exec returns when the menu closes, and the temporary menu is destroyed after that.
    FList.OnHeaderContextMenu = [this](const QPoint& at) { NewHeaderMenu()->exec(at); };
    FList.OnExtraColumnClick = [this](int extra) { ExtraColumnClick(extra); };
    FList.OnColumnClick = [this](TListColumn& column) { BeforeColumnClick(column); };
}

// The times are read before the columns are fitted, and not at all while their column is hidden,
// because reading them opens each listed file.
void TResultColumns::Filled() {
    if (ExtraShown(ModifiedColumn)) ReadModifiedTimes();
    FList.FitColumns(PathColumn);
}

bool TResultColumns::ExtraShown(TExtraResultColumn column) const {
    return FList.ExtraColumnShown(column);
}

void TResultColumns::ShowExtra(TExtraResultColumn column, bool shown) {
    // Set even when the visibility stays the same: from here on Save stores the extra columns.
    FExtrasChosen = true;
    if (shown == ExtraShown(column)) return;
    FList.ShowExtraColumn(column, shown);
    if (!shown) return;
    if (column == ModifiedColumn) ReadModifiedTimes();
    FList.FitColumns(PathColumn);
}

std::unique_ptr<QMenu> TResultColumns::NewHeaderMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setFont(FList.font());
    for (int k = 0; k < ExtraResultColumns; ++k) {
        const auto column = static_cast<TExtraResultColumn>(k);
        QAction* entry = menu->addAction(FList.ExtraCaption(k),
                                         [this, column](bool on) { ShowExtra(column, on); });
        entry->setCheckable(true);
        // The connection made by addAction is to the triggered signal, which setChecked does not
        // emit, so presetting the check does not call ShowExtra.
        entry->setChecked(ExtraShown(column));
    }
    return menu;
}

// Each file's time, as it is now; a file that can't be opened shows none.
void TResultColumns::ReadModifiedTimes() {
    for (int r = 0; r < FList.Items().Count(); ++r) {
        TListItem& row = FList.Items()[r];
        Os::TFileReader reader;
        row.ModifiedNs = reader.Open(row.Caption) == Os::TFileReader::TOpenResult::Opened
                             ? reader.Identity().ModifiedNs
                             : 0;
    }
    // The rows were changed directly, so the view has to be asked to repaint.
    FList.viewport()->update();
}

// The list's click rule across both kinds of column: a click on the ordering column reverses the
// direction, a click on another keeps it.
void TResultColumns::ExtraColumnClick(int extra) {
    // While the list is not sorted at all, a click starts no sort.
    if (FList.SortType() == TSortType::stNone) return;
    if (extra == FExtraSort) {
        FExtraAscending = !FExtraAscending;
    } else {
        // Coming from one of the list's own columns, its direction is taken over; between two
        // extra columns FExtraAscending already holds it.
        if (FExtraSort < 0) FExtraAscending = FList.Descend(); // Descend true is ascending
        FExtraSort = extra;
    }
    SortByExtra();
}

// Records the state and moves the header's mark but does not reorder the rows. A number outside
// the extra columns counts as none.
void TResultColumns::SetExtraSortState(int extra, bool ascending) {
    FExtraSort = extra >= 0 && extra < ExtraResultColumns ? extra : -1;
    FExtraAscending = ascending;
    if (FExtraSort >= 0) FList.ShowSortMarkAt(FList.ExtraSection(FExtraSort), ascending);
}

void TResultColumns::BeforeColumnClick(TListColumn& column) {
    if (FExtraSort < 0 || FList.SortType() == TSortType::stNone) return;
    // The rows are in an extra column's order: the list's rule must find the direction kept.
    const bool ascending = FExtraAscending;
    FExtraSort = -1;
    // The list reverses its direction when the clicked column is the one it last sorted by, so
    // that case is preset to the opposite. With ascending rows and such a click, false is preset,
    // the list turns it to true, and the order stays ascending.
    FList.PresetDescend(column.Index() == FList.ColumnToSort() ? !ascending : ascending);
}

void TResultColumns::SortByExtra() {
    if (FExtraSort < 0) return;
    const bool ascending = FExtraAscending;
    if (FExtraSort == ModifiedColumn) {
        // A hidden time column may have missing or old times, so they are read now; a shown one
        // has had them read already.
        if (!ExtraShown(ModifiedColumn)) ReadModifiedTimes();
        FList.CustomSort([ascending](const TListItem& a, const TListItem& b, intptr_t) {
            if (a.ModifiedNs == b.ModifiedNs) return 0;
            // With times 5 and 9, ascending gives -1 and descending gives 1. Rows without a time
            // hold 0 and so come first in ascending order.
            return (a.ModifiedNs < b.ModifiedNs) == ascending ? -1 : 1;
        });
    } else {
        // The comparison holds a view of FSearchedFolder, so it is valid only until that string
        // changes.
        const std::string_view searched = FSearchedFolder;
        FList.CustomSort([ascending, searched](const TListItem& a, const TListItem& b, intptr_t) {
            const int c = TSortedListView::CompareFolded(RelativeFolder(a.Caption, searched),
                                                         RelativeFolder(b.Caption, searched));
            return ascending ? c : -c;
        });
    }
    FList.ShowSortMarkAt(FList.ExtraSection(FExtraSort), ascending);
}

// The order matters: the searched folder and the file times are restored before the sort at the
// end, which compares by them.
void TResultColumns::Restore(TIni& ini) {
    const AnsiString stored = ini.Get(DraggedKey, AnsiString());
    // Remembered so that Save can overwrite the old value with an empty one when no dragged column
    // is left.
    FDraggedStored = !stored.empty();
    // The stored indexes may not fit the present list; those beyond its columns are ignored.
    for (int c : DraggedColumnsFromText(stored))
        if (c < FList.Columns().Count()) FList.Columns()[c].SetDragged(true);
    FList.KeepUncut();

    FSearchedFolder = ini.Get(SearchedFolderKey, FSearchedFolder);
    const AnsiString extras = ini.Get(ExtraColumnsKey, AnsiString());
    FExtrasChosen = !extras.empty();
    std::istringstream items(extras);
    std::string item;
    while (std::getline(items, item, ',')) {
        std::istringstream fields(item);
        std::string name;
        int shown = 0, width = DefaultColumnWidth, dragged = 0;
        // An item is used only when all four fields can be read, as in "Modified 1 120 0";
        // otherwise that column keeps its present state.
        if (!(fields >> name >> shown >> width >> dragged)) continue;
        const int k = extraByName(name);
        if (k < 0 || width < 1 || width > 10000) continue;
        FList.SetExtraColumnWidth(k, width);
        FList.SetExtraColumnDragged(k, dragged != 0);
        FList.ShowExtraColumn(k, shown != 0);
    }
    if (ExtraShown(ModifiedColumn)) ReadModifiedTimes();

    const AnsiString sort = ini.Get(ExtraSortKey, AnsiString());
    FExtraSortStored = !sort.empty();
    std::istringstream fields(sort);
    std::string name;
    int ascending = 1;
    // Both the name and the direction must be readable and the name known, or the rows stay as
    // they are.
    if (fields >> name >> ascending && extraByName(name) >= 0) {
        FExtraSort = extraByName(name);
        FExtraAscending = ascending != 0;
        SortByExtra();
    }
}

void TResultColumns::Save(TIni& ini) const {
    std::vector<int> dragged;
    for (int c = 0; c < FList.Columns().Count(); ++c)
        if (FList.Columns()[c].Dragged()) dragged.push_back(c);
    if (!dragged.empty() || FDraggedStored) ini.Put(DraggedKey, DraggedColumnsText(dragged));
    // Until the extra columns have been chosen or were found stored, neither they nor the searched
    // folder are written.
    if (FExtrasChosen) {
        AnsiString extras;
        for (int k = 0; k < ExtraResultColumns; ++k) {
            if (!extras.empty()) extras += ',';
            extras += std::string(ExtraNames[k]) + " " + (FList.ExtraColumnShown(k) ? "1" : "0") +
                      " " + std::to_string(FList.ExtraColumnWidth(k)) + " " +
                      (FList.ExtraColumnDragged(k) ? "1" : "0");
        }
        ini.Put(ExtraColumnsKey, extras);
        ini.Put(SearchedFolderKey, FSearchedFolder);
    }
    // When an order was stored but one of the list's own columns sorts now, an empty text replaces
    // it, which Restore reads as no extra order.
    if (FExtraSort >= 0 || FExtraSortStored)
        ini.Put(ExtraSortKey, FExtraSort < 0 ? AnsiString()
                                             : std::string(ExtraNames[FExtraSort]) + " " +
                                                   (FExtraAscending ? "1" : "0"));
}
