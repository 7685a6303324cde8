#include "app/MainUnit.h"

#include "app/ExtensionItems.h"
#include "app/FolderChoice.h"
#include "app/OptionEntries.h"
#include "app/OptionsStore.h"
#include "app/SearchKeys.h"
#include "app/SearchOptionsUnit.h"
#include "platform/core/CodePage.h"
#include "platform/gui/ShellApi.h"
#include "platform/os/FileReader.h"
#include "search/FileSearch.h"
#include "search/ScanPlan.h"
#include "search/TextMatcher.h"
#include "status/Status.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>

#include <chrono>
#include <exception>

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

// The settings keys of the saved window state; an extension's tick is ReadKeyPrefix + its text.
const char* const ListViewKey = "TForm1::ListView";
const char* const FolderKey = "TForm1::ShellTreeView1->Path";
const char* const SearchTextKey = "TForm1::eText";
const char* const HeightKey = "TForm1::Height";
const char* const WidthKey = "TForm1::Width";
const char* const ReadKeyPrefix = "Read ";
// Whether the summary line shows; not one of the window description's values, so its own ident.
const char* const SummaryKey = "TForm1::lSummary->Visible";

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
    CreateOptionEntries();

    // The window's units, each given what it works on, and their wiring to the controls.
    FViewers = std::make_unique<TViewers>(*eText);
    FViewers->SetRestoredOptions(FRestoredOptions);
    FSkipped = std::make_unique<TSkippedItems>(*this);
    FCommands = std::make_unique<TResultCommands>(*this, *ListView, *FViewers, *FSkipped);
    FResultColumns = std::make_unique<TResultColumns>(*ListView);
    FListFilter = new TListFilter(*this, *ListView);
    FCommands->AddListEntries([f = FListFilter](QMenu& menu) { f->AddEntry(menu); });
    ListView->OnShownRowsChanged = [c = FCommands.get()] { c->UpdateSummary(); };
    FResultSets = std::make_unique<TResultSets>(
        TResultSets::THost{*this, *ListView, *FResultColumns, *FFileList, *eText, *FViewers,
                           [] { return fStatus && fStatus->FRunning; },
                           [c = FCommands.get()] { c->EarlierSetShown(); }});
    FCommands->AddListEntries([r = FResultSets.get()](QMenu& menu) { r->AddEntries(menu); });
    ListView->OnKeyDown = [c = FCommands.get()](int& key, TShiftState shift) {
        c->ListViewKeyDown(key, shift);
    };
    ListView->OnContextPopup = [c = FCommands.get()](int x, int y) {
        c->ListViewContextPopup(x, y);
    };
    ListView->OnDragRows = [c = FCommands.get()](const std::vector<int>& rows) {
        return c->NewPathsMimeData(rows);
    };
    FExtensions = std::make_unique<TExtensionList>(*this, *clbFileExt);
    clbFileExt->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(clbFileExt, &QWidget::customContextMenuRequested, this,
            [e = FExtensions.get()](const QPoint& at) { e->ExtensionMenuAt(at); });
    FFolderChoice = std::make_unique<TFolderChoice>(*ShellTreeView1, *this);

    RestoreState();
    // No folder chosen yet (a first start, or the stored one is gone): start from home.
    if (ShellTreeView1->Path().empty()) ShellTreeView1->SelectHomeFolder();
}

TForm1::~TForm1() {
    // Open viewers save their own settings while the store still exists.
    FViewers->CloseAll();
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
    // Additions: several rows selected with Shift and Ctrl, rows dragged out as the files they
    // name; how the cells are cut is TResultColumns'.
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void TForm1::CreateLeftColumn() {
    Panel1 = placed(new TPanel(this, this), "Panel1", 0, 29, 185, 441, 1);

    Splitter1 = placed(new TSplitter(this, Panel1), "Splitter1", 1, 348, 183, 3);
    Splitter1->SetCursorVertical(true);

    clbFileExt = placed(new TCheckListBox(this, Panel1), "clbFileExt", 1, 351, 183, 89, 0);
    for (const AnsiString& ext : FixedExtensionItems())
        clbFileExt->AddItem(ext);
    clbFileExt->SetItemHeight(14);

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
    BindSearchKeys(*this, *eText, *bNext);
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

namespace {

// A search that leaves by an error closes the progress dialog before the error is shown, so a
// failed search never looks like a running one: the list, the caption and the history stay as a
// cancel leaves them, and a search this one ran inside (in a pump) ends at its next flag test.
class TCloseStatusOnError {
public:
    ~TCloseStatusOnError() {
        if (std::uncaught_exceptions() > FUncaught && fStatus && fStatus->Visible())
            fStatus->Close();
    }

private:
    const int FUncaught = std::uncaught_exceptions();
};

} // namespace

void TForm1::FormShow() {
    eText->setFocus();
}

void TForm1::Find() {
    if (eText->Text().empty()) {
        Application->MessageBox("Please Input search string");
        return;
    }
    // The options are read once, here; the engine, the fill and the viewer use this set.
    const TSearchOptions options = FOptionEntries->Options();
    if (!PatternAccepted(eText->Text(), options)) return;
    dmFileSearch->SetOptions(options);
    const auto started = std::chrono::steady_clock::now();
    FFileList->Clear();
    FExtList->Clear();
    fStatus->Show();
    const TCloseStatusOnError failedSearchLooksFailed;
    fStatus->SetContent(CodePage::Text("取得檔案列表"));
    {
        // The workers may start on the content while the tree is walked; the phases below still
        // take the ticks and the text as they are when each one starts.
        TStringList ticked;
        for (int i = 0; i < clbFileExt->Count(); ++i)
            if (clbFileExt->Checked(i)) ticked.Add(clbFileExt->ItemText(i));
        dmFileSearch->ExpectSearch(ticked, eText->Text());
    }
    const AnsiString folder = ShellTreeView1->Path();
    dmFileSearch->ListFiles(folder, *FFileList);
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
    FResultColumns->SetSearchedFolder(folder);
    aFillUpListViewExecute(FFileList.get());
    FCommands->SetIndexPart(IndexSummaryPart(dmFileSearch->IndexReport()));
    FOptionEntries->SetIndexNote(IndexToolTipNote(dmFileSearch->IndexReport()));
    FCommands->SearchEnded(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
        FExtList->Count() == 0);
    SetCaption("Zelmora - Search For [" + eText->Text() + "]");
    eText->Record();
    FFolderChoice->Recent().Add(folder);
    FResultSets->SearchCompleted(eText->Text(), folder, FExtList->Items(), options);
}

void TForm1::aFillUpListViewExecute(void* Sender) {
    const TStringList& paths = *static_cast<TStringList*>(Sender);
    // The fill lets no message run, so the search text is the same for every row.
    const AnsiString text = eText->Text();
    FViewers->ListFilled(text, dmFileSearch->Options());
    // Sizes and counts first, on the engine's workers (a count the content phase kept is used
    // while its file is unchanged); then the rows, in list order, into the model at once. A file
    // that can't be opened or read ends the fill with its error, the rows before it shown.
    const std::vector<TdmFileSearch::TFileFacts> facts = dmFileSearch->FileFacts(paths, text);
    std::vector<TListItem> rows;
    rows.reserve(facts.size());
    std::exception_ptr failed;
    TStringList::TReader reader(paths);
    for (size_t i = 0; i < facts.size(); ++i) {
        const AnsiString& path = reader.At(static_cast<int>(i));
        try {
            const TShellFileInfo info = ShellFileInfo(path);
            if (facts[i].Error && dmFileSearch->SkipFailed(path, facts[i].Error)) continue;
            if (facts[i].Error) {
                failed = facts[i].Error;
                break;
            }
            // Made whole before it joins the rows (which have room for it).
            TListItem item;
            item.Caption = path;
            item.SubItems = {SizeText(facts[i].Size), info.TypeName,
                             std::to_string(facts[i].Count)};
            item.ImageIndex = info.IconIndex;
            rows.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            // A row that could not be made names its file, as its scan would.
            failed = std::make_exception_ptr(OutOfMemoryError(path));
            break;
        }
    }
    {
        TUpdateGuard update(ListView);
        ListView->Items().Assign(std::move(rows));
    }
    FResultColumns->Filled();
    FSkipped->Set(dmFileSearch->Skipped());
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

void TForm1::RestoreState() {
    TIni& ini = *TIni::Instance;
    ini.Get(ListViewKey, static_cast<TComponent*>(ListView));
    FResultColumns->Restore(ini);
    FResultSets->Restore(ini);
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
    FCommands->ShowSummary(ini.Get(SummaryKey, false));
    FFolderChoice->Recent().Read(ini);
}

// Every value is written, in this order, whatever became of the ones before: a full disk that
// refuses the list still takes the folder, the history, the size and the ticks. The first
// failure is raised at the end; later ones go to standard error.
void TForm1::SaveState() {
    TIni& ini = *TIni::Instance;
    // A value that fails for want of space gets the room of the kept result sets, oldest first.
    TSaveAll save([this] { return FResultSets->DropOldest(); });
    save([&] { ini.Put(ListViewKey, static_cast<TComponent*>(ListView)); });
    save([&] { ini.Put(FolderKey, ShellTreeView1->Path()); });
    save([&] { ini.Put(SearchTextKey, static_cast<TComponent*>(eText)); });
    save([&] { ini.Put(HeightKey, Height()); });
    save([&] { ini.Put(WidthKey, Width()); });
    // A removed item's tick goes first: an item added again under the same name writes its own.
    for (const AnsiString& item : FExtensions->RemovedExtensions())
        save([&] { ini.EraseIfStored(ReadKeyPrefix + item); });
    for (int i = 0; i < clbFileExt->Count(); ++i)
        save([&] { ini.Put(ReadKeyPrefix + clbFileExt->ItemText(i), clbFileExt->Checked(i)); });
    save([&] { WriteAddedExtensions(ini, FExtensions->AddedExtensions()); });
    save([&] { WriteSearchOptions(ini, FOptionEntries->Options()); });
    save([&] { WriteListSearchOptions(ini, FViewers->ListOptions()); });
    // Written only once the user has shown it, so a store stays as it was until then.
    if (FCommands->SummaryChosen()) save([&] { ini.Put(SummaryKey, FCommands->SummaryShown()); });
    save([&] { FFolderChoice->Recent().Write(ini); });
    save([&] { FResultColumns->Save(ini); });
    save.Finish();
}

// ---- Search options
// ------------------------------------------------------------------------------

void TForm1::CreateOptionEntries() {
    FOptionEntries = std::make_unique<TOptionEntries>(
        this, eText->lineEdit(),
        TOptionEntries::THost{
            [this] { return FExtensions->AddedExtensions(); },
            [this](const std::vector<AnsiString>& added) {
                FExtensions->SetAddedExtensions(added);
            },
            [this](const TSearchOptions& o) { ShellTreeView1->SetShowDotFolders(o.Hidden); }});
    TIni& ini = *TIni::Instance;
    FRestoredOptions = ReadListSearchOptions(ini);
    FOptionEntries->SetOptions(ReadSearchOptions(ini));
}

bool TForm1::PatternAccepted(const AnsiString& text, const TSearchOptions& options) {
    if (!options.Regex) return true;
    try {
        // The pattern as the search compiles it, in every encoding it reads files in.
        MakeScanPlan(text, options, CodePage::GetACP());
        return true;
    } catch (const EPatternError& e) {
        Application->MessageBox(CodePage::Text("規則運算式有誤（位置 ") +
                                std::to_string(e.Position) + CodePage::Text("）：") + e.Reason);
        return false;
    }
}
