#include "components/SortedListView.h"

namespace {

unsigned char fold(char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 0x61 && b <= 0x7A) ? static_cast<unsigned char>(b - 0x20) : b;
}

} // namespace

TSortedListView::TSortedListView(TComponent* owner, QWidget* parent) : TListView(owner, parent) {}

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

const AnsiString& TSortedListView::GetValue(const TListItem& row) const {
    static const AnsiString empty;
    if (FColumnToSort == 0) return row.Caption;
    if (FColumnToSort < 0) return empty;
    auto k = static_cast<size_t>(FColumnToSort - 1);
    return k < row.SubItems.size() ? row.SubItems[k] : empty;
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

int TSortedListView::CompareItems(const TListItem& row1, const TListItem& row2, intptr_t) const {
    const AnsiString& t1 = GetValue(row1);
    const AnsiString& t2 = GetValue(row2);
    if (t1 == t2) return 0;
    if (NumericColumn() && t1.size() != t2.size()) {
        int d = static_cast<int>(t1.size()) - static_cast<int>(t2.size());
        return FDescend ? d : -d;
    }
    return FDescend ? CompareFolded(t1, t2) : CompareFolded(t2, t1);
}

void TSortedListView::SortItems() {
    CustomSort([this](const TListItem& a, const TListItem& b, intptr_t context) {
        return CompareItems(a, b, context);
    });
}

void TSortedListView::ColClick(TListColumn& column) {
    TListView::ColClick(column);
    if (SortType() == TSortType::stNone) return;
    int index = column.Index();
    if (index == FColumnToSort)
        FDescend = !FDescend;
    else
        FColumnToSort = index;
    SortItems();
}
