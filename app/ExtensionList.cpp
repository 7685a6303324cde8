/*
 * Changes the added rows of the check list box on behalf of the menu, the add dialog and the
 * options dialog. The box is the only record of the current items; the class itself stores just
 * the removed ones in FRemoved, which must outlast their rows. Rows before FixedItems are never
 * deleted here, and additions go through AddExtension, which checks an item against the rows
 * present at that moment.
 */
#include "app/ExtensionList.h"

#include "app/ExtensionItems.h"
#include "app/SearchOptionsUnit.h"
#include "platform/core/CodePage.h"
#include "platform/gui/Forms.h"

#include <QInputDialog>
#include <QMenu>

#include <algorithm>

namespace {

const int FixedItems = static_cast<int>(FixedExtensionItems().size());

} // namespace

TExtensionList::TExtensionList(QWidget& window, TCheckListBox& list)
    : FWindow(window), FList(list) {}

std::vector<AnsiString> TExtensionList::AddedExtensions() const {
    std::vector<AnsiString> items = ExtensionItems();
    // Needs at least FixedItems rows in the box; with fewer, the erase range would run past the
    // end.
    items.erase(items.begin(), items.begin() + FixedItems);
    return items;
}

std::vector<AnsiString> TExtensionList::ExtensionItems() const {
    std::vector<AnsiString> items;
    for (int i = 0; i < FList.Count(); ++i)
        items.push_back(FList.ItemText(i));
    return items;
}

bool TExtensionList::AddExtension(const AnsiString& item) {
    const std::vector<AnsiString> listed = ExtensionItems();
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes();
    const TItemRefusal why = RefuseExtensionItem(item, listed, lead);
    if (why != TItemRefusal::None) {
        Application->MessageBox(ExtensionItemMessage(item, why, listed, lead));
        return false;
    }
    FList.AddItem(item);
    FList.SetChecked(FList.Count() - 1, true);
    return true;
}

void TExtensionList::RemoveExtension(int index) {
    if (index < FixedItems || index >= FList.Count()) return;
    // The text is taken before the row is deleted, since the row is its only source.
    FRemoved.push_back(FList.ItemText(index));
    FList.DeleteItem(index);
}

void TExtensionList::SetAddedExtensions(const std::vector<AnsiString>& added) {
    // Names and ticks are copied out first because the rows are all deleted and added afresh,
    // which gives the new order. With .md unticked and .log ticked before, and .log and .rst asked
    // for, .md goes to FRemoved, .log returns ticked and .rst starts ticked.
    std::vector<std::pair<AnsiString, bool>> before;
    for (int i = FixedItems; i < FList.Count(); ++i)
        before.emplace_back(FList.ItemText(i), FList.Checked(i));
    for (const auto& [item, ticked] : before)
        if (std::find(added.begin(), added.end(), item) == added.end()) FRemoved.push_back(item);
    while (FList.Count() > FixedItems)
        FList.DeleteItem(FList.Count() - 1);
    for (const AnsiString& item : added) {
        auto kept = std::find_if(before.begin(), before.end(),
                                 [&](const auto& b) { return b.first == item; });
        // A refused item has added no row, so going on would set the tick of the row before it.
        if (!AddExtension(item)) continue;
        if (kept != before.end()) FList.SetChecked(FList.Count() - 1, kept->second);
    }
}

std::unique_ptr<QMenu> TExtensionList::NewExtensionMenu(int index) {
    auto menu = std::make_unique<QMenu>();
    menu->setFont(FWindow.font());
    QAction* add =
        menu->addAction(QString::fromUtf8("新增副檔名…"), [this] { AddExtensionDialog(); });
    add->setObjectName("aAddExtension");
    const bool added = index >= FixedItems && index < FList.Count();
    const QString caption =
        added ? QString::fromUtf8("移除「%1」").arg(ToQString(FList.ItemText(index)))
              : QString::fromUtf8("移除副檔名");
    // The item is kept, not its row: the entry looks for it again when it is taken.
    const AnsiString item = added ? FList.ItemText(index) : AnsiString();
    QAction* remove = menu->addAction(caption, [this, item] {
        // The return ends the loop once a row is deleted, so the shifted indexes are not used. If
        // the item is gone by then, nothing happens.
        for (int i = FixedItems; i < FList.Count(); ++i)
            if (FList.ItemText(i) == item) return RemoveExtension(i);
    });
    remove->setObjectName("aRemoveExtension");
    remove->setEnabled(added);
    return menu;
}

void TExtensionList::ExtensionMenuAt(const QPoint& at) {
    const QModelIndex row = FList.indexAt(at);
    // The menu is a temporary that lives until exec returns, so it stays alive while it is shown.
    // A click on no row gives -1, which leaves the remove entry disabled.
    NewExtensionMenu(row.isValid() ? row.row() : -1)->exec(FList.viewport()->mapToGlobal(at));
}

void TExtensionList::AddExtensionDialog() {
    QString typed;
    const std::vector<AnsiString> listed = ExtensionItems();
    for (;;) {
        // A new dialog each round, filled with what was typed last, so a refused entry can be
        // corrected instead of retyped.
        QInputDialog input(&FWindow);
        input.setObjectName("fAddExtension");
        input.setFont(FWindow.font());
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
