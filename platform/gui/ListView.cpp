/*
 * Shows rows of a caption and sub-items in a flat Qt tree view, over a table model that owns them.
 * A row has two numbers: its place in the list and its place in the view, which differ while a
 * text filter hides rows; ListRow and ViewRow convert between them. Whole-set changes run inside
 * one model reset, held open from the first BeginUpdate to the last EndUpdate, which filters again
 * and puts the column widths back. Sorting instead sends a layout change, so the selection
 * survives. FSyncingHeader is set while the code itself changes the header, so that those sizes
 * are not recorded as the user's.
 */
#include "platform/gui/ListView.h"

#include "platform/core/RowFilter.h"

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <numeric>
#include <unordered_set>

// The Qt model over the list's rows. It owns the row vector; texts become QStrings only in data().
class TListModel : public QAbstractTableModel {
public:
    explicit TListModel(TListView& view) : FView(view) {}

    std::vector<TListItem> Rows;
    // While filtered: the list rows shown, ascending; the view's row v is Rows[Shown[v]].
    bool Filtered = false;
    // Must stay ascending, because ViewRow searches it by halves.
    std::vector<int> Shown;

    int ShownCount() const { return static_cast<int>(Filtered ? Shown.size() : Rows.size()); }
    // The caller checks the range first; viewRow must be below ShownCount().
    int ListRow(int viewRow) const {
        return Filtered ? Shown[static_cast<size_t>(viewRow)] : viewRow;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent would be a row, and rows have no children, which keeps the tree flat.
        return parent.isValid() ? 0 : ShownCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        // Extra columns stand behind the list's own: with 4 columns and 2 extras, sections 4 and 5
        // are extras 0 and 1.
        return parent.isValid() ? 0 : FView.Columns().Count() + FView.ExtraColumnCount();
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const TListItem& row = Rows[static_cast<size_t>(ListRow(index.row()))];
        int column = index.column();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // An extra column's text is asked of its function at each request; the row's sub-items
            // are not involved.
            if (column >= FView.Columns().Count())
                return FView.ExtraText(column - FView.Columns().Count(), row);
            return ToQString(Text(row, column));
        case Qt::DecorationRole:
            // Only the first column carries a picture, and a negative ImageIndex means the row has
            // none.
            if (column != 0 || !FView.SmallImages() || row.ImageIndex < 0) return {};
            return FView.SmallImages()->Icon(row.ImageIndex);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Alignment(column));
        default:
            return {};
        }
    }

    // Takes the text of an in-place edit into the caption of the list row behind the view row. The
    // filter does not run here, so the edited row keeps its place in the view until rows are next
    // filtered.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !index.isValid() || index.column() != 0 ||
            index.row() >= rowCount())
            return false;
        Rows[static_cast<size_t>(ListRow(index.row()))].Caption = FromQString(value.toString());
        emit dataChanged(index, index);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        if (index.column() == 0) f |= Qt::ItemIsEditable;
        if (FView.OnDragRows) f |= Qt::ItemIsDragEnabled;
        return f;
    }

    QStringList mimeTypes() const override { return {"text/uri-list", "text/plain"}; }

    // Qt passes an index for each selected cell, so a row comes once per column. Sorting and
    // removing repeats leaves each list row once: cells of rows 5, 5, 2, 2 become {2, 5}. A null
    // result tells Qt to start no drag.
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (!FView.OnDragRows) return nullptr;
        std::vector<int> rows;
        for (const QModelIndex& i : indexes)
            if (i.isValid() && i.row() < rowCount()) rows.push_back(ListRow(i.row()));
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows.empty() ? nullptr : FView.OnDragRows(rows);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
        // Extra columns answer with their caption alone and leave the other header roles to Qt's
        // defaults.
        if (section >= FView.Columns().Count()) {
            if (role == Qt::DisplayRole)
                return FView.ExtraCaption(section - FView.Columns().Count());
            return {};
        }
        if (role == Qt::DisplayRole) return ToQString(FView.Columns()[section].Caption());
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Alignment(section));
        return {};
    }

    // Model notifications, reachable for the view.
    using QAbstractTableModel::beginInsertColumns;
    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveColumns;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::changePersistentIndexList;
    using QAbstractTableModel::endInsertColumns;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveColumns;
    using QAbstractTableModel::endResetModel;
    using QAbstractTableModel::persistentIndexList;

    // Column 0 is the caption and column k reads SubItems[k - 1]; a row with too few sub-items
    // gives an empty text. The result points into the row, so it is good only while that row is
    // neither changed nor moved.
    static std::string_view Text(const TListItem& row, int column) {
        if (column == 0) return row.Caption;
        auto k = static_cast<size_t>(column - 1);
        return k < row.SubItems.size() ? std::string_view(row.SubItems[k]) : std::string_view();
    }

private:
    Qt::Alignment Alignment(int column) const {
        // data() asks for the extra columns as well; they have no TListColumn to read an alignment
        // from.
        if (column < 0 || column >= FView.Columns().Count())
            return Qt::AlignLeft | Qt::AlignVCenter;
        switch (FView.Columns()[column].Alignment()) {
        case TAlignment::taRightJustify:
            return Qt::AlignRight | Qt::AlignVCenter;
        case TAlignment::taCenter:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
        }
    }

    TListView& FView;
};

// Paints each column's cells cut as the list says for that column.
class TListDelegate : public QStyledItemDelegate {
public:
    // The view is also the Qt parent, so it deletes the delegate; setItemDelegate alone takes no
    // ownership.
    explicit TListDelegate(TListView& view) : QStyledItemDelegate(&view), FView(view) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        switch (FView.ColumnCut(index.column())) {
        case TCellCut::InMiddle:
            option->textElideMode = Qt::ElideMiddle;
            break;
        // TCellCut::Never lands here too: such a column is kept whole by its width, which
        // KeepUncut looks after, not by the painting.
        default:
            option->textElideMode = Qt::ElideRight;
            break;
        }
    }

private:
    TListView& FView;
};

// ---- TListColumn -------------------------------------------------------------------------------

int TListColumn::Index() const {
    // Searched by address at each call, so no stored number can go stale. A column not in the
    // collection gives -1, which ColumnChanged and ApplyColumnWidth ignore.
    return FOwner->Columns().IndexOf(this);
}

void TListColumn::SetCaption(const AnsiString& caption) {
    FCaption = caption;
    FOwner->ColumnChanged(Index());
}

void TListColumn::SetWidth(int width) {
    FWidth = width;
    // Setting the default width leaves the mark as it was; code that fits a column therefore sets
    // FSized itself.
    if (width != DefaultColumnWidth) FSized = true;
    FOwner->ApplyColumnWidth(Index());
}

void TListColumn::SetAlignment(TAlignment alignment) {
    FAlignment = alignment;
    FOwner->ColumnChanged(Index());
}

const std::vector<std::string>& TListColumn::AlignmentNames() {
    static const std::vector<std::string> names{"taLeftJustify", "taRightJustify", "taCenter"};
    return names;
}

const TClassInfo& TListColumn::StaticClassInfo() {
    using C = TListColumn;
    // Built at the first call and shared from then on. The condition on Width asks for AutoSize to
    // be off.
    static const TClassInfo info{
        "TListColumn",
        nullptr,
        {
            EnumProp<C, TAlignment>("Alignment", AlignmentNames(), &C::Alignment, &C::SetAlignment,
                                    TAlignment::taLeftJustify),
            BooleanProp<C>("AutoSize", &C::AutoSize, &C::SetAutoSize, false),
            TextProp<C>("Caption", &C::Caption, &C::SetCaption),
            IntegerProp<C>("ImageIndex", &C::ImageIndex, &C::SetImageIndex, -1),
            IntegerProp<C>("MaxWidth", &C::MaxWidth, &C::SetMaxWidth, 0),
            IntegerProp<C>("MinWidth", &C::MinWidth, &C::SetMinWidth, 0),
            IntegerProp<C>("Tag", &C::Tag, &C::SetTag, 0),
            StoredWhen<C>(IntegerProp<C>("Width", &C::Width, &C::SetWidth, 50),
                          [](const C& c) { return !c.AutoSize(); }),
        }};
    return info;
}

// ---- TListColumns ------------------------------------------------------------------------------

TListColumn& TListColumns::Add() {
    // The column goes in first, since ColumnAdded reads its width from the collection.
    FItems.push_back(std::make_unique<TListColumn>(FOwner));
    FOwner->ColumnAdded(Count() - 1);
    return *FItems.back();
}

TListColumn& TListColumns::operator[](int index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return *FItems[static_cast<size_t>(index)];
}

void TListColumns::Clear() {
    // With no columns the range announced to Qt would run from 0 to -1.
    if (FItems.empty()) return;
    // The view is told before and after the columns go. References handed out by Add or operator[]
    // end here.
    FOwner->ColumnsAboutToClear();
    FItems.clear();
    FOwner->ColumnsCleared();
}

int TListColumns::IndexOf(const TListColumn* column) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].get() == column) return i;
    return -1;
}

// ---- TListItems --------------------------------------------------------------------------------

int TListItems::Count() const {
    return static_cast<int>(FOwner->FModel->Rows.size());
}

const std::vector<TListItem>& TListItems::Rows() const {
    return FOwner->FModel->Rows;
}

// Adds a row in one of three ways: silently inside an update, whose reset will announce it;
// through a full reset while a filter is on; otherwise as a single inserted row. The reference
// points into a vector, so fill the row before adding another one.
TListItem& TListItems::Add() {
    TListModel& m = *FOwner->FModel;
    FOwner->FEmptyNotice.clear();
    if (FOwner->Updating()) return m.Rows.emplace_back();
    if (FOwner->Filtered()) {
        // Whether the row shows depends on a caption it does not have yet: the filter runs again.
        FOwner->RowsReset([&] { m.Rows.emplace_back(); });
        return m.Rows.back();
    }
    // Both ends of the range count, so with 3 rows the new one is announced as 3 to 3.
    int at = Count();
    m.beginInsertRows({}, at, at);
    m.Rows.emplace_back();
    m.endInsertRows();
    return m.Rows.back();
}

void TListItems::Clear() {
    FOwner->RowsReset([this] { FOwner->FModel->Rows.clear(); });
}

void TListItems::Assign(std::vector<TListItem> rows) {
    // An empty result leaves the notice standing, so it can be set before or after the rows are
    // assigned.
    if (!rows.empty()) FOwner->FEmptyNotice.clear();
    FOwner->RowsReset([&] { FOwner->FModel->Rows = std::move(rows); });
}

TListItem& TListItems::operator[](int index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return FOwner->FModel->Rows[static_cast<size_t>(index)];
}

// ---- TListView ---------------------------------------------------------------------------------

TListView::TListView(TComponent* owner, QWidget* parent)
    : QTreeView(parent), TControl(owner, this), FModel(std::make_unique<TListModel>(*this)) {
    // The view does not take the model over; FModel owns it, and the destructor detaches it.
    setModel(FModel.get());
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    // Qt then takes the height of one row for all, which spares it measuring each row of a long
    // list. FitColumns counts on equal heights too.
    setUniformRowHeights(true);
    // Rows are ordered by CustomSort, in the model's own vector, not by Qt on a header click.
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    // A double click opens the row, so editing starts on a click on the selected row or F2.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setIconSize(QSize(16, 16));
    setItemDelegate(new TListDelegate(*this));

    QHeaderView* h = header();
    h->setStretchLastSection(false);
    h->setSectionsMovable(false);
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(false);
    // Without this Qt would raise a narrow column to its own minimum, and the header would differ
    // from the width the column holds.
    h->setMinimumSectionSize(0);
    h->setDefaultSectionSize(50);
    QObject::connect(h, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // The signal also comes for sizes the code sets; only the others count as dragged by the
        // user.
        if (FSyncingHeader || logical < 0) return;
        if (logical >= FColumns.Count()) {
            const int extra = logical - FColumns.Count();
            if (extra >= ExtraColumnCount() || size == 0) return; // hidden sections have none
            FExtras[static_cast<size_t>(extra)].Width = size;
            FExtras[static_cast<size_t>(extra)].Dragged = true;
            return;
        }
        ColumnResizedByUser(logical, size);
    });
    QObject::connect(h, &QHeaderView::sectionClicked, this, [this](int logical) {
        // Clicks on own columns and on extra ones go to different events; an extra is reported by
        // its own number, counted from 0.
        if (logical >= 0 && logical < FColumns.Count()) ColClick(FColumns[logical]);
        const int extra = logical - FColumns.Count();
        if (extra >= 0 && extra < ExtraColumnCount() && OnExtraColumnClick)
            OnExtraColumnClick(extra);
    });
    h->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(h, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The handler gets screen coordinates, not the header's.
        if (OnHeaderContextMenu) OnHeaderContextMenu(header()->mapToGlobal(at));
    });
}

TListView::~TListView() {
    // The image list holds a plain pointer to this view and would call it at its next change.
    if (FSmallImages) FSmallImages->RemoveClient(this);
    // Members are destroyed before the base class, so the tree view must let go of the model
    // before FModel frees it.
    setModel(nullptr);
}

const TClassInfo& TListView::StaticClassInfo() {
    using C = TListView;
    // Adds to what TControl describes. The condition on Items.Data asks for at least one row.
    static const TClassInfo info{
        "TListView",
        &TControl::StaticClassInfo(),
        {
            EnumProp<C, TAlign>("Align", TControl::AlignNames(), &C::Align, &C::SetAlign,
                                TAlign::alNone),
            CollectionProp<C, TListColumn>(
                "Columns", TListColumn::StaticClassInfo(),
                [](const C& v) { return v.Columns().Count(); },
                [](C& v, int i) -> TListColumn& { return v.Columns()[i]; },
                [](C& v) { v.Columns().Clear(); },
                [](C& v) -> TListColumn& { return v.Columns().Add(); }),
            StoredWhen<C>(BinaryProp<C>("Items.Data", &C::ItemsData, &C::SetItemsData),
                          [](const C& v) { return v.Items().Count() > 0; }),
            ReferenceProp<C>("SmallImages", &C::SmallImagesPath, &C::SetSmallImagesPath),
            EnumProp<C, TSortType>("SortType", {"stNone", "stData", "stText", "stBoth"},
                                   &C::SortType, &C::SetSortType, TSortType::stNone),
            IntegerProp<C>("TabOrder", &C::TabOrder, &C::SetTabOrder, -1),
            EnumProp<C, TViewStyle>("ViewStyle", {"vsIcon", "vsSmallIcon", "vsList", "vsReport"},
                                    &C::ViewStyle, &C::SetViewStyle, TViewStyle::vsIcon),
        }};
    return info;
}

// Calls nest, and only the first opens the reset. Until the matching EndUpdate, changes to rows
// and columns send no notices of their own, because Qt allows none inside a reset.
void TListView::BeginUpdate() {
    if (FUpdateCount++ == 0) FModel->beginResetModel();
}

void TListView::EndUpdate() {
    // A call without a BeginUpdate does nothing.
    if (FUpdateCount == 0) return;
    if (--FUpdateCount > 0) return;
    // Either side may call for it: a filter text is set, or it was cleared during the update and
    // the model still maps rows. All rows are searched, as the old list of shown rows may no
    // longer fit them.
    if (Filtered() || FModel->Filtered) Refilter(nullptr);
    // The header rebuilds its sections on a reset; the columns' widths are put back, not taken.
    FSyncingHeader = true;
    FModel->endResetModel();
    FSyncingHeader = false;
    ApplyColumnWidths();
    // Raised last, when the rows, the filter and the header agree again.
    if (OnShownRowsChanged) OnShownRowsChanged();
}

// Works out the shown rows from the filter text, looking only at the list rows in `within`, or at
// all when it is null. It sends no notice, so callers must hold a model reset open around it.
void TListView::Refilter(const std::vector<int>* within) {
    FModel->Filtered = Filtered();
    if (!FModel->Filtered) {
        FModel->Shown = {};
        return;
    }
    FModel->Shown = RowsHolding(FModel->Rows, TFoldedNeedle(FRowFilter), within);
}

void TListView::SetRowFilter(const AnsiString& text) {
    // The same text again must not cause a reset, which would drop the selection.
    if (text == FRowFilter) return;
    // A text that holds the last one shows some of the rows shown now: only those are searched.
    const bool narrows = Filtered() && TFoldedNeedle(FRowFilter).Within(TFoldedNeedle(text));
    FRowFilter = text;
    if (Updating()) return; // the outermost EndUpdate filters the rows
    FModel->beginResetModel();
    // Typing on from "ab" to "abc" narrows; going back to "ab" can bring rows back, so it searches
    // the whole list.
    if (narrows) {
        // Moved out first, because Refilter replaces FModel->Shown while it still reads the old
        // rows.
        const std::vector<int> shown = std::move(FModel->Shown);
        Refilter(&shown);
    } else {
        Refilter(nullptr);
    }
    FSyncingHeader = true;
    FModel->endResetModel();
    FSyncingHeader = false;
    ApplyColumnWidths();
    if (OnShownRowsChanged) OnShownRowsChanged();
}

std::vector<int> TListView::ShownRows() const {
    if (FModel->Filtered) return FModel->Shown;
    std::vector<int> rows(FModel->Rows.size());
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

int TListView::ShownCount() const {
    return FModel->ShownCount();
}

int TListView::ListRow(int viewRow) const {
    if (viewRow < 0 || viewRow >= FModel->ShownCount()) return -1;
    return FModel->ListRow(viewRow);
}

// The reverse of ListRow. With Shown {2, 5, 9}, list row 5 gives view row 1; list row 6 makes the
// search stop at the 9, which is not equal, so the answer is -1: the filter hides that row.
int TListView::ViewRow(int listRow) const {
    if (listRow < 0 || listRow >= FItems.Count()) return -1;
    if (!FModel->Filtered) return listRow;
    const std::vector<int>& shown = FModel->Shown;
    auto at = std::lower_bound(shown.begin(), shown.end(), listRow);
    return at != shown.end() && *at == listRow ? static_cast<int>(at - shown.begin()) : -1;
}

// A row that is hidden or out of range gives an invalid index.
QModelIndex TListView::RowIndex(int row, int column) const {
    const int viewRow = ViewRow(row);
    return viewRow < 0 ? QModelIndex() : FModel->index(viewRow, column);
}

int TListView::CurrentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? ListRow(current.row()) : -1;
}

// A change of the whole row set: inside an update the pending reset covers it.
void TListView::RowsReset(const std::function<void()>& change) {
    if (Updating()) {
        change();
        return;
    }
    BeginUpdate();
    try {
        change();
    } catch (...) {
        // A change that throws must still close the reset, or the view would wait for its end for
        // good.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Takes coordinates of the client area and answers with a list row, or -1 where there is no row.
int TListView::GetItemAt(int x, int y) const {
    QModelIndex index = indexAt(QPoint(x, y));
    return index.isValid() ? ListRow(index.row()) : -1;
}

// The view does not own the images. It leaves the old list's clients before joining the new one's,
// so it hears from one image list at a time; null means no pictures.
void TListView::SetSmallImages(TImageList* images) {
    if (images == FSmallImages) return;
    if (FSmallImages) FSmallImages->RemoveClient(this);
    FSmallImages = images;
    if (FSmallImages) FSmallImages->AddClient(this);
    viewport()->update();
}

AnsiString TListView::SmallImagesPath() const {
    return FSmallImages ? FSmallImages->ReferencePath() : AnsiString();
}

void TListView::SetSmallImagesPath(const AnsiString& path) {
    TComponent* target = path.empty() ? nullptr : ResolveComponentReference(path);
    // An empty path and a component that is not an image list both end as null here and take the
    // pictures away.
    SetSmallImages(dynamic_cast<TImageList*>(target));
}

void TListView::ImagesChanged() {
    viewport()->update();
}

// Called while the image list is being destroyed and has already emptied its clients, so the
// pointer is just dropped, without RemoveClient.
void TListView::ImagesFreed() {
    FSmallImages = nullptr;
    viewport()->update();
}

// Sorts row numbers instead of rows, so that ApplyOrder still knows where each row came from. A
// negative result of `compare` puts its first row ahead; equal rows keep their order, so an
// earlier sort remains as the second key. Hidden rows are sorted as well.
bool TListView::CustomSort(const TLVCompare& compare, intptr_t context) {
    const std::vector<TListItem>& rows = FModel->Rows;
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compare(rows[static_cast<size_t>(a)], rows[static_cast<size_t>(b)], context) < 0;
    });
    ApplyOrder(order);
    return true;
}

// order[i] is the old number of the row that comes to place i, and each old number must occur
// exactly once, since the rows are moved out. For {2, 0, 1} the old row 2 becomes the first, and
// newRow, the reverse table, is {1, 2, 0}: old row 0 now stands at 1.
void TListView::ApplyOrder(const std::vector<int>& order) {
    std::vector<TListItem>& rows = FModel->Rows;
    bool notify = !Updating();
    if (notify) emit FModel->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<TListItem> sorted;
    sorted.reserve(rows.size());
    for (int i : order)
        sorted.push_back(std::move(rows[static_cast<size_t>(i)]));
    rows.swap(sorted);
    // Inside an update the pending reset makes old indexes void, so without a filter nothing is
    // left to renumber.
    if (!notify && !FModel->Filtered) return;

    std::vector<int> newRow(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        newRow[static_cast<size_t>(order[i])] = static_cast<int>(i);
    // The shown rows are the same rows at their new places.
    const std::vector<int> oldShown = FModel->Shown;
    if (FModel->Filtered) {
        for (int& r : FModel->Shown)
            r = newRow[static_cast<size_t>(r)];
        // Renumbering can break the ascending order: with the table above, {0, 2} turns into {1,
        // 0} and is sorted to {0, 1}.
        std::sort(FModel->Shown.begin(), FModel->Shown.end());
    }
    if (!notify) return;

    // Selection and current row follow their rows.
    auto listRowOf = [&](int viewRow) {
        return FModel->Filtered ? oldShown[static_cast<size_t>(viewRow)] : viewRow;
    };
    // Qt keeps the selection and the current cell in persistent indexes. Each goes from its old
    // view row to the old list row, on to the new list row and back to a view row. In the example,
    // view row 1 was list row 2, which is now list row 0 and so view row 0.
    QModelIndexList from = FModel->persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from) {
        if (i.row() >= static_cast<int>(FModel->Filtered ? oldShown.size() : newRow.size())) {
            // `to` must match `from` entry by entry, so an index with no row to follow gets an
            // invalid one instead of being left out.
            to.append(QModelIndex());
            continue;
        }
        const int moved = newRow[static_cast<size_t>(listRowOf(i.row()))];
        to.append(FModel->index(ViewRow(moved), i.column()));
    }
    FModel->changePersistentIndexList(from, to);
    emit FModel->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::string TListView::ItemsData() const {
    return EncodeListItems(FModel->Rows);
}

void TListView::SetItemsData(std::string_view payload) {
    // The payload is decoded before Assign starts, so if decoding throws, the present rows stay.
    FItems.Assign(DecodeListItems(payload));
}

void TListView::ColClick(TListColumn& column) {
    if (OnColumnClick) OnColumnClick(column);
}

// Joins three sources into the shift state: what the caller adds, such as ssDouble, the modifier
// keys and the buttons held. Qt counts the button just pressed among the held ones, so a plain
// left press brings ssLeft. Buttons other than right and middle are reported as left.
void TListView::FireMouseDown(QMouseEvent* event, TShiftState extra) {
    if (!OnMouseDown) return;
    TMouseButton button = TMouseButton::mbLeft;
    if (event->button() == Qt::RightButton) button = TMouseButton::mbRight;
    if (event->button() == Qt::MiddleButton) button = TMouseButton::mbMiddle;
    TShiftState shift = extra;
    Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ShiftModifier) shift |= ssShift;
    if (mods & Qt::AltModifier) shift |= ssAlt;
    if (mods & Qt::ControlModifier) shift |= ssCtrl;
    Qt::MouseButtons held = event->buttons();
    if (held & Qt::LeftButton) shift |= ssLeft;
    if (held & Qt::RightButton) shift |= ssRight;
    if (held & Qt::MiddleButton) shift |= ssMiddle;
    QPoint p = event->position().toPoint();
    OnMouseDown(button, shift, p.x(), p.y());
}

void TListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    // Must be read before the base class handles the press, which may itself change the selection.
    const bool wasSelected = at.isValid() && selectionModel()->isSelected(at);
    QTreeView::mousePressEvent(event);
    const bool ctrlLeft =
        event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier);
    // Holds the view row that was selected before a Ctrl press and still is after it; the
    // deselecting waits for the release. -1 means nothing is waiting.
    FCtrlPressedSelectedRow =
        ctrlLeft && wasSelected && selectionModel()->isSelected(at) ? at.row() : -1;
    // The base double-click handling replays a press; the double click reports it once itself.
    if (!FInDoubleClick) FireMouseDown(event, 0);
}

void TListView::mouseReleaseEvent(QMouseEvent* event) {
    const int pending = FCtrlPressedSelectedRow;
    // Cleared before any way out, so one press cannot affect a later release.
    FCtrlPressedSelectedRow = -1;
    const QModelIndex at = indexAt(event->position().toPoint());
    // Released over another row or none, it was not a click on the pressed row, and the base class
    // handles it alone.
    if (pending < 0 || !at.isValid() || at.row() != pending)
        return QTreeView::mouseReleaseEvent(event);
    // A Ctrl click on a selected row deselects it, and starts no edit of its caption.
    const EditTriggers triggers = editTriggers();
    // With SelectedClicked active the base release would open the caption editor, so the triggers
    // are off just for that call.
    setEditTriggers(NoEditTriggers);
    QTreeView::mouseReleaseEvent(event);
    setEditTriggers(triggers);
    // `at` is a single cell; the Rows flag spreads the change over its whole row.
    selectionModel()->select(at, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event) {
    FInDoubleClick = true;
    QTreeView::mouseDoubleClickEvent(event);
    FInDoubleClick = false;
    // The handlers get the press marked ssDouble first and OnDblClick after it.
    FireMouseDown(event, ssDouble);
    // Only the left button double-clicks; the others count as presses alone.
    if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick();
}

void TListView::keyPressEvent(QKeyEvent* event) {
    // Keys pressed while a caption is being edited do not go to the handler.
    if (OnKeyDown && state() != QAbstractItemView::EditingState) {
        int key = event->key();
        TShiftState shift = 0;
        if (event->modifiers() & Qt::ShiftModifier) shift |= ssShift;
        if (event->modifiers() & Qt::AltModifier) shift |= ssAlt;
        if (event->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
        OnKeyDown(key, shift);
        // A handler that sets the key to 0 has used it up, and the view does not see it. Any other
        // value it leaves has no effect, as the base class gets the unchanged event.
        if (key == 0) {
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

// Without a handler the base class deals with the request. One that does not come from the mouse
// has no position to pass on and is reported as -1, -1.
void TListView::contextMenuEvent(QContextMenuEvent* event) {
    if (!OnContextPopup) return QTreeView::contextMenuEvent(event);
    // A mouse's event reaches the list from its client area, with that area's coordinates.
    if (event->reason() == QContextMenuEvent::Mouse)
        OnContextPopup(event->pos().x(), event->pos().y());
    else
        OnContextPopup(-1, -1);
    event->accept();
}

// Gives the full text of a cell that cannot be read whole, and an empty string otherwise. The
// needed width is compared with the visible part of the cell, so scrolling counts too: a text
// needing 120 in a column of 150 is cut when only 80 of it lie inside the view.
QString TListView::CutCellText(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    QRect shown = visualRect(index).intersected(viewport()->rect());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    QSize needed = itemDelegateForIndex(index)->sizeHint(option, index);
    if (needed.width() <= shown.width()) return {};
    return index.data(Qt::DisplayRole).toString();
}

// Shows a tip only over cut cells and takes down the old one elsewhere. The cell's rectangle goes
// along so that Qt hides the tip once the mouse leaves that cell.
bool TListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTreeView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    QString text = CutCellText(indexAt(help->pos()));
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(indexAt(help->pos())));
    return true;
}

void TListView::ColumnResizedByUser(int index, int size) {
    TListColumn& column = FColumns[index];
    // FDragged makes FitColumns keep this width from now on, though KeepUncut may still widen the
    // column.
    column.FSized = true;
    column.FDragged = true;
    // Only columns measured by KeepUncut have a limit. With a widest text of 90, a drag to 60 is
    // stored as 90 and put back into the header, while a drag to 120 is kept.
    auto uncut = FUncutWidths.find(index);
    if (uncut != FUncutWidths.end() && size < uncut->second) {
        // Dragged narrower than its widest text: the edge stops there.
        column.FWidth = uncut->second;
        // Runs under FSyncingHeader, so the correction does not return here as another drag.
        ApplyColumnWidth(index);
        return;
    }
    column.FWidth = size;
}

void TListView::SetColumnCut(int column, TCellCut cut) {
    FCuts[column] = cut;
    // A column that may be cut has no narrowest width any more. For TCellCut::Never the limit
    // appears at the next KeepUncut.
    if (cut != TCellCut::Never) FUncutWidths.erase(column);
    viewport()->update();
}

TCellCut TListView::ColumnCut(int column) const {
    auto found = FCuts.find(column);
    // Columns nobody has set are cut at the end.
    return found == FCuts.end() ? TCellCut::AtEnd : found->second;
}

// Measures the rows of the whole list, hidden ones included, so the result does not depend on the
// filter. It is 0 for an empty list and for a column that is not one of the list's own.
int TListView::WidestTextWidth(int column) const {
    const std::vector<TListItem>& rows = FModel->Rows;
    if (rows.empty() || column < 0 || column >= FColumns.Count()) return 0;
    // The cell's margins: what the delegate asks for row 0 beyond its text.
    const QFontMetrics metrics(font());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex first = FModel->index(0, column);
    // A size hint of 66 for a text of 54 leaves margins of 12. In column 0 a picture in that first
    // row is part of them.
    const int margins = itemDelegateForIndex(first)->sizeHint(option, first).width() -
                        metrics.horizontalAdvance(first.data(Qt::DisplayRole).toString());
    // Each distinct text measured once: the columns that are never cut (sizes, counts) hold few.
    std::unordered_set<std::string_view> seen;
    int widest = 0;
    for (const TListItem& row : rows) {
        const std::string_view text = TListModel::Text(row, column);
        if (!seen.insert(text).second) continue;
        widest = std::max(widest, metrics.horizontalAdvance(ToQString(text)));
    }
    return widest + std::max(margins, 0);
}

int TListView::UncutWidth(int index) const {
    // 0 stands for no lower limit.
    return ColumnCut(index) == TCellCut::Never ? WidestTextWidth(index) : 0;
}

// Measures the columns that must never be cut and records the result as the limit for later drags.
// Columns are widened here, never narrowed, and dragged ones are treated alike. The limits fit the
// rows of this moment, so new rows need a new call.
void TListView::KeepUncut() {
    for (int i = 0; i < FColumns.Count(); ++i) {
        if (ColumnCut(i) != TCellCut::Never) continue;
        const int uncut = UncutWidth(i);
        FUncutWidths[i] = uncut;
        TListColumn& column = FColumns[i];
        if (column.Width() < uncut) {
            column.SetWidth(uncut);
            // SetWidth does not set the mark when the fitted width happens to equal the default.
            column.FSized = true;
        }
    }
}

// Fits the own columns and the shown extra ones to their contents, then gives `fillColumn` the
// room left over. Dragged columns keep their width but are counted. With 600 in view and 380 used
// by the others, the fill column gets 220, or its header's width if that is more.
void TListView::FitColumns(int fillColumn) {
    // Without rows there are no contents to fit, so the widths stay as they are.
    if (FItems.Count() == 0) return;
    KeepUncut();
    int others = 0;
    for (int i = 0; i < FColumns.Count(); ++i) {
        TListColumn& column = FColumns[i];
        if (i == fillColumn) continue;
        if (!column.Dragged()) {
            const int uncut = ColumnCut(i) == TCellCut::Never ? FUncutWidths[i] : 0;
            // Qt's hint for a column need not look at every row, so a column that is never cut
            // also takes its measured width into account.
            column.SetWidth(std::max({sizeHintForColumn(i), header()->sectionSizeHint(i), uncut}));
            column.FSized = true;
        }
        others += column.Width();
    }
    for (int k = 0; k < ExtraColumnCount(); ++k) {
        TExtra& extra = FExtras[static_cast<size_t>(k)];
        // A hidden column takes no room and is not fitted until it is shown.
        if (!extra.Shown) continue;
        if (!extra.Dragged)
            extra.Width = std::max(sizeHintForColumn(ExtraSection(k)),
                                   header()->sectionSizeHint(ExtraSection(k)));
        others += extra.Width;
    }
    ApplyExtraColumns();
    // With no valid fill column, or one the user has dragged, the work ends with the other columns
    // fitted.
    if (fillColumn < 0 || fillColumn >= FColumns.Count() || FColumns[fillColumn].Dragged()) return;
    // The room the view leaves, less the vertical scroll bar the new rows are about to bring.
    int room = viewport()->width();
    // All rows share one height, so the first stands for all: 40 rows of 20 need 800, and in a
    // view 600 high the scroll bar's width is taken off. The product is formed in 64 bits so that
    // a long list cannot overflow it.
    const int rowHeight = ShownCount() > 0 ? sizeHintForRow(0) : 0;
    if (!verticalScrollBar()->isVisible() &&
        static_cast<long long>(ShownCount()) * rowHeight > viewport()->height())
        room -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    TListColumn& fill = FColumns[fillColumn];
    fill.SetWidth(std::max(room - others, header()->sectionSizeHint(fillColumn)));
    fill.FSized = true;
}

// Gives list rows in ascending order, however the user picked them.
std::vector<int> TListView::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        if (i.row() < ShownCount()) rows.push_back(ListRow(i.row()));
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TListView::SetEmptyNotice(const QString& text) {
    FEmptyNotice = text;
    viewport()->update();
}

void TListView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    // FItems counts the rows before filtering, so a list whose rows are merely hidden by the
    // filter does not show the notice.
    if (FEmptyNotice.isEmpty() || FItems.Count() > 0) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                     FEmptyNotice);
}

void TListView::ColumnAdded(int index) {
    if (!Updating()) {
        // The header sizes the new section during the insertion; that must not pass for a drag.
        FSyncingHeader = true;
        FModel->beginInsertColumns({}, index, index);
        FModel->endInsertColumns();
        FSyncingHeader = false;
    }
    ApplyColumnWidth(index);
    ApplyExtraColumns();
}

void TListView::ColumnsAboutToClear() {
    // Names the list's own columns only; the extra ones behind them stay in the model.
    if (!Updating()) FModel->beginRemoveColumns({}, 0, FColumns.Count() - 1);
}

void TListView::ColumnsCleared() {
    if (!Updating()) FModel->endRemoveColumns();
    ApplyExtraColumns();
}

void TListView::ColumnChanged(int index) {
    // -1 is a column outside the collection. Inside an update the pending reset refreshes the
    // header anyway.
    if (index < 0 || Updating()) return;
    emit FModel->headerDataChanged(Qt::Horizontal, index, index);
    viewport()->update();
}

void TListView::ApplyColumnWidth(int index) {
    // A column added during an update may have no header section yet; EndUpdate then applies its
    // width through ApplyColumnWidths.
    if (index < 0 || index >= FColumns.Count() || index >= header()->count()) return;
    FSyncingHeader = true;
    header()->resizeSection(index, FColumns[index].Width());
    FSyncingHeader = false;
}

void TListView::ApplyColumnWidths() {
    for (int i = 0; i < FColumns.Count(); ++i)
        ApplyColumnWidth(i);
    ApplyExtraColumns();
}

// The header forgets its sections' sizes and hidden marks on a reset and moves them when columns
// come and go: the extra columns' are put back from what the list keeps.
void TListView::ApplyExtraColumns() {
    FSyncingHeader = true;
    for (int k = 0; k < ExtraColumnCount(); ++k) {
        const int section = ExtraSection(k);
        if (section >= header()->count()) break;
        const TExtra& extra = FExtras[static_cast<size_t>(k)];
        header()->setSectionHidden(section, !extra.Shown);
        // A hidden column's width waits in FExtras and is applied when it is shown again.
        if (extra.Shown) header()->resizeSection(section, extra.Width);
    }
    FSyncingHeader = false;
}

// The new column goes behind the last one, so numbers returned earlier stay valid. The result is
// the number the other extra-column methods take.
int TListView::AddExtraColumn(TExtraColumn column) {
    const int extra = ExtraColumnCount();
    const int section = FColumns.Count() + extra;
    if (!Updating()) FModel->beginInsertColumns({}, section, section);
    FExtras.push_back({std::move(column)});
    if (!Updating()) {
        FSyncingHeader = true;
        FModel->endInsertColumns();
        FSyncingHeader = false;
    }
    FCuts[section] = FExtras.back().Def.Cut;
    ApplyExtraColumns();
    return extra;
}

// `extra` must be a number AddExtraColumn returned; it is not checked here or in the two methods
// below.
void TListView::ShowExtraColumn(int extra, bool shown) {
    FExtras[static_cast<size_t>(extra)].Shown = shown;
    ApplyExtraColumns();
}

// Does not count as a drag, so the next FitColumns may replace this width.
void TListView::SetExtraColumnWidth(int extra, int width) {
    FExtras[static_cast<size_t>(extra)].Width = width;
    ApplyExtraColumns();
}

QString TListView::ExtraText(int extra, const TListItem& row) const {
    const TExtraColumn& def = FExtras[static_cast<size_t>(extra)].Def;
    // A column defined without a text function shows empty cells.
    return def.Text ? def.Text(row) : QString();
}
