/*
 * Moves the combo box's current text to the front of its item list, so the items themselves are
 * the history.
 */
#include "components/MemoComboBox.h"

TMemoComboBox::TMemoComboBox(TComponent* owner, QWidget* parent) : TComboBox(owner, parent) {}

TMemoComboBox::~TMemoComboBox() = default;

const TClassInfo& TMemoComboBox::StaticClassInfo() {
    using C = TMemoComboBox;
    static const TClassInfo info{
        "TMemoComboBox",
        &TComboBox::StaticClassInfo(),
        {
            IntegerProp<C>("MaxMemory", &C::MaxMemory, &C::SetMaxMemory, 10),
        }};
    return info;
}

void TMemoComboBox::Record() {
    AnsiString text = Text();
    if (ItemIndex() != 0) {
        Items().Insert(0, text);
        SetItemIndex(0);
    }
    // Runs backwards so that a deletion shifts only items already checked, and stops at 1 to spare
    // item 0.
    for (int i = Items().Count() - 1; i >= 1; --i)
        if (Items()[i] == text) Items().Delete(i);
    if (FMaxMemory >= 1 && Items().Count() > FMaxMemory) Items().Delete(FMaxMemory - 1);
}
