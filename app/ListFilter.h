#pragma once
// The filter over the result list's rows: Ctrl+F (or the list menu's 篩選清單) shows a line under
// the list; what is typed there narrows the shown rows to those whose path holds it (ASCII
// letters folded); Escape, in the line or the list, clears it and hides the line. The rows stay
// the list's, in its order: the saved list keeps every row, and the filter is not stored.

#include "platform/gui/Controls.h"

#include <QWidget>

class QLineEdit;
class QMenu;
class TForm;
class TListView;

class TListFilter : public QWidget, public TControl {
public:
    // The line is a child of `window`, hidden and unaligned until shown, so the layout at start
    // is the window description's; it filters `list`.
    TListFilter(TForm& window, TListView& list);

    // Shows the line (aligned under the list) and puts the focus in it.
    void Open();
    // Clears the filter, hides the line and gives the focus back to the list.
    void Close();
    bool IsOpen() const { return !isHidden(); }
    // The list menu's entry that opens the line.
    void AddEntry(QMenu& menu);

    QLineEdit* Edit() const { return FEdit; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    TListView& FList;
    QLineEdit* FEdit;
};
