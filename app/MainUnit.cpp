#include "app/MainUnit.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/core/CodePage.h"
#include "platform/gui/ShellApi.h"
#include "search/FileSearch.h"
#include "status/Status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TForm1* Form1 = nullptr;

namespace {

// Ends a list update however the fill ends, so the list always redraws.
class UpdateGuard {
public:
    explicit UpdateGuard(TListView* list) : FList(list) { FList->BeginUpdate(); }
    ~UpdateGuard() { FList->EndUpdate(); }

private:
    TListView* FList;
};

const char* const ExtensionItems[] = {".txt", ".h", ".pas", ".cpp", ".hpp", ".dfm"};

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

AnsiString FileSizeText(const AnsiString& path) {
    // Non-blocking, so that a FIFO or device would not hang the window; a folder is no file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd >= 0) ::close(fd);
    if (!ok) throw EFOpenError(FormatMessage(Messages::FOpenError, {path}));
    return SizeText(static_cast<uint64_t>(st.st_size));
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
    RestoreState();
}

TForm1::~TForm1() {
    if (!FSaved) {
        try {
            SaveState();
        } catch (...) {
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

void TForm1::CreateComponents() {
    SetCaption("Zelmora");
    SetPosition(TPosition::poDesktopCenter);
    QFont font;
    font.setFamilies({"Verdana", "DejaVu Sans", "AR PL UMing TW"});
    font.setPixelSize(12);
    setFont(font);
    SetClientSize(679 - FrameWidth, 504 - FrameHeight);

    // Created in the window description's order.
    Splitter2 = new TSplitter(this, this);
    Splitter2->SetName("Splitter2");
    Splitter2->SetBounds(185, 29, 3, 441);
    Splitter2->SetCursorVertical(false);

    ListView = new TSortedListView(this, this);
    ListView->SetName("ListView");
    ListView->SetBounds(188, 29, 483, 441);
    ListView->SetTabOrder(0);
    ListView->SetViewStyle(TViewStyle::vsReport);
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

    Panel1 = new TPanel(this, this);
    Panel1->SetName("Panel1");
    Panel1->SetBounds(0, 29, 185, 441);
    Panel1->SetTabOrder(1);

    Splitter1 = new TSplitter(this, Panel1);
    Splitter1->SetName("Splitter1");
    Splitter1->SetBounds(1, 348, 183, 3);
    Splitter1->SetCursorVertical(true);

    clbFileExt = new TCheckListBox(this, Panel1);
    clbFileExt->SetName("clbFileExt");
    clbFileExt->SetBounds(1, 351, 183, 89);
    clbFileExt->SetTabOrder(0);
    for (const char* ext : ExtensionItems)
        clbFileExt->AddItem(ext);
    clbFileExt->SetItemHeight(14);

    Panel2 = new TPanel(this, Panel1);
    Panel2->SetName("Panel2");
    Panel2->SetBounds(1, 1, 183, 347);
    Panel2->SetTabOrder(1);

    ShellTreeView1 = new TShellTreeView(this, Panel2);
    ShellTreeView1->SetName("ShellTreeView1");
    ShellTreeView1->SetBounds(1, 1, 181, 345);
    ShellTreeView1->SetTabOrder(0);

    ToolBar1 = new TToolBar(this, this);
    ToolBar1->SetName("ToolBar1");
    ToolBar1->SetBounds(0, 0, 671, 29);
    ToolBar1->SetTabOrder(2);

    SpeedButton1 = new TSpeedButton(this, ToolBar1);
    SpeedButton1->SetName("SpeedButton1");
    SpeedButton1->SetBounds(0, 2, 73, 25);
    SpeedButton1->SetCaption(CodePage::Text("尋找字串:"));
    SpeedButton1->SetFlat(true);

    eText = new TMemoComboBox(this, ToolBar1);
    eText->SetName("eText");
    eText->SetBounds(73, 3, 240, 22);
    eText->SetItemHeight(14);
    eText->SetTabOrder(0);
    eText->SetMaxMemory(0);

    bNext = new TButton(this, ToolBar1);
    bNext->SetName("bNext");
    bNext->SetBounds(313, 2, 75, 25);
    bNext->SetCaption(CodePage::Text("開始尋找"));
    bNext->SetTabOrder(1);
    bNext->OnClick = [this] { Find(); };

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

void TForm1::FormShow() {
    eText->setFocus();
}

void TForm1::Find() {
    if (eText->Text().empty()) {
        Application->MessageBox("Please Input search string");
        return;
    }
    FFileList->Clear();
    FExtList->Clear();
    fStatus->Show();
    fStatus->SetContent(CodePage::Text("取得檔案列表"));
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
    SetCaption("Zelmora - Search For [" + eText->Text() + "]");
    eText->Record();
}

void TForm1::aFillUpListViewExecute(void* Sender) {
    const TStringList& paths = *static_cast<TStringList*>(Sender);
    {
        UpdateGuard update(ListView);
        ListView->Items().Clear();
        for (int i = 0; i < paths.Count(); ++i) {
            const AnsiString& path = paths[i];
            TShellFileInfo info = ShellFileInfo(path);
            // Everything that may fail is taken before the row is added: a file that can't be
            // opened or read leaves the rows before it and no half row.
            AnsiString size = FileSizeText(path);
            AnsiString count =
                std::to_string(dmFileSearch->CountMatchingLines(path, eText->Text()));
            TListItem& item = ListView->Items().Add();
            item.Caption = path;
            item.SubItems = {std::move(size), info.TypeName, std::move(count)};
            item.ImageIndex = info.IconIndex;
        }
    }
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
    ini.Get("TForm1::ListView", static_cast<TComponent*>(ListView));
    try {
        AnsiString p = ShellTreeView1->Path();
        ShellTreeView1->SetPath(ini.Get("TForm1::ShellTreeView1->Path", p));
    } catch (...) {
    }
    ini.Get("TForm1::eText", static_cast<TComponent*>(eText));
    const QSize desk = availableDesktop(QSize(Width(), Height()));
    SetHeight(restorableSize(ini.Get("TForm1::Height", Height()), desk.height()));
    SetWidth(restorableSize(ini.Get("TForm1::Width", Width()), desk.width()));
    for (int i = 0; i < clbFileExt->Count(); ++i)
        clbFileExt->SetChecked(i,
                               ini.Get("Read " + clbFileExt->ItemText(i), clbFileExt->Checked(i)));
}

void TForm1::SaveState() {
    TIni& ini = *TIni::Instance;
    ini.Put("TForm1::ListView", static_cast<TComponent*>(ListView));
    ini.Put("TForm1::ShellTreeView1->Path", ShellTreeView1->Path());
    ini.Put("TForm1::eText", static_cast<TComponent*>(eText));
    ini.Put("TForm1::Height", Height());
    ini.Put("TForm1::Width", Width());
    for (int i = 0; i < clbFileExt->Count(); ++i)
        ini.Put("Read " + clbFileExt->ItemText(i), clbFileExt->Checked(i));
}
