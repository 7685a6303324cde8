/*
 * Turns the rows of a result list into actions on their files, and sums the list up in one line of
 * text. Keys and context menus first resolve to a row index and from there to the row's caption, a
 * path, which the viewers, the shell and the clipboard then work on. The summary line is rebuilt
 * whole by UpdateSummary from the list's rows, the skipped items and the stored search time and
 * index part, so the methods that change a stored part call it afterwards. The window, list,
 * viewers and skipped items are held by reference and have to outlive this object.
 */
#include "app/ResultCommands.h"

#include "app/SkippedItems.h"
#include "app/Viewers.h"
#include "platform/core/CodePage.h"
#include "platform/gui/ShellApi.h"
#include "platform/os/FileReader.h"
#include "platform/os/Files.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace {

// The summary line's height: a line of the window's font and a margin.
constexpr int SummaryHeight = 20;

void copyText(const AnsiString& text) {
    QGuiApplication::clipboard()->setText(ToQString(text));
}

} // namespace

// The root is a case of its own: for "/b.txt" the delimiter is at 0, and cutting there would give
// an empty text, which NewRowMenu takes as having no folder. "/a/b.txt" is cut at 2 and gives
// "/a".
AnsiString ContainingFolder(const AnsiString& path) {
    size_t slash = path.find_last_of(Os::PathDelimiters);
    if (slash == AnsiString::npos) return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

AnsiString FileNameOf(const AnsiString& path) {
    size_t slash = path.find_last_of(Os::PathDelimiters);
    return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

TResultCommands::TResultCommands(TForm& window, TSortedListView& list, TViewers& viewers,
                                 TSkippedItems& skipped)
    : FWindow(window), FList(list), FViewers(viewers), FSkipped(skipped) {
    lSummary = new TLabel(&window, &window);
    lSummary->SetName("lSummary");
    lSummary->SetBounds(0, 0, 0, SummaryHeight);
    lSummary->setContentsMargins(4, 0, 4, 0);
    lSummary->hide();
    // The label is the connection's context, so the connection ends with it. The handler uses this
    // object, which must exist as long as the link can be clicked.
    QObject::connect(lSummary, &QLabel::linkActivated, lSummary,
                     [this](const QString&) { FSkipped.Show(); });
}

void TResultCommands::SetIndexPart(const QString& text) {
    FIndexPart = text;
    UpdateSummary();
}

void TResultCommands::AddListEntries(std::function<void(QMenu& menu)> entries) {
    FListEntries.push_back(std::move(entries));
}

void TResultCommands::ShowSummary(bool shown) {
    // Tested before setVisible changes the state: hiding a line that is already hidden is no
    // choice and leaves the flag alone. isHidden tells what was asked of the label itself, so it
    // doesn't depend on the window being on screen.
    if (shown || !lSummary->isHidden()) FSummaryChosen = true;
    lSummary->setVisible(shown);
    lSummary->SetAlign(shown ? TAlign::alBottom : TAlign::alNone);
    // Has to follow setVisible, since UpdateSummary does nothing while the line is hidden and its
    // text may be out of date by now.
    UpdateSummary();
}

void TResultCommands::SearchEnded(double seconds, bool nothingTicked) {
    // Kept even while the line is hidden, so that showing it later still gives the time.
    FSearchSeconds = seconds;
    UpdateSummary();
    if (FList.Items().Count() > 0) return;
    FList.SetEmptyNotice(nothingTicked ? QString::fromUtf8("未勾選任何副檔名，沒有檔案可以搜尋")
                                       : QString::fromUtf8("找不到含有這個字串的檔案"));
}

void TResultCommands::EarlierSetShown() {
    FSearchSeconds.reset();
    FIndexPart.clear(); // of the last search, as its time
    UpdateSummary();
}

void TResultCommands::UpdateSummary() {
    if (lSummary->isHidden()) return;
    uint64_t lines = 0;
    // Sub-items start after the path column, so column N is found at N - 1: CountColumn is 3, its
    // text is at index 2, and a row needs at least three sub-items to be counted. A text that
    // starts with no number adds 0. Rows hidden by the filter are counted too.
    for (const TListItem& row : FList.Items().Rows())
        if (row.SubItems.size() > CountColumn - 1)
            lines += std::strtoull(row.SubItems[CountColumn - 1].c_str(), nullptr, 10);
    QString text =
        QString::fromUtf8("%1 個檔案，符合的行共 %2 行").arg(FList.Items().Count()).arg(lines);
    if (FSearchSeconds)
        text += QString::fromUtf8("，搜尋費時 %1 秒").arg(*FSearchSeconds, 0, 'f', 2);
    if (FList.Filtered())
        text +=
            QString::fromUtf8("，顯示 %1／%2").arg(FList.ShownCount()).arg(FList.Items().Count());
    const size_t skipped = FSkipped.Items().size();
    if (skipped > 0) {
        // A link that opens the list of what was skipped; the rest stays plain text.
        text = text.toHtmlEscaped() +
               QString::fromUtf8("<a href=\"skipped\">，略過 %1 個項目</a>").arg(skipped);
    }
    // Escaped only when the label will read the text as HTML; as plain text the entities
    // themselves would show.
    if (!FIndexPart.isEmpty())
        text += QString::fromUtf8("，") + (skipped > 0 ? FIndexPart.toHtmlEscaped() : FIndexPart);
    // The format is set each time rather than left to Qt's detection, so a line without a link is
    // never taken for markup.
    lSummary->setTextFormat(skipped > 0 ? Qt::RichText : Qt::PlainText);
    lSummary->setText(text);
}

void TResultCommands::ListViewKeyDown(int& Key, TShiftState Shift) {
    const int focused = FList.CurrentRow();
    if (focused < 0 || focused >= FList.Items().Count()) return;
    const AnsiString& path = FList.Items()[focused].Caption;
    // Only Ctrl and Alt are ruled out, so Shift+Enter opens the file as well. The next branch
    // wants exactly Ctrl: Ctrl+Shift+Enter matches neither and Key keeps its value.
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && !(Shift & (ssCtrl | ssAlt))) {
        Key = 0;
        ShellOpenInEditor(path);
    } else if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && Shift == ssCtrl) {
        Key = 0;
        FViewers.OpenAtFirstMatch(path);
    } else if (Key == Qt::Key_C && Shift == ssCtrl) {
        Key = 0;
        std::vector<int> selected = FList.SelectedRows();
        copyText(selected.empty() ? path : RowPaths(selected));
    } else if (Key == Qt::Key_F3 && Shift == 0) {
        Key = 0;
        FViewers.ViewMatchingLines(path);
    }
}

void TResultCommands::ListViewContextPopup(int X, int Y) {
    bool keyboard = X < 0 && Y < 0;
    QModelIndex row = keyboard ? FList.currentIndex() : FList.indexAt(QPoint(X, Y));
    // Items() is indexed by the list's own row, not the view's, so the row under the pointer goes
    // through ListRow first.
    const int listRow = row.isValid() ? FList.ListRow(row.row()) : -1;
    if (listRow < 0 || listRow >= FList.Items().Count()) {
        // The empty area (or no focused row): the list's own entries.
        QPoint at = keyboard ? QPoint(0, 0) : QPoint(X, Y);
        // exec returns only once the menu has closed, and the temporary that owns the menu lives
        // until the end of this statement.
        NewListMenu()->exec(FList.viewport()->mapToGlobal(at));
        return;
    }
    QPoint at = keyboard ? FList.visualRect(row).bottomLeft() : QPoint(X, Y);
    // The menu keeps the path, not the row: a search running beneath it may refill the list.
    std::unique_ptr<QMenu> menu = NewRowMenu(FList.Items()[listRow].Caption);
    menu->exec(FList.viewport()->mapToGlobal(at));
}

std::unique_ptr<QMenu> TResultCommands::NewMenu() const {
    auto menu = std::make_unique<QMenu>();
    menu->setFont(FWindow.font());
    return menu;
}

std::unique_ptr<QMenu> TResultCommands::NewRowMenu(const AnsiString& path) {
    std::unique_ptr<QMenu> menu = NewMenu();
    // The keys after the tab are what the list answers to; shown only, so that Enter in the menu
    // still takes the highlighted item.
    menu->addAction(QString::fromUtf8("開啟\tEnter"), [path] { ShellOpenInEditor(path); });
    QAction* folder = menu->addAction(QString::fromUtf8("開啟所在資料夾"),
                                      [path] { ShellOpenFolder(ContainingFolder(path)); });
    folder->setEnabled(!ContainingFolder(path).empty());
    menu->addAction(QString::fromUtf8("檢視符合的行\tF3"),
                    [this, path] { FViewers.ViewMatchingLines(path); });
    menu->addAction(QString::fromUtf8("在第一個符合的行開啟\tCtrl+Enter"),
                    [this, path] { FViewers.OpenAtFirstMatch(path); });
    menu->addSeparator();
    // The selected rows as they are when the menu opens: the row's path alone unless it is one.
    AnsiString paths = path;
    // Only the path is known here, so the row is looked for among the selected ones by caption,
    // not by index. The joined text is made now and copied into the action, which later changes to
    // the selection don't reach.
    const std::vector<int> selected = FList.SelectedRows();
    if (std::any_of(selected.begin(), selected.end(),
                    [&](int r) { return FList.Items()[r].Caption == path; }))
        paths = RowPaths(selected);
    menu->addAction(QString::fromUtf8("複製路徑\t") + QKeySequence(QKeySequence::Copy).toString(),
                    [paths] { copyText(paths); });
    menu->addAction(QString::fromUtf8("複製檔名"), [path] { copyText(FileNameOf(path)); });
    AddListEntries(*menu);
    FSkipped.AddEntry(*menu);
    return menu;
}

std::unique_ptr<QMenu> TResultCommands::NewListMenu() {
    std::unique_ptr<QMenu> menu = NewMenu();
    AddListEntries(*menu);
    FSkipped.AddEntry(*menu);
    return menu;
}

void TResultCommands::AddListEntries(QMenu& menu) {
    menu.addSeparator();
    // Copy all and the export take the rows shown: every row unless the filter hides some.
    QAction* all = menu.addAction(QString::fromUtf8("複製所有路徑"),
                                  [this] { copyText(RowPaths(FList.ShownRows())); });
    // The entries are enabled by the count at the time the menu is built, while their actions ask
    // for the shown rows when chosen.
    all->setEnabled(FList.ShownCount() > 0);
    QAction* exported = menu.addAction(QString::fromUtf8("匯出清單…"), [this] { ExportListAs(); });
    exported->setEnabled(FList.ShownCount() > 0);
    menu.addSeparator();
    // The action passes its new tick as the argument, so it is the state the user wants. The
    // setChecked call below doesn't trigger the action, so building the menu never shows or hides
    // the line.
    QAction* summary =
        menu.addAction(QString::fromUtf8("顯示摘要"), [this](bool on) { ShowSummary(on); });
    summary->setCheckable(true);
    summary->setChecked(!lSummary->isHidden());
    for (const auto& entries : FListEntries)
        entries(menu);
}

// The separator goes before each path once there is some text: rows "/a" and "/b" give "/a", a
// line feed, "/b". The indexes must be valid ones in Items().
AnsiString TResultCommands::RowPaths(const std::vector<int>& rows) const {
    AnsiString out;
    for (int r : rows) {
        if (!out.empty()) out += '\n';
        out += FList.Items()[r].Caption;
    }
    return out;
}

void TResultCommands::ExportListAs() {
    const QString csv = QString::fromUtf8("逗號分隔值 (*.csv)");
    const QString tsv = QString::fromUtf8("Tab 分隔值 (*.tsv *.txt)");
    // Both input and output: it preselects CSV and holds the user's choice when the dialog
    // returns.
    QString filter = csv;
    QString file = QFileDialog::getSaveFileName(&FWindow, QString::fromUtf8("匯出清單"), {},
                                                csv + ";;" + tsv, &filter);
    if (file.isEmpty()) return;
    const bool tabs = filter == tsv;
    // Only a name without a suffix gets one: "list" becomes "list.csv" or "list.tsv". The format
    // follows the chosen filter, so "list.txt" saved under the CSV filter holds CSV.
    if (QFileInfo(file).suffix().isEmpty()) file += tabs ? ".tsv" : ".csv";
    ExportList(PathFromQString(file), tabs ? TExportFormat::Tsv : TExportFormat::Csv);
}

void TResultCommands::ExportList(const AnsiString& file, TExportFormat format) {
    // A reference, not a copy: the cells below point into these rows, which must stay unchanged
    // until the file is written.
    const std::vector<TListItem>& rows = FList.Items().Rows();
    const std::vector<int> shown = FList.ShownRows();
    std::vector<TExportRow> cells;
    cells.reserve(shown.size());
    for (int r : shown) {
        const TListItem& row = rows[static_cast<size_t>(r)];
        Os::TFileReader reader;
        std::optional<uint64_t> bytes;
        // A file that can't be opened keeps its row in the export, with no size.
        if (reader.Open(row.Caption) == Os::TFileReader::TOpenResult::Opened)
            bytes = reader.Identity().Size;
        cells.push_back({&row, bytes});
    }
    // The leading colons pick the free function that formats the cells; the plain name would find
    // this method.
    if (!Os::ReplaceFile(file, ::ExportList(cells, format, CodePage::GetACP())))
        throw EFCreateError(FormatMessage(Messages::FCreateError, {file}));
}

// The caller takes ownership of the returned object. Rows left out of the URI list are still in
// the plain text, which RowPaths makes from all the given rows.
QMimeData* TResultCommands::NewPathsMimeData(const std::vector<int>& rows) const {
    auto* data = new QMimeData;
    QByteArray uris;
    for (int r : rows) {
        // The path's own bytes, percent-encoded: a name that is not UTF-8 still names its file.
        const AnsiString& path = FList.Items()[r].Caption;
        if (path.empty() || path[0] != Os::PathDelim) continue; // a caption edited to no path
        uris += "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n";
    }
    data->setData("text/uri-list", uris);
    data->setText(ToQString(RowPaths(rows)));
    return data;
}
