#pragma once
// The report-style list view: a QTreeView over a model of plain rows. Rows are TListItem values
// held in one vector; the model makes the texts for Qt only when the view asks for them, so a
// fill or a sort of 100k rows stays well under a second.
//
// Row references returned by Items() are valid until the next Add, Clear, Assign or sort.
//
// A filter (SetRowFilter) may hide rows from the view. Every row index the list takes or gives
// (Items(), GetItemAt, SelectedRows, CurrentRow, OnDragRows) is the row's index in the list's own
// order, shown or not; only the Qt model's indexes count the shown rows (ListRow, ViewRow).

#include "platform/core/ListItemsData.h"
#include "platform/gui/Controls.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/StdCtrls.h"

#include <QTreeView>

class QMimeData;
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

enum class TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum class TSortType { stNone, stData, stText, stBoth };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
// Where a cell's text that does not fit its column is cut: at its end, in its middle, or never
// (the column is kept at least as wide as its widest text, whatever the user drags).
enum class TCellCut { AtEnd, InMiddle, Never };

// Keys and buttons held during a mouse event, as a set of flags.
enum TShiftFlag : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64
};
using TShiftState = unsigned;

// One row: caption (column 0), sub-items (column k + 1 shows sub-item k), image indexes, data.
using TListItem = TListItemData;

class TListView;
class TListModel;

// The width a column has until it is given another.
inline constexpr int DefaultColumnWidth = 50;

// A column of the report view. Its width follows the header: a user resize shows in Width().
class TListColumn : public TPersistent {
public:
    explicit TListColumn(TListView* owner) : FOwner(owner) {}
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    // Alignment, AutoSize, Caption, ImageIndex, MaxWidth, MinWidth, Tag, Width (in that order).
    static const TClassInfo& StaticClassInfo();
    static const std::vector<std::string>& AlignmentNames();

    int Index() const;
    const AnsiString& Caption() const { return FCaption; }
    void SetCaption(const AnsiString& caption);
    int Width() const { return FWidth; }
    void SetWidth(int width);
    // Whether the column still has its initial width: the user never resized it, and no width
    // but the initial one was set (a stored state sets the widths it holds). FitColumns fits
    // such columns once.
    bool InitialWidth() const { return !FSized; }
    // Whether the user resized the column (a drag of its header's edge): FitColumns then keeps
    // its width. Not part of the state record; the owner keeps it where it wants.
    bool Dragged() const { return FDragged; }
    void SetDragged(bool dragged) { FDragged = dragged; }
    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment alignment);
    // Kept and recorded; the view does not size the column by itself.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool on) { FAutoSize = on; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index) { FImageIndex = index; }
    // Kept and recorded; the header does not enforce them.
    int MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(int w) { FMaxWidth = w; }
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int w) { FMinWidth = w; }

private:
    friend class TListView;
    TListView* FOwner;
    AnsiString FCaption;
    int FWidth = DefaultColumnWidth;
    bool FSized = false;
    bool FDragged = false;
    int FTag = 0;
    TAlignment FAlignment = TAlignment::taLeftJustify;
    bool FAutoSize = false;
    int FImageIndex = -1;
    int FMaxWidth = 0;
    int FMinWidth = 0;
};

class TListColumns {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // Appends a column (width 50) and returns it.
    TListColumn& Add();
    TListColumn& operator[](int index) const;
    void Clear();
    int IndexOf(const TListColumn* column) const;

private:
    friend class TListView;
    explicit TListColumns(TListView* owner) : FOwner(owner) {}
    TListView* FOwner;
    std::vector<std::unique_ptr<TListColumn>> FItems;
};

class TListItems {
public:
    int Count() const;
    // Appends an empty row and returns it. Outside an update the view hears of it at once; the
    // texts set on the returned row show at the next repaint.
    TListItem& Add();
    void Clear();
    // Raises EStringListError "List index out of bounds (%d)" for a bad index.
    TListItem& operator[](int index) const;
    TListItem& Item(int index) const { return (*this)[index]; }
    const std::vector<TListItem>& Rows() const;
    // Replaces all rows.
    void Assign(std::vector<TListItem> rows);

private:
    friend class TListView;
    explicit TListItems(TListView* owner) : FOwner(owner) {}
    TListView* FOwner;
};

// A column the view shows after Columns(), which the state record never holds: the owner gives
// its caption and texts, and keeps its width and whether it shows.
struct TExtraColumn {
    QString Caption;
    std::function<QString(const TListItem& row)> Text;
    TCellCut Cut = TCellCut::AtEnd;
};

class TListView : public QTreeView, public TControl, private TImageListClient {
public:
    // A custom-sort comparison: negative puts the first row first, positive after, 0 equal.
    using TLVCompare = std::function<int(const TListItem&, const TListItem&, intptr_t context)>;

    explicit TListView(TComponent* owner, QWidget* parent = nullptr);
    ~TListView() override;

    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    // TControl's bounds, then Align, Columns, Items.Data, SmallImages, SortType, TabOrder,
    // ViewStyle.
    static const TClassInfo& StaticClassInfo();

    TListColumns& Columns() { return FColumns; }
    const TListColumns& Columns() const { return FColumns; }
    TListItems& Items() { return FItems; }
    const TListItems& Items() const { return FItems; }

    // Suspends the view's notifications; the outermost EndUpdate tells the view once (a model
    // reset). Column widths are kept across it.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }

    // The row at a point of the viewport (client coordinates), or -1 when the point is on no cell.
    int GetItemAt(int x, int y) const;
    // The focused row, or -1.
    int CurrentRow() const;

    // Shows only the rows whose caption holds `text`, ASCII letters folded; the empty text shows
    // every row. Kept across fills and sorts (each shows the new rows that hold it); not stored.
    void SetRowFilter(const AnsiString& text);
    const AnsiString& RowFilter() const { return FRowFilter; }
    bool Filtered() const { return !FRowFilter.empty(); }
    // The rows shown, in list order, and how many.
    std::vector<int> ShownRows() const;
    int ShownCount() const;
    // A shown row's index in the list, and a row's index among the shown ones (-1: hidden).
    int ListRow(int viewRow) const;
    int ViewRow(int listRow) const;
    // The model index of list row `row` in `column`; invalid when the row is hidden.
    QModelIndex RowIndex(int row, int column = 0) const;
    // Called after the filter or the rows it shows changed (not for a sort).
    std::function<void()> OnShownRowsChanged;

    TImageList* SmallImages() const { return FSmallImages; }
    void SetSmallImages(TImageList* images);
    // "Form.ImageList" for the state record; "" when none. Setting resolves the path; an unknown
    // path or a component that is no image list leaves no image list.
    AnsiString SmallImagesPath() const;
    void SetSmallImagesPath(const AnsiString& path);

    // Only the report view is drawn, whatever the style says.
    TViewStyle ViewStyle() const { return FViewStyle; }
    void SetViewStyle(TViewStyle style) { FViewStyle = style; }
    TSortType SortType() const { return FSortType; }
    void SetSortType(TSortType type) { FSortType = type; }

    // Orders the rows by `compare` (a stable sort); `context` is handed to each call.
    bool CustomSort(const TLVCompare& compare, intptr_t context = 0);

    // The Items.Data payload of the state record.
    std::string ItemsData() const;
    void SetItemsData(std::string_view payload);

    // Called when a header section is clicked; fires OnColumnClick.
    virtual void ColClick(TListColumn& column);

    // Fits each column the user never dragged to its header and the rows Qt measures (those in
    // view and up to a thousand more); `fillColumn` takes what the others leave of the view
    // instead, at least its header's width. A column that is never cut gets at least its widest
    // text, over every row, dragged or not. Does nothing without rows.
    void FitColumns(int fillColumn);
    // Widens each column that is never cut to its widest text over every row, and no other.
    void KeepUncut();

    // Adds a column after Columns() and every extra column before it, hidden; returns its index
    // among the extra columns. Its section in the view is Columns().Count() + that index.
    int AddExtraColumn(TExtraColumn column);
    int ExtraColumnCount() const { return static_cast<int>(FExtras.size()); }
    int ExtraSection(int extra) const { return FColumns.Count() + extra; }
    const QString& ExtraCaption(int extra) const {
        return FExtras[static_cast<size_t>(extra)].Def.Caption;
    }
    void ShowExtraColumn(int extra, bool shown);
    bool ExtraColumnShown(int extra) const { return FExtras[static_cast<size_t>(extra)].Shown; }
    int ExtraColumnWidth(int extra) const { return FExtras[static_cast<size_t>(extra)].Width; }
    void SetExtraColumnWidth(int extra, int width);
    // Whether the user resized it (FitColumns then keeps its width), as for a column.
    bool ExtraColumnDragged(int extra) const { return FExtras[static_cast<size_t>(extra)].Dragged; }
    void SetExtraColumnDragged(int extra, bool dragged) {
        FExtras[static_cast<size_t>(extra)].Dragged = dragged;
    }
    // The shown text of an extra column's cell.
    QString ExtraText(int extra, const TListItem& row) const;
    // A click on an extra column's header (the columns' own clicks go to ColClick).
    std::function<void(int extra)> OnExtraColumnClick;
    // A context menu asked for on the header, at a global position.
    std::function<void(const QPoint& global)> OnHeaderContextMenu;

    // How column `column`'s cells are cut (AtEnd unless set). The owner's, not stored.
    void SetColumnCut(int column, TCellCut cut);
    TCellCut ColumnCut(int column) const;
    // The width the widest text of column `column` needs, its cell's margins included; 0 without
    // rows.
    int WidestTextWidth(int column) const;

    // The selected rows, in row order.
    std::vector<int> SelectedRows() const;

    // A short text painted centred in the empty list (a search that found nothing); rows that
    // come take it away.
    void SetEmptyNotice(const QString& text);
    const QString& EmptyNotice() const { return FEmptyNotice; }

    // The full text of a cell whose text does not fit where it is shown (cut by its column or the
    // list's edge); empty when it fits. Cut cells show it as a tooltip.
    QString CutCellText(const QModelIndex& index) const;

    std::function<void(TListColumn& column)> OnColumnClick;
    std::function<void(TMouseButton button, TShiftState shift, int x, int y)> OnMouseDown;
    std::function<void()> OnDblClick;
    // A key pressed in the list (not while a caption is edited): `key` is the Qt key code; a
    // handler that sets it to 0 has used the key.
    std::function<void(int& key, TShiftState shift)> OnKeyDown;
    // A context menu asked for at a point of the client area, or with the keyboard: x and y -1.
    std::function<void(int x, int y)> OnContextPopup;
    // The data rows dragged out of the list carry; while it is set, rows can be dragged (a copy).
    // The caller owns nothing: Qt takes the returned object.
    std::function<QMimeData*(const std::vector<int>& rows)> OnDragRows;

protected:
    // Reorders the rows: row order[i] becomes row i. `order` must be a permutation of the rows.
    void ApplyOrder(const std::vector<int>& order);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TListColumn;
    friend class TListColumns;
    friend class TListItems;
    friend class TListModel;

    void ImagesChanged() override;
    void ImagesFreed() override;

    void ColumnAdded(int index);
    void ColumnsAboutToClear();
    void ColumnsCleared();
    void ColumnChanged(int index);
    void ApplyColumnWidth(int index);
    void ApplyColumnWidths();
    void RowsReset(const std::function<void()>& change);
    void Refilter(const std::vector<int>* within);
    void FireMouseDown(QMouseEvent* event, TShiftState extra);

    void ColumnResizedByUser(int index, int size);
    int UncutWidth(int index) const; // 0 for a column that may be cut

    void ApplyExtraColumns();

    struct TExtra {
        TExtraColumn Def;
        bool Shown = false;
        int Width = DefaultColumnWidth;
        bool Dragged = false;
    };

    std::unique_ptr<TListModel> FModel;
    std::vector<TExtra> FExtras;
    std::map<int, TCellCut> FCuts;
    // The widest text of each never-cut column as the last fit measured it: a drag stops there.
    std::map<int, int> FUncutWidths;
    TListColumns FColumns{this};
    TListItems FItems{this};
    TImageList* FSmallImages = nullptr;
    TViewStyle FViewStyle = TViewStyle::vsIcon;
    TSortType FSortType = TSortType::stNone;
    int FUpdateCount = 0;
    bool FSyncingHeader = false;
    bool FInDoubleClick = false;
    QString FEmptyNotice;
    AnsiString FRowFilter;
    // A selected row pressed with Ctrl while rows can be dragged: Qt leaves it selected for a drag
    // and its release then changes nothing, so the release deselects it (row -1: none).
    int FCtrlPressedSelectedRow = -1;
};
