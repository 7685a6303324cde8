#pragma once
// The extension list's added items in the window: the items of clbFileExt after the six fixed
// ones, added and removed from the list's right-click menu or the options dialog
// (ExtensionItems.h has their rules and their storage). Every search takes the ticked items,
// added ones as the six.

#include "platform/gui/StdCtrls.h"

#include <memory>
#include <vector>

class QMenu;
class QPoint;
class QWidget;

class TExtensionList {
public:
    // Works on `list`, which holds the six fixed items first; the add dialog opens over
    // `window`, in its font.
    TExtensionList(QWidget& window, TCheckListBox& list);

    // The items after the six fixed ones, in list order.
    std::vector<AnsiString> AddedExtensions() const;
    // Appends `item` ticked, or shows the message that says which rule refuses it; true when
    // added.
    bool AddExtension(const AnsiString& item);
    // Removes the item at `index` when it is an added one (the six stay); its stored tick goes at
    // the next save.
    void RemoveExtension(int index);
    // Makes the added items `added`, in that order (the dialog's); an item kept keeps its tick, a
    // new one is ticked.
    void SetAddedExtensions(const std::vector<AnsiString>& added);
    // The added items removed since the start, in the order they went: the save erases their
    // stored ticks.
    const std::vector<AnsiString>& RemovedExtensions() const { return FRemoved; }

    // The list's right-click menu on the item at `index` (-1: none): add an item, remove this one
    // (only an added one).
    std::unique_ptr<QMenu> NewExtensionMenu(int index);
    // Runs that menu for the item at `at`, a point of the list's viewport.
    void ExtensionMenuAt(const QPoint& at);
    // Asks for an item to add until one is accepted or the user cancels.
    void AddExtensionDialog();

private:
    std::vector<AnsiString> ExtensionItems() const; // every item, in list order

    QWidget& FWindow;
    TCheckListBox& FList;
    std::vector<AnsiString> FRemoved;
};
