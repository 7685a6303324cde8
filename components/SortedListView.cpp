#include "components/SortedListView.h"

#include "platform/core/Bytes.h"

#include <QHeaderView>
#include <algorithm>

namespace {

unsigned char fold(char c) {
    return static_cast<unsigned char>(Bytes::FoldAscii(c));
}

// A key's number as one rank: 0 for a text that stands for no number, else the number plus 1.
uint64_t rank(const std::optional<uint64_t>& number) {
    return number ? *number + 1 : 0;
}

} // namespace

TSortedListView::TSortedListView(TComponent* owner, QWidget* parent) : TListView(owner, parent) {
    ShowSortMark(false);
    QObject::connect(model(), &QAbstractItemModel::modelReset, this,
                     [this] { ShowSortMark(false); });
    QObject::connect(model(), &QAbstractItemModel::rowsInserted, this,
                     [this] { ShowSortMark(false); });
}

TSortedListView::~TSortedListView() = default;

const TClassInfo& TSortedListView::StaticClassInfo() {
    using C = TSortedListView;
    static const TClassInfo info{
        "TSortedListView",
        &TListView::StaticClassInfo(),
        {
            IntegerProp<C>("ColumnToSort", &C::ColumnToSort, &C::SetColumnToSort, 0),
            BooleanProp<C>("Descend", &C::Descend, &C::SetDescend, true),
        }};
    return info;
}

void TSortedListView::SetColumnToSort(int value) {
    FColumnToSort = value;
    SortItems();
}

void TSortedListView::SetDescend(bool value) {
    FDescend = value;
    SortItems();
}

std::string_view TSortedListView::GetValue(const TListItem& row) const {
    if (FColumnToSort == 0) return row.Caption;
    if (FColumnToSort < 0) return {};
    auto k = static_cast<size_t>(FColumnToSort - 1);
    return k < row.SubItems.size() ? std::string_view(row.SubItems[k]) : std::string_view();
}

int TSortedListView::CompareFolded(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = fold(a[i]);
        unsigned char y = fold(b[i]);
        if (x != y) return static_cast<int>(x) - static_cast<int>(y);
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool TSortedListView::NumericColumn() const {
    return FColumnToSort >= 0 && FColumnToSort < Columns().Count() &&
           Columns()[FColumnToSort].Tag() != 0;
}

void TSortedListView::SetSortKey(int column, TSortKey key) {
    if (key)
        FSortKeys[column] = std::move(key);
    else
        FSortKeys.erase(column);
}

const TSortedListView::TSortKey* TSortedListView::SortKey() const {
    auto found = FSortKeys.find(FColumnToSort);
    return found == FSortKeys.end() ? nullptr : &found->second;
}

int TSortedListView::CompareItems(const TListItem& row1, const TListItem& row2, intptr_t) const {
    const std::string_view t1 = GetValue(row1);
    const std::string_view t2 = GetValue(row2);
    if (t1 == t2) return 0;
    if (const TSortKey* key = SortKey()) {
        uint64_t r1 = rank((*key)(t1));
        uint64_t r2 = rank((*key)(t2));
        if (r1 != r2) return (r1 < r2) == FDescend ? -1 : 1;
    }
    if (NumericColumn() && t1.size() != t2.size()) {
        int d = static_cast<int>(t1.size()) - static_cast<int>(t2.size());
        return FDescend ? d : -d;
    }
    return FDescend ? CompareFolded(t1, t2) : CompareFolded(t2, t1);
}

// The custom sort with CompareItems, run over keys taken once. CompareItems orders by the sort
// key's rank first (a column with a key), then by byte length (numeric column), then by the folded
// bytes as unsigned values with a prefix first, and finds two texts equal exactly when their folded
// forms are equal. So a stable sort of the folded keys, kept in one buffer, gives the very order a
// stable sort with CompareItems gives, without reaching into every row's texts for each of the n
// log n comparisons.
void TSortedListView::SortItems() {
    struct Key {
        uint64_t Rank;
        size_t Offset;
        size_t Length;
        int Row;
    };
    const std::vector<TListItem>& rows = Items().Rows();
    const TSortKey* sortKey = SortKey();
    std::string folded;
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string_view text = GetValue(rows[i]);
        uint64_t r = sortKey ? rank((*sortKey)(text)) : 0;
        keys.push_back({r, folded.size(), text.size(), static_cast<int>(i)});
        for (char c : text)
            folded.push_back(static_cast<char>(fold(c)));
    }
    bool numeric = NumericColumn();
    bool ascending = FDescend;
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.Rank != b.Rank) return ascending ? a.Rank < b.Rank : a.Rank > b.Rank;
        if (numeric && a.Length != b.Length)
            return ascending ? a.Length < b.Length : a.Length > b.Length;
        // char_traits<char> compares bytes as unsigned values.
        std::string_view x(folded.data() + a.Offset, a.Length);
        std::string_view y(folded.data() + b.Offset, b.Length);
        int c = x.compare(y);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<int> order;
    order.reserve(keys.size());
    for (const Key& k : keys)
        order.push_back(k.Row);
    ApplyOrder(order);
    // An empty list shows no order, unless a header click asked for one (ColClick).
    ShowSortMark(!rows.empty());
}

// The header flips its own mark on a click; the mark always says what this list did.
void TSortedListView::ShowSortMark(bool shown) {
    QHeaderView* h = header();
    h->setSortIndicator(FColumnToSort, FDescend ? Qt::AscendingOrder : Qt::DescendingOrder);
    h->setSortIndicatorShown(shown && FColumnToSort >= 0 && FColumnToSort < Columns().Count());
}

void TSortedListView::ShowSortMarkAt(int section, bool ascending) {
    header()->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    header()->setSortIndicatorShown(true);
}

bool TSortedListView::SortMarkShown() const {
    return header()->isSortIndicatorShown();
}

int TSortedListView::SortMarkColumn() const {
    return header()->sortIndicatorSection();
}

bool TSortedListView::SortMarkAscending() const {
    return header()->sortIndicatorOrder() == Qt::AscendingOrder;
}

void TSortedListView::ColClick(TListColumn& column) {
    TListView::ColClick(column);
    if (SortType() == TSortType::stNone) return ShowSortMark(SortMarkShown());
    int index = column.Index();
    if (index == FColumnToSort)
        FDescend = !FDescend;
    else
        FColumnToSort = index;
    SortItems();
    ShowSortMark(true);
}
