#pragma once
// The main window: folder tree, extension ticks, search box and button, the result list; the
// search command, the result list fill and the saved window state. The window's other concerns
// are units of their own that it creates and wires in its constructor: the result list's
// commands (ResultCommands), what a search skipped (SkippedItems), the added extensions
// (ExtensionList), the matching-lines viewers (Viewers), the search options' entries, keys and
// marker (OptionEntries), the folder tree's menu and folders dropped on the window
// (FolderChoice).
//
// Names that are stored, and so may never be renamed:
// - the components whose state records are stored, and what those records name: "ListView"
//   (a TSortedListView) and "eText" (a TMemoComboBox), and "Form1.ImageList", the list's
//   small images, as ListView's record refers to them;
// - the window's idents: "TForm1::ListView", "TForm1::ShellTreeView1->Path", "TForm1::eText",
//   "TForm1::Height", "TForm1::Width", "TForm1::lSummary->Visible",
//   "TForm1::ListViewSearchOptions" (the options the stored rows were counted with) and
//   "TForm1::ListView->DraggedColumns", "…->ExtraColumns", "…->ExtraSort" and
//   "…->SearchedFolder" (app/ResultColumns), literal strings that also name ShellTreeView1 and
//   lSummary;
// - the kept result sets' "ResultSets::Index" and "ResultSets::Set<serial>" (app/ResultSets);
// - under "Main", "Read " followed by each item of clbFileExt (its tick) and "Added Extensions";
//   the options' own section "SearchOptions::", "Recent Folders" (the folders searched last)
//   and the viewer's "TViewer::…" idents.

#include "app/ExtensionList.h"
#include "app/ListFilter.h"
#include "app/ResultColumns.h"
#include "app/ResultCommands.h"
#include "app/ResultSets.h"
#include "app/SizeText.h"
#include "app/SkippedItems.h"
#include "app/Viewers.h"
#include "components/Ini.h"
#include "components/MemoComboBox.h"
#include "components/SortedListView.h"
#include "platform/gui/Forms.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/ShellCtrls.h"
#include "platform/gui/StdCtrls.h"
#include "search/FileSearch.h"
#include "search/SearchOptions.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QMenu;
class TFolderChoice;
class TOptionEntries;

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner);
    ~TForm1() override;

    TActionList* ActionList1;
    TAction* aFillUpListView;
    TImageList* ImageList;
    TSortedListView* ListView;
    TIni* Ini1;
    TPanel* Panel1;
    TCheckListBox* clbFileExt;
    TSplitter* Splitter1;
    TSplitter* Splitter2;
    TToolBar* ToolBar1;
    TMemoComboBox* eText;
    TSpeedButton* SpeedButton1;
    TButton* bNext;
    TPanel* Panel2;
    TShellTreeView* ShellTreeView1;

    int32_t FClickedIndex = 0;
    std::unique_ptr<TStringList> FFileList;
    std::unique_ptr<TStringList> FExtList;

    void FormShow();
    void Find();
    void aFillUpListViewExecute(void* Sender);
    void ListViewMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    void ListViewDblClick();

    // Saves the window state; the first step of destruction, while every control exists.
    void BeforeDestruction() override;

    // The window's units.
    // The result list's keys, menus, copy, export, drag, summary line and empty list's notice.
    TResultCommands& Commands() { return *FCommands; }
    // The result list's columns: how their cells are cut, their fit, which the user dragged.
    TResultColumns& ResultColumns() { return *FResultColumns; }
    // The earlier result sets (Alt+Left, Alt+Right), kept in the store.
    TResultSets& ResultSets() { return *FResultSets; }
    // The filter line under the result list (Ctrl+F).
    TListFilter& ListFilter() { return *FListFilter; }
    // What the last completed search skipped, and the list of it.
    TSkippedItems& Skipped() { return *FSkipped; }
    // The extension list's added items, its menu and its add dialog.
    TExtensionList& Extensions() { return *FExtensions; }
    // The matching-lines viewers, and the text and options the rows were counted with.
    TViewers& Viewers() { return *FViewers; }

    // The search options' entries, keys and marker, and the options the next search reads when it
    // starts (app/OptionEntries.h).
    TOptionEntries& OptionEntries() const { return *FOptionEntries; }
    // The folder tree's menu (前往資料夾…, the folders searched last) and folders dropped on the
    // window; a folder joins the recent ones when a search of it completes.
    TFolderChoice& FolderChoice() { return *FFolderChoice; }

private:
    // The controls and modules, created in the window description's order, area by area.
    void CreateComponents();
    void CreateResultList();    // Splitter2 and ListView
    void CreateLeftColumn();    // Panel1 and what it holds: the extension ticks and the folder tree
    void CreateToolBar();       // ToolBar1 and its search text and buttons
    void CreateNonVisual();     // the action, the image list, the settings store
    void CreateOptionEntries(); // the options' entries, keys and marker, read from the store
    // False, after saying why, when the options make `text` a pattern PCRE2 refuses.
    bool PatternAccepted(const AnsiString& text, const TSearchOptions& options);
    void RestoreState();
    void SaveState();
    std::unique_ptr<TActionList> FActionList;
    std::unique_ptr<TAction> FAction;
    std::unique_ptr<TImageList> FImageList;
    std::unique_ptr<TIni> FIni;
    bool FSaved = false;

    TSearchOptions FRestoredOptions; // stored with the list, for rows restored at start

    // The window's units, created and wired in the constructor.
    std::unique_ptr<TViewers> FViewers;
    std::unique_ptr<TSkippedItems> FSkipped;
    std::unique_ptr<TResultCommands> FCommands;
    std::unique_ptr<TResultColumns> FResultColumns;
    TListFilter* FListFilter = nullptr; // a child of the window
    std::unique_ptr<TResultSets> FResultSets;
    std::unique_ptr<TExtensionList> FExtensions;
    std::unique_ptr<TOptionEntries> FOptionEntries;
    std::unique_ptr<TFolderChoice> FFolderChoice;
};

extern TForm1* Form1;
