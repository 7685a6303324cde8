/*
 * Keeps an editable drop-down's own byte strings and selected index in step with Qt's items. A
 * list change first updates the strings and FItemIndex, then goes through ChangeQtItems, which
 * alters the Qt side and puts the edit text back. Typing arrives through the line edit's
 * textChanged signal and is matched against the strings; picks arrive through activated. FSyncing
 * marks changes made by the code itself, so that both handlers ignore them.
 */
#include "platform/gui/ComboBox.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// Rows of the drop-down list at the box's item height.
class TItemHeightDelegate : public QStyledItemDelegate {
public:
    TItemHeightDelegate(const TComboBox& box, QObject* parent)
        : QStyledItemDelegate(parent), FBox(box) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(FBox.ItemHeight());
        return s;
    }

private:
    const TComboBox& FBox;
};

} // namespace

// ---- TComboBoxItems ----------------------------------------------------------------------------

void TComboBoxItems::CheckIndex(int index, int limit) const {
    if (index < 0 || index >= limit)
        RaiseListIndexError(index);
}

const AnsiString& TComboBoxItems::Strings(int index) const {
    CheckIndex(index, Count());
    return FStrings[static_cast<size_t>(index)];
}

int TComboBoxItems::Add(const AnsiString& text) {
    Insert(Count(), text);
    return Count() - 1;
}

void TComboBoxItems::Insert(int index, const AnsiString& text) {
    CheckIndex(index, Count() + 1);
    FStrings.insert(FStrings.begin() + index, text);
    // An item inserted at or before the selected one pushes it down: selection 2, insert at 2,
    // gives 3. With no selection, -1 is below every valid index and stays.
    if (FOwner->FItemIndex >= index) ++FOwner->FItemIndex;
    FOwner->ChangeQtItems([&] { FOwner->insertItem(index, ToQString(text)); });
}

void TComboBoxItems::Delete(int index) {
    CheckIndex(index, Count());
    FStrings.erase(FStrings.begin() + index);
    int& selected = FOwner->FItemIndex;
    if (selected == index)
        selected = -1;
    else if (selected > index)
        --selected;
    FOwner->ChangeQtItems([&] { FOwner->removeItem(index); });
}

void TComboBoxItems::Clear() {
    Assign({});
}

int TComboBoxItems::IndexOf(std::string_view text) const {
    for (int i = 0; i < Count(); ++i)
        if (FStrings[static_cast<size_t>(i)] == text) return i;
    return -1;
}

void TComboBoxItems::Assign(const std::vector<AnsiString>& items) {
    FStrings = items;
    FOwner->FItemIndex = -1;
    FOwner->ChangeQtItems([&] {
        FOwner->clear();
        QStringList list;
        list.reserve(static_cast<qsizetype>(items.size()));
        for (const auto& s : items)
            list.append(ToQString(s));
        FOwner->addItems(list);
    });
}

// ---- TComboBox ---------------------------------------------------------------------------------

TComboBox::TComboBox(TComponent* owner, QWidget* parent)
    : QComboBox(parent), TControl(owner, this) {
    // Must come first: a box that is not editable has no line edit and no completer to set up
    // below.
    setEditable(true);
    // Keeps Enter from adding a typed text to Qt's items, where FStrings would not have it.
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    completer()->setCompletionMode(QCompleter::InlineCompletion);
    completer()->setCaseSensitivity(Qt::CaseSensitive);
    view()->setItemDelegate(new TItemHeightDelegate(*this, view()));
    QObject::connect(lineEdit(), &QLineEdit::textChanged, this,
                     [this](const QString& text) { EditTextChanged(text); });
    // With the items "a", "b", "a", a text match alone would report 0 for a pick of the last one;
    // the index given here is 2.
    QObject::connect(this, &QComboBox::activated, this, [this](int index) {
        if (!FSyncing) FItemIndex = index;
    });
}

TComboBox::~TComboBox() = default;

const TClassInfo& TComboBox::StaticClassInfo() {
    using C = TComboBox;
    // The table order is the record order, so ItemIndex and Text are read before the items they
    // refer to.
    static const TClassInfo info{
        "TComboBox",
        &TControl::StaticClassInfo(),
        {
            IntegerProp<C>("ItemHeight", &C::ItemHeight, &C::SetItemHeight),
            IntegerProp<C>("ItemIndex", &C::ItemIndex, &C::SetItemIndex, -1),
            IntegerProp<C>("TabOrder", &C::TabOrder, &C::SetTabOrder, -1),
            TextProp<C>("Text", &C::Text, &C::SetText),
            StringsProp<C>(
                "Items.Strings", [](const C& c) -> const TComboBoxItems& { return c.Items(); },
                &C::SetItemStrings),
        }};
    return info;
}

AnsiString TComboBox::Text() const {
    return FromQString(lineEdit()->text());
}

void TComboBox::SetText(const AnsiString& text) {
    FSyncing = true;
    lineEdit()->setText(ToQString(text));
    FSyncing = false;
    FItemIndex = FItems.IndexOf(text);
    SyncQtIndex();
}

void TComboBox::SetItemIndex(int index) {
    if (IsLoading()) {
        FLoadedIndex = index;
        return;
    }
    if (index < -1 || index >= FItems.Count()) index = -1;
    FItemIndex = index;
    FSyncing = true;
    setCurrentIndex(index);
    lineEdit()->setText(index >= 0 ? ToQString(FItems.Strings(index)) : QString());
    FSyncing = false;
}

void TComboBox::SetItemHeight(int height) {
    FItemHeight = height;
    view()->doItemsLayout();
}

void TComboBox::BeginLoading() {
    TControl::BeginLoading();
    FLoadedIndex = -1;
}

void TComboBox::Loaded() {
    // The base class goes first: while IsLoading() still holds, SetItemIndex would just store the
    // index again.
    TControl::Loaded();
    // Applied now that the items are in. This replaces the loaded edit text with the item's, or
    // empties it if the index is out of range; without a recorded index the loaded text stays.
    if (FLoadedIndex != -1) SetItemIndex(FLoadedIndex);
    FLoadedIndex = -1;
}

void TComboBox::EditTextChanged(const QString& text) {
    if (FSyncing) return;
    FItemIndex = FItems.IndexOf(FromQString(text));
}

void TComboBox::SyncQtIndex() {
    // An empty change is enough, since the restoring half of ChangeQtItems moves Qt's current
    // index.
    ChangeQtItems([] {});
}

void TComboBox::ChangeQtItems(const std::function<void()>& change) {
    FSyncing = true;
    QString text = lineEdit()->text();
    int cursor = lineEdit()->cursorPosition();
    change();
    // FItemIndex must already hold its new value when this runs. Selecting an item writes its text
    // into the edit field, so the saved text and cursor are put back after this step, not before.
    if (currentIndex() != FItemIndex) setCurrentIndex(FItemIndex);
    if (lineEdit()->text() != text) {
        lineEdit()->setText(text);
        lineEdit()->setCursorPosition(cursor);
    }
    FSyncing = false;
}
