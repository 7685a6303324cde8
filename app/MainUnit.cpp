#include "app/MainUnit.h"

#include "app/ExtensionItems.h"
#include "app/SearchOptionsUnit.h"
#include "app/ViewerUnit.h"
#include "platform/core/CodePage.h"
#include "platform/gui/ShellApi.h"
#include "platform/os/FileReader.h"
#include "platform/os/Files.h"
#include "search/FileSearch.h"
#include "search/TextMatcher.h"
#include "status/Status.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <numeric>

TForm1* Form1 = nullptr;

namespace {

// Ends a list update however the fill ends, so the list always redraws.
class TUpdateGuard {
public:
    explicit TUpdateGuard(TListView* list) : FList(list) { FList->BeginUpdate(); }
    ~TUpdateGuard() { FList->EndUpdate(); }

private:
    TListView* FList;
};

// The result list's columns, by index.
enum TResultColumn { PathColumn, SizeColumn, TypeColumn, CountColumn, ResultColumns };

// The settings keys of the saved window state; an extension's tick is ReadKeyPrefix + its text.
const char* const ListViewKey = "TForm1::ListView";
const char* const FolderKey = "TForm1::ShellTreeView1->Path";
const char* const SearchTextKey = "TForm1::eText";
const char* const HeightKey = "TForm1::Height";
const char* const WidthKey = "TForm1::Width";
const char* const ReadKeyPrefix = "Read ";
// Whether the summary line shows; not one of the window description's values, so its own ident.
const char* const SummaryKey = "TForm1::lSummary->Visible";

// The summary line's height: a line of the window's font and a margin.
constexpr int SummaryHeight = 20;

// The smallest outer size a stored height or width restores: a window that can still be grabbed.
constexpr int MinRestoredSize = 100;

// A stored outer size, limited to what the desktop's available area can show, so that the whole
// window, frame and title bar included, opens on screen; a huge stored size would otherwise ask
// for a window the screen can't hold (and memory for all of it).
int restorableSize(int stored, int available) {
    return qBound(MinRestoredSize, stored, qMax(available, MinRestoredSize));
}

QSize availableDesktop(QSize fallback) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : fallback;
}

} // namespace

AnsiString SizeText(uint64_t n) {
    if (n < 1024) return std::to_string(n) + CodePage::Text("位元組");
    n /= 1024;
    if (n < 1024) return std::to_string(n) + "KB";
    n /= 1024;
    if (n < 1024) return std::to_string(n) + "MB";
    n /= 1024;
    return std::to_string(n) + "GB";
}

namespace {

// "位元組" in the current code page, converted once per page: the sort asks for every row.
const AnsiString& bytesUnit() {
    static thread_local int page = 0;
    static thread_local AnsiString unit;
    if (page != CodePage::GetACP()) {
        page = CodePage::GetACP();
        unit = CodePage::Text("位元組");
    }
    return unit;
}

// More digits than a size text has; keeps the product below 2^64.
constexpr size_t MaxSizeDigits = 10;

} // namespace

std::optional<uint64_t> SizeTextBytes(std::string_view text) {
    size_t digits = 0;
    uint64_t number = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        number = number * 10 + static_cast<uint64_t>(text[digits++] - '0');
    if (digits == 0 || digits > MaxSizeDigits) return std::nullopt;
    const std::string_view unit = text.substr(digits);
    if (unit == bytesUnit()) return number;
    const struct {
        std::string_view Unit;
        int Shift;
    } units[] = {{"KB", 10}, {"MB", 20}, {"GB", 30}};
    for (const auto& u : units)
        if (unit == u.Unit) return number << u.Shift;
    return std::nullopt;
}

AnsiString FileSizeText(const AnsiString& path) {
    // The reader never opens a FIFO or device (it would hang the window); a folder is no file.
    Os::TFileReader file;
    if (file.Open(path) != Os::TFileReader::TOpenResult::Opened) throw FileOpenError(path);
    return SizeText(file.Identity().Size);
}

TForm1::TForm1(TComponent* owner) : TForm(owner) {
    Form1 = this;
    SetName("Form1");
    RegisterGlobalComponent(this);
    CreateComponents();
    // The shell's small-icon list is shared, never owned.
    ImageList->Assign(SystemSmallIcons());
    FFileList = std::make_unique<TStringList>();
    FExtList = std::make_unique<TStringList>();
    // The options first: the saved state's rows were counted with the ones stored beside them.
    CreateSearchOptions();
    RestoreState();
    // No folder chosen yet (a first start, or the stored one is gone): start from home.
    if (ShellTreeView1->Path().empty()) ShellTreeView1->SelectHomeFolder();
}

TForm1::~TForm1() {
    // Open viewers save their own settings while the store still exists.
    CloseViewers();
    if (!FSaved) {
        try {
            SaveState();
        } catch (...) {
            // Deleted directly, not freed by the application (FreeForms saves first and shows a
            // failure): a destructor must not throw, so a store that can't be written loses this
            // last save.
        }
    }
    FExtList.reset();
    FFileList.reset();
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::BeforeDestruction() {
    FSaved = true;
    SaveState();
}

namespace {

constexpr int NoTabOrder = -1;

// Names a new control and puts it at the bounds the window description gives it; the tab order
// only where the description gives one.
template <class T>
T* placed(T* control, const char* name, int left, int top, int width, int height,
          int tabOrder = NoTabOrder) {
    control->SetName(name);
    control->SetBounds(left, top, width, height);
    if (tabOrder != NoTabOrder) control->SetTabOrder(tabOrder);
    return control;
}

} // namespace

void TForm1::CreateComponents() {
    SetCaption("Zelmora");
    SetPosition(TPosition::poDesktopCenter);
    setFont(CaptionFont({"Verdana", "DejaVu Sans"}, 12));
    SetClientSize(679 - FrameWidth, 504 - FrameHeight);

    // Created in the window description's order.
    CreateResultList();
    CreateLeftColumn();
    CreateToolBar();
    CreateNonVisual();

    // Alignment last, once every control sits in its parent, so the layout runs once per parent.
    ToolBar1->SetAlign(TAlign::alTop);
    Panel1->SetAlign(TAlign::alLeft);
    Splitter2->SetAlign(TAlign::alLeft);
    ListView->SetAlign(TAlign::alClient);
    Panel2->SetAlign(TAlign::alClient);
    clbFileExt->SetAlign(TAlign::alBottom);
    Splitter1->SetAlign(TAlign::alBottom);
    ShellTreeView1->SetAlign(TAlign::alClient);

    // Tab order: the list (0), the left column (1: extensions, then the tree), the tool bar (2).
    setTabOrder(ListView, clbFileExt);
    setTabOrder(clbFileExt, ShellTreeView1);
    setTabOrder(ShellTreeView1, eText);
    setTabOrder(eText, bNext);
    OnShow = [this] { FormShow(); };
}

void TForm1::CreateResultList() {
    Splitter2 = placed(new TSplitter(this, this), "Splitter2", 185, 29, 3, 441);
    Splitter2->SetCursorVertical(false);

    ListView = placed(new TSortedListView(this, this), "ListView", 188, 29, 483, 441, 0);
    ListView->SetViewStyle(TViewStyle::vsReport);
    ListView->SetSortKey(SizeColumn, SizeTextBytes);
    const struct {
        const char* caption;
        int tag;
    } columns[] = {{"檔名", 0}, {"大小", 1}, {"類別", 0}, {"字串次數", 1}};
    for (const auto& c : columns) {
        TListColumn& col = ListView->Columns().Add();
        col.SetCaption(CodePage::Text(c.caption));
        col.SetTag(c.tag);
    }
    ListView->OnMouseDown = [this](TMouseButton b, TShiftState s, int x, int y) {
        ListViewMouseDown(b, s, x, y);
    };
    ListView->OnDblClick = [this] { ListViewDblClick(); };
    ListView->OnKeyDown = [this](int& key, TShiftState shift) { ListViewKeyDown(key, shift); };
    ListView->OnContextPopup = [this](int x, int y) { ListViewContextPopup(x, y); };
    // Additions: several rows selected with Shift and Ctrl, a long path cut in its middle so the
    // file name shows, rows dragged out as the files they name.
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setTextElideMode(Qt::ElideMiddle);
    ListView->OnDragRows = [this](const std::vector<int>& rows) { return NewPathsMimeData(rows); };
    CreateSummary();
}

void TForm1::CreateSummary() {
    // Hidden and unaligned until shown, so the window's layout is the description's.
    lSummary = new TLabel(this, this);
    lSummary->SetName("lSummary");
    lSummary->SetBounds(0, 0, 0, SummaryHeight);
    lSummary->setContentsMargins(4, 0, 4, 0);
    lSummary->hide();
}

void TForm1::ShowSummary(bool shown) {
    if (shown || !lSummary->isHidden()) FSummaryChosen = true;
    lSummary->setVisible(shown);
    lSummary->SetAlign(shown ? TAlign::alBottom : TAlign::alNone);
    UpdateSummary();
}

void TForm1::UpdateSummary() {
    if (lSummary->isHidden()) return;
    uint64_t lines = 0;
    for (const TListItem& row : ListView->Items().Rows())
        if (row.SubItems.size() > CountColumn - 1)
            lines += std::strtoull(row.SubItems[CountColumn - 1].c_str(), nullptr, 10);
    QString text =
        QString::fromUtf8("%1 個檔案，符合的行共 %2 行").arg(ListView->Items().Count()).arg(lines);
    if (FSearchSeconds)
        text += QString::fromUtf8("，搜尋費時 %1 秒").arg(*FSearchSeconds, 0, 'f', 2);
    lSummary->setText(text);
}

void TForm1::CreateLeftColumn() {
    Panel1 = placed(new TPanel(this, this), "Panel1", 0, 29, 185, 441, 1);

    Splitter1 = placed(new TSplitter(this, Panel1), "Splitter1", 1, 348, 183, 3);
    Splitter1->SetCursorVertical(true);

    clbFileExt = placed(new TCheckListBox(this, Panel1), "clbFileExt", 1, 351, 183, 89, 0);
    for (const AnsiString& ext : FixedExtensionItems())
        clbFileExt->AddItem(ext);
    clbFileExt->SetItemHeight(14);
    clbFileExt->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(clbFileExt, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex row = clbFileExt->indexAt(at);
        NewExtensionMenu(row.isValid() ? row.row() : -1)
            ->exec(clbFileExt->viewport()->mapToGlobal(at));
    });

    Panel2 = placed(new TPanel(this, Panel1), "Panel2", 1, 1, 183, 347, 1);
    ShellTreeView1 = placed(new TShellTreeView(this, Panel2), "ShellTreeView1", 1, 1, 181, 345, 0);
}

void TForm1::CreateToolBar() {
    ToolBar1 = placed(new TToolBar(this, this), "ToolBar1", 0, 0, 671, 29, 2);

    SpeedButton1 = placed(new TSpeedButton(this, ToolBar1), "SpeedButton1", 0, 2, 73, 25);
    SpeedButton1->SetCaption(CodePage::Text("尋找字串:"));
    SpeedButton1->SetFlat(true);

    eText = placed(new TMemoComboBox(this, ToolBar1), "eText", 73, 3, 240, 22);
    eText->SetItemHeight(14);
    eText->SetTabOrder(0);
    eText->SetMaxMemory(0);

    bNext = placed(new TButton(this, ToolBar1), "bNext", 313, 2, 75, 25);
    bNext->SetCaption(CodePage::Text("開始尋找"));
    bNext->SetTabOrder(1);
    bNext->OnClick = [this] { Find(); };
}

void TForm1::CreateNonVisual() {
    FActionList = std::make_unique<TActionList>(this);
    ActionList1 = FActionList.get();
    ActionList1->SetName("ActionList1");
    FAction = std::make_unique<TAction>(ActionList1);
    aFillUpListView = FAction.get();
    aFillUpListView->SetName("aFillUpListView");
    aFillUpListView->Caption = "FillUpListView";
    aFillUpListView->OnExecute = [this](void* sender) { aFillUpListViewExecute(sender); };

    FImageList = std::make_unique<TImageList>(this);
    ImageList = FImageList.get();
    ImageList->SetName("ImageList");
    ListView->SetSmallImages(ImageList);
    ListView->SetSortType(TSortType::stData);
    ListView->SetDescend(false);

    FIni = std::make_unique<TIni>(this);
    Ini1 = FIni.get();
    Ini1->SetName("Ini1");
    Ini1->SetIni(stRegistry);
}

void TForm1::FormShow() {
    eText->setFocus();
}

void TForm1::Find() {
    if (eText->Text().empty()) {
        Application->MessageBox("Please Input search string");
        return;
    }
    // The options are read once, here; the engine, the fill and the viewer use this set.
    const TSearchOptions options = FSearchOptions;
    if (!PatternAccepted(eText->Text(), options)) return;
    dmFileSearch->SetOptions(options);
    const auto started = std::chrono::steady_clock::now();
    FFileList->Clear();
    FExtList->Clear();
    fStatus->Show();
    fStatus->SetContent(CodePage::Text("取得檔案列表"));
    {
        // The workers may start on the content while the tree is walked; the phases below still
        // take the ticks and the text as they are when each one starts.
        TStringList ticked;
        for (int i = 0; i < clbFileExt->Count(); ++i)
            if (clbFileExt->Checked(i)) ticked.Add(clbFileExt->ItemText(i));
        dmFileSearch->ExpectSearch(ticked, eText->Text());
    }
    dmFileSearch->ListFiles(ShellTreeView1->Path(), *FFileList);
    if (!fStatus->FRunning) return;

    for (int i = 0; i < clbFileExt->Count(); ++i)
        if (clbFileExt->Checked(i)) FExtList->Add(clbFileExt->ItemText(i));
    fStatus->SetContent(CodePage::Text("選取檔案"));
    dmFileSearch->FilterByExtension(*FFileList, *FExtList);
    if (!fStatus->FRunning) return;

    fStatus->SetContent(CodePage::Text("尋找字串"));
    dmFileSearch->FilterByContent(*FFileList, eText->Text());
    if (!fStatus->FRunning) return;

    fStatus->Close();
    aFillUpListViewExecute(FFileList.get());
    FSearchSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    UpdateSummary();
    ShowEmptyNotice();
    SetCaption("Zelmora - Search For [" + eText->Text() + "]");
    eText->Record();
}

void TForm1::ShowEmptyNotice() {
    if (ListView->Items().Count() > 0) return;
    ListView->SetEmptyNotice(FExtList->Count() == 0
                                 ? QString::fromUtf8("未勾選任何副檔名，沒有檔案可以搜尋")
                                 : QString::fromUtf8("找不到含有這個字串的檔案"));
}

void TForm1::aFillUpListViewExecute(void* Sender) {
    const TStringList& paths = *static_cast<TStringList*>(Sender);
    // The fill lets no message run, so the search text is the same for every row.
    const AnsiString text = eText->Text();
    FListText = text;
    FListOptions = dmFileSearch->Options();
    FFilled = true;
    // Sizes and counts first, on the engine's workers (a count the content phase kept is used
    // while its file is unchanged); then the rows, in list order, into the model at once. A file
    // that can't be opened or read ends the fill with its error, the rows before it shown.
    const std::vector<TdmFileSearch::TFileFacts> facts = dmFileSearch->FileFacts(paths, text);
    std::vector<TListItem> rows;
    rows.reserve(facts.size());
    std::exception_ptr failed;
    for (size_t i = 0; i < facts.size(); ++i) {
        const AnsiString& path = paths[static_cast<int>(i)];
        const TShellFileInfo info = ShellFileInfo(path);
        if (facts[i].Error && dmFileSearch->SkipFailed(path, facts[i].Error)) continue;
        if (facts[i].Error) {
            failed = facts[i].Error;
            break;
        }
        TListItem& item = rows.emplace_back();
        item.Caption = path;
        item.SubItems = {SizeText(facts[i].Size), info.TypeName, std::to_string(facts[i].Count)};
        item.ImageIndex = info.IconIndex;
    }
    {
        TUpdateGuard update(ListView);
        ListView->Items().Assign(std::move(rows));
    }
    ListView->FitColumns(PathColumn);
    FSkipped = dmFileSearch->Skipped();
    if (failed) std::rethrow_exception(failed);
}

void TForm1::ListViewMouseDown(TMouseButton, TShiftState, int X, int Y) {
    int index = ListView->GetItemAt(X, Y);
    if (index >= 0) FClickedIndex = index;
}

void TForm1::ListViewDblClick() {
    if (FClickedIndex >= ListView->Items().Count()) return;
    ShellOpenInEditor(ListView->Items()[FClickedIndex].Caption);
}

AnsiString TForm1::ListText() const {
    if (FFilled) return FListText;
    return eText->Items().Count() > 0 ? eText->Items()[0] : eText->Text();
}

std::vector<TfViewer*> TForm1::Viewers() const {
    std::vector<TfViewer*> open;
    for (const QPointer<TfViewer>& v : FViewers)
        if (v && v->isVisible()) open.push_back(v.data());
    return open;
}

void TForm1::ViewMatchingLines(const AnsiString& path) {
    const AnsiString text = ListText();
    std::erase_if(FViewers, [](const QPointer<TfViewer>& v) { return v.isNull(); });
    for (const QPointer<TfViewer>& v : FViewers)
        if (v->isVisible() && v->Path() == path && v->Text() == text &&
            v->Options() == ListOptions()) {
            v->Show();
            v->activateWindow();
            return;
        }
    auto* viewer = new TfViewer(path, text, ListOptions());
    FViewers.emplace_back(viewer);
    viewer->Show();
}

void TForm1::CloseViewers() {
    for (const QPointer<TfViewer>& v : FViewers)
        delete v.data();
    FViewers.clear();
}

void TForm1::RestoreState() {
    TIni& ini = *TIni::Instance;
    ini.Get(ListViewKey, static_cast<TComponent*>(ListView));
    try {
        AnsiString p = ShellTreeView1->Path();
        ShellTreeView1->SetPath(ini.Get(FolderKey, p));
    } catch (...) {
        // The stored folder is gone or unreadable: start-up goes on silently and the tree keeps
        // its place (home, chosen by the constructor); the next save stores the folder shown.
    }
    ini.Get(SearchTextKey, static_cast<TComponent*>(eText));
    const QSize desk = availableDesktop(QSize(Width(), Height()));
    SetHeight(restorableSize(ini.Get(HeightKey, Height()), desk.height()));
    SetWidth(restorableSize(ini.Get(WidthKey, Width()), desk.width()));
    // The added items first, unticked, so that their ticks are restored as the six's are.
    for (const AnsiString& item : ReadAddedExtensions(ini))
        clbFileExt->AddItem(item);
    for (int i = 0; i < clbFileExt->Count(); ++i)
        clbFileExt->SetChecked(
            i, ini.Get(ReadKeyPrefix + clbFileExt->ItemText(i), clbFileExt->Checked(i)));
    ShowSummary(ini.Get(SummaryKey, false));
}

// Every value is written, in this order, whatever became of the ones before: a full disk that
// refuses the list still takes the folder, the history, the size and the ticks. The first
// failure is raised at the end; later ones go to standard error.
void TForm1::SaveState() {
    TIni& ini = *TIni::Instance;
    TSaveAll save;
    save([&] { ini.Put(ListViewKey, static_cast<TComponent*>(ListView)); });
    save([&] { ini.Put(FolderKey, ShellTreeView1->Path()); });
    save([&] { ini.Put(SearchTextKey, static_cast<TComponent*>(eText)); });
    save([&] { ini.Put(HeightKey, Height()); });
    save([&] { ini.Put(WidthKey, Width()); });
    // A removed item's tick goes first: an item added again under the same name writes its own.
    for (const AnsiString& item : FRemovedExtensions)
        save([&] { ini.EraseIfStored(ReadKeyPrefix + item); });
    for (int i = 0; i < clbFileExt->Count(); ++i)
        save([&] { ini.Put(ReadKeyPrefix + clbFileExt->ItemText(i), clbFileExt->Checked(i)); });
    save([&] { WriteAddedExtensions(ini, AddedExtensions()); });
    save([&] { WriteSearchOptions(ini, FSearchOptions); });
    save([&] { WriteListSearchOptions(ini, ListOptions()); });
    // Written only once the user has shown it, so a store stays as it was until then.
    if (FSummaryChosen) save([&] { ini.Put(SummaryKey, !lSummary->isHidden()); });
    save.Finish();
}

AnsiString ContainingFolder(const AnsiString& path) {
    size_t slash = path.find_last_of(Os::PathDelimiters);
    if (slash == AnsiString::npos) return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

AnsiString FileNameOf(const AnsiString& path) {
    size_t slash = path.find_last_of(Os::PathDelimiters);
    return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

namespace {

void copyText(const AnsiString& text) {
    QGuiApplication::clipboard()->setText(ToQString(text));
}

} // namespace

void TForm1::ListViewKeyDown(int& Key, TShiftState Shift) {
    QModelIndex focused = ListView->currentIndex();
    if (!focused.isValid() || focused.row() >= ListView->Items().Count()) return;
    const AnsiString& path = ListView->Items()[focused.row()].Caption;
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && !(Shift & (ssCtrl | ssAlt))) {
        Key = 0;
        ShellOpenInEditor(path);
    } else if (Key == Qt::Key_C && Shift == ssCtrl) {
        Key = 0;
        std::vector<int> selected = ListView->SelectedRows();
        copyText(selected.empty() ? path : RowPaths(selected));
    } else if (Key == Qt::Key_F3 && Shift == 0) {
        Key = 0;
        ViewMatchingLines(path);
    }
}

void TForm1::ListViewContextPopup(int X, int Y) {
    bool keyboard = X < 0 && Y < 0;
    QModelIndex row = keyboard ? ListView->currentIndex() : ListView->indexAt(QPoint(X, Y));
    if (!row.isValid() || row.row() >= ListView->Items().Count()) {
        // The empty area (or no focused row): the list's own entries.
        QPoint at = keyboard ? QPoint(0, 0) : QPoint(X, Y);
        NewListMenu()->exec(ListView->viewport()->mapToGlobal(at));
        return;
    }
    QPoint at = keyboard ? ListView->visualRect(row).bottomLeft() : QPoint(X, Y);
    // The menu keeps the path, not the row: a search running beneath it may refill the list.
    std::unique_ptr<QMenu> menu = NewRowMenu(ListView->Items()[row.row()].Caption);
    menu->exec(ListView->viewport()->mapToGlobal(at));
}

std::unique_ptr<QMenu> TForm1::NewRowMenu(const AnsiString& path) {
    auto menu = std::make_unique<QMenu>();
    menu->setFont(font());
    // The keys after the tab are what the list answers to; shown only, so that Enter in the menu
    // still takes the highlighted item.
    menu->addAction(QString::fromUtf8("開啟\tEnter"), [path] { ShellOpenInEditor(path); });
    QAction* folder = menu->addAction(QString::fromUtf8("開啟所在資料夾"),
                                      [path] { ShellOpenFolder(ContainingFolder(path)); });
    folder->setEnabled(!ContainingFolder(path).empty());
    menu->addAction(QString::fromUtf8("檢視符合的行\tF3"),
                    [this, path] { ViewMatchingLines(path); });
    menu->addSeparator();
    // The selected rows as they are when the menu opens: the row's path alone unless it is one.
    AnsiString paths = path;
    const std::vector<int> selected = ListView->SelectedRows();
    if (std::any_of(selected.begin(), selected.end(),
                    [&](int r) { return ListView->Items()[r].Caption == path; }))
        paths = RowPaths(selected);
    menu->addAction(QString::fromUtf8("複製路徑\t") + QKeySequence(QKeySequence::Copy).toString(),
                    [paths] { copyText(paths); });
    menu->addAction(QString::fromUtf8("複製檔名"), [path] { copyText(FileNameOf(path)); });
    AddListEntries(*menu);
    AddSkippedEntry(*menu);
    return menu;
}

// ---- What a search skipped
// ------------------------------------------------------------------------------

void TForm1::AddSkippedEntry(QMenu& menu) {
    if (FSkipped.empty()) return;
    if (!menu.isEmpty()) menu.addSeparator();
    QAction* entry = menu.addAction(QString::fromUtf8("略過的項目 (%1)…").arg(FSkipped.size()),
                                    [this] { ShowSkipped(); });
    entry->setObjectName("aSkipped");
}

void TForm1::ShowSkipped() {
    QDialog dialog(this);
    dialog.setObjectName("fSkipped");
    dialog.setWindowTitle(QString::fromUtf8("略過的項目"));
    dialog.setFont(font());
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName("lvSkipped");
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QString::fromUtf8("路徑"), QString::fromUtf8("原因")});
    for (const TSkipped& skipped : FSkipped)
        list->addTopLevelItem(new QTreeWidgetItem(
            {PathToQString(skipped.Path), QString::fromUtf8(SkipReasonText(skipped.Reason))}));
    list->resizeColumnToContents(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QString::fromUtf8("關閉"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(640, 320);
    dialog.exec();
}

// ---- The extension list's added items
// ------------------------------------------------------------------------------

namespace {

const int FixedItems = static_cast<int>(FixedExtensionItems().size());

} // namespace

std::vector<AnsiString> TForm1::AddedExtensions() const {
    std::vector<AnsiString> items = ExtensionItems();
    items.erase(items.begin(), items.begin() + FixedItems);
    return items;
}

std::vector<AnsiString> TForm1::ExtensionItems() const {
    std::vector<AnsiString> items;
    for (int i = 0; i < clbFileExt->Count(); ++i)
        items.push_back(clbFileExt->ItemText(i));
    return items;
}

bool TForm1::AddExtension(const AnsiString& item) {
    const std::vector<AnsiString> listed = ExtensionItems();
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes();
    const TItemRefusal why = RefuseExtensionItem(item, listed, lead);
    if (why != TItemRefusal::None) {
        Application->MessageBox(ExtensionItemMessage(item, why, listed, lead));
        return false;
    }
    clbFileExt->AddItem(item);
    clbFileExt->SetChecked(clbFileExt->Count() - 1, true);
    return true;
}

void TForm1::RemoveExtension(int index) {
    if (index < FixedItems || index >= clbFileExt->Count()) return;
    FRemovedExtensions.push_back(clbFileExt->ItemText(index));
    clbFileExt->DeleteItem(index);
}

void TForm1::SetAddedExtensions(const std::vector<AnsiString>& added) {
    std::vector<std::pair<AnsiString, bool>> before;
    for (int i = FixedItems; i < clbFileExt->Count(); ++i)
        before.emplace_back(clbFileExt->ItemText(i), clbFileExt->Checked(i));
    for (const auto& [item, ticked] : before)
        if (std::find(added.begin(), added.end(), item) == added.end())
            FRemovedExtensions.push_back(item);
    while (clbFileExt->Count() > FixedItems)
        clbFileExt->DeleteItem(clbFileExt->Count() - 1);
    for (const AnsiString& item : added) {
        auto kept = std::find_if(before.begin(), before.end(),
                                 [&](const auto& b) { return b.first == item; });
        if (!AddExtension(item)) continue;
        if (kept != before.end()) clbFileExt->SetChecked(clbFileExt->Count() - 1, kept->second);
    }
}

std::unique_ptr<QMenu> TForm1::NewExtensionMenu(int index) {
    auto menu = std::make_unique<QMenu>();
    menu->setFont(font());
    QAction* add =
        menu->addAction(QString::fromUtf8("新增副檔名…"), [this] { AddExtensionDialog(); });
    add->setObjectName("aAddExtension");
    const bool added = index >= FixedItems && index < clbFileExt->Count();
    const QString caption =
        added ? QString::fromUtf8("移除「%1」").arg(ToQString(clbFileExt->ItemText(index)))
              : QString::fromUtf8("移除副檔名");
    // The item is kept, not its row: the entry looks for it again when it is taken.
    const AnsiString item = added ? clbFileExt->ItemText(index) : AnsiString();
    QAction* remove = menu->addAction(caption, [this, item] {
        for (int i = FixedItems; i < clbFileExt->Count(); ++i)
            if (clbFileExt->ItemText(i) == item) return RemoveExtension(i);
    });
    remove->setObjectName("aRemoveExtension");
    remove->setEnabled(added);
    return menu;
}

void TForm1::AddExtensionDialog() {
    QString typed;
    const std::vector<AnsiString> listed = ExtensionItems();
    for (;;) {
        QInputDialog input(this);
        input.setObjectName("fAddExtension");
        input.setFont(font());
        input.setWindowTitle(QString::fromUtf8("新增副檔名"));
        input.setLabelText(QString::fromUtf8("副檔名（以點開頭，例如 .md）："));
        input.setOkButtonText(QString::fromUtf8("確定"));
        input.setCancelButtonText(QString::fromUtf8("取消"));
        input.setTextValue(typed);
        if (input.exec() != QDialog::Accepted) return;
        typed = input.textValue();
        const TTypedItem checked = CheckTypedExtension(typed, listed);
        if (checked.Refusal.empty()) {
            AddExtension(checked.Item);
            return;
        }
        Application->MessageBox(checked.Refusal);
    }
}

// ---- Search options
// ------------------------------------------------------------------------------

void TForm1::CreateSearchOptions() {
    auto entry = [this](const char* caption, const char* name, const QKeySequence& key,
                        bool checkable) {
        auto* action = new QAction(QString::fromUtf8(caption), this);
        action->setObjectName(name);
        action->setShortcut(key);
        action->setCheckable(checkable);
        addAction(action); // the key works wherever the focus is in the window
        return action;
    };
    aMatchCase = entry("大小寫須相符", "aMatchCase", QKeySequence(Qt::ALT | Qt::Key_C), true);
    aWholeWord = entry("全字拼寫須相符", "aWholeWord", QKeySequence(Qt::ALT | Qt::Key_W), true);
    aRegex = entry("規則運算式", "aRegex", QKeySequence(Qt::ALT | Qt::Key_R), true);
    aSearchOptions = entry("搜尋選項…", "aSearchOptions", QKeySequence(Qt::ALT | Qt::Key_O), false);
    // Triggered only by the user: setting the checks from the options triggers nothing.
    connect(aMatchCase, &QAction::triggered, this, [this](bool on) {
        TSearchOptions o = FSearchOptions;
        o.IgnoreCase = !on;
        SetSearchOptions(o);
    });
    connect(aWholeWord, &QAction::triggered, this, [this](bool on) {
        TSearchOptions o = FSearchOptions;
        o.WholeWord = on;
        SetSearchOptions(o);
    });
    connect(aRegex, &QAction::triggered, this, [this](bool on) {
        TSearchOptions o = FSearchOptions;
        o.Regex = on;
        SetSearchOptions(o);
    });
    connect(aSearchOptions, &QAction::triggered, this, [this] { SearchOptionsDialog(); });

    QLineEdit* edit = eText->lineEdit();
    aOptionsMarker = edit->addAction(OptionsMarkerIcon(), QLineEdit::TrailingPosition);
    aOptionsMarker->setObjectName("aOptionsMarker");
    connect(aOptionsMarker, &QAction::triggered, this, [this] { SearchOptionsDialog(); });
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this, [this, edit](const QPoint& at) {
        std::unique_ptr<QMenu> menu = NewSearchBoxMenu();
        menu->exec(edit->mapToGlobal(at));
    });

    TIni& ini = *TIni::Instance;
    FRestoredOptions = ReadListSearchOptions(ini);
    SetSearchOptions(ReadSearchOptions(ini));
}

void TForm1::SetSearchOptions(const TSearchOptions& options) {
    FSearchOptions = options;
    aMatchCase->setChecked(!options.IgnoreCase);
    aWholeWord->setChecked(options.WholeWord);
    aRegex->setChecked(options.Regex);
    aOptionsMarker->setVisible(!options.IsDefault());
    aOptionsMarker->setToolTip(OptionsMarkerToolTip(options));
    ShellTreeView1->SetShowDotFolders(options.Hidden);
}

TSearchOptions TForm1::ListOptions() const {
    return FFilled ? FListOptions : FRestoredOptions;
}

std::unique_ptr<QMenu> TForm1::NewSearchBoxMenu() {
    std::unique_ptr<QMenu> menu(eText->lineEdit()->createStandardContextMenu());
    menu->setFont(font());
    menu->addSeparator();
    menu->addActions({aMatchCase, aWholeWord, aRegex, aSearchOptions});
    return menu;
}

void TForm1::SearchOptionsDialog() {
    TfSearchOptions dialog(FSearchOptions, this);
    dialog.setFont(font());
    dialog.SetExtensions(AddedExtensions());
    if (dialog.exec() != QDialog::Accepted) return;
    SetSearchOptions(dialog.Options());
    SetAddedExtensions(dialog.Extensions());
}

bool TForm1::PatternAccepted(const AnsiString& text, const TSearchOptions& options) {
    if (!options.Regex) return true;
    try {
        TTextRule(text, CodePage::LeadBytes(), CodePage::GetACP(), options);
        return true;
    } catch (const EPatternError& e) {
        Application->MessageBox(CodePage::Text("規則運算式有誤（位置 ") +
                                std::to_string(e.Position) + CodePage::Text("）：") + e.Reason);
        return false;
    }
}

std::unique_ptr<QMenu> TForm1::NewListMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setFont(font());
    AddListEntries(*menu);
    AddSkippedEntry(*menu);
    return menu;
}

void TForm1::AddListEntries(QMenu& menu) {
    menu.addSeparator();
    const bool rows = ListView->Items().Count() > 0;
    QAction* all = menu.addAction(QString::fromUtf8("複製所有路徑"), [this] {
        std::vector<int> every(static_cast<size_t>(ListView->Items().Count()));
        std::iota(every.begin(), every.end(), 0);
        copyText(RowPaths(every));
    });
    all->setEnabled(rows);
    QAction* exported = menu.addAction(QString::fromUtf8("匯出清單…"), [this] { ExportListAs(); });
    exported->setEnabled(rows);
    menu.addSeparator();
    QAction* summary =
        menu.addAction(QString::fromUtf8("顯示摘要"), [this](bool on) { ShowSummary(on); });
    summary->setCheckable(true);
    summary->setChecked(!lSummary->isHidden());
}

AnsiString TForm1::RowPaths(const std::vector<int>& rows) const {
    AnsiString out;
    for (int r : rows) {
        if (!out.empty()) out += '\n';
        out += ListView->Items()[r].Caption;
    }
    return out;
}

void TForm1::ExportListAs() {
    const QString csv = QString::fromUtf8("逗號分隔值 (*.csv)");
    const QString tsv = QString::fromUtf8("Tab 分隔值 (*.tsv *.txt)");
    QString filter = csv;
    QString file = QFileDialog::getSaveFileName(this, QString::fromUtf8("匯出清單"), {},
                                                csv + ";;" + tsv, &filter);
    if (file.isEmpty()) return;
    const bool tabs = filter == tsv;
    if (QFileInfo(file).suffix().isEmpty()) file += tabs ? ".tsv" : ".csv";
    ExportList(PathFromQString(file), tabs ? TExportFormat::Tsv : TExportFormat::Csv);
}

void TForm1::ExportList(const AnsiString& file, TExportFormat format) {
    const std::vector<TListItem>& rows = ListView->Items().Rows();
    std::vector<TExportRow> cells;
    cells.reserve(rows.size());
    for (const TListItem& row : rows) {
        Os::TFileReader reader;
        std::optional<uint64_t> bytes;
        if (reader.Open(row.Caption) == Os::TFileReader::TOpenResult::Opened)
            bytes = reader.Identity().Size;
        cells.push_back({&row, bytes});
    }
    if (!Os::ReplaceFile(file, ::ExportList(cells, format, CodePage::GetACP())))
        throw EFCreateError(FormatMessage(Messages::FCreateError, {file}));
}

QMimeData* TForm1::NewPathsMimeData(const std::vector<int>& rows) const {
    auto* data = new QMimeData;
    QByteArray uris;
    for (int r : rows) {
        // The path's own bytes, percent-encoded: a name that is not UTF-8 still names its file.
        const AnsiString& path = ListView->Items()[r].Caption;
        if (path.empty() || path[0] != Os::PathDelim) continue; // a caption edited to no path
        uris += "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n";
    }
    data->setData("text/uri-list", uris);
    data->setText(ToQString(RowPaths(rows)));
    return data;
}
