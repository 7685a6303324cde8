#pragma once
// What the last completed search skipped (with the option to skip what can't be read), and the
// list of it, path and reason, that the result list's menu entry 略過的項目 (N)… opens.

#include "search/FileSearch.h"

#include <utility>
#include <vector>

class QMenu;
class QWidget;

class TSkippedItems {
public:
    // The list opens over `window`, in its font.
    explicit TSkippedItems(QWidget& window) : FWindow(window) {}

    // What the fill's search skipped, in the order it skipped them.
    void Set(std::vector<TSkipped> skipped) { FSkipped = std::move(skipped); }
    const std::vector<TSkipped>& Items() const { return FSkipped; }

    // Adds the entry that opens the list (after a separator unless `menu` is empty); nothing when
    // nothing was skipped.
    void AddEntry(QMenu& menu);
    // Shows the list, modal, until the user closes it.
    void Show();

private:
    QWidget& FWindow;
    std::vector<TSkipped> FSkipped;
};
