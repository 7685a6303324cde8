#pragma once
// The search options in the main window: a menu entry with its key for each row of the option
// table that has a key, the entry that opens the options dialog, the search box's context menu
// that holds them, and the marker at the right end of the search box. It holds the options the
// next search reads. The window creates it and hands it what it needs; it knows nothing else of
// the window.

#include "platform/core/SysUtils.h"
#include "search/SearchOptions.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QWidget;

class TOptionEntries : public QObject {
public:
    // What the entries need of the window beyond the widgets they sit on.
    struct THost {
        // The extension list's added items, which the options dialog shows and sets.
        std::function<std::vector<AnsiString>()> AddedExtensions;
        std::function<void(const std::vector<AnsiString>&)> SetAddedExtensions;
        // Called with the options whenever they are set: what outside the entries follows them.
        std::function<void(const TSearchOptions&)> OptionsChanged;
    };
    // The entries belong to `window`, their keys working wherever the focus is in it; the marker
    // and the context menu sit on `box`. The options start as the defaults, the host not told.
    TOptionEntries(QWidget* window, QLineEdit* box, THost host);

    const TSearchOptions& Options() const { return FOptions; }
    // Sets the options and what shows them: the entries' checks, the marker and its tooltip; then
    // tells the host.
    void SetOptions(const TSearchOptions& options);
    // What the marker's tooltip says of the last search's index below the options (empty:
    // nothing), shown while the index is among them.
    void SetIndexNote(const QString& note);
    // The search box's context menu: its edit entries, a separator, then the options' entries
    // (checkable, in the table's order) and the dialog's.
    std::unique_ptr<QMenu> NewSearchBoxMenu();
    // Opens the options dialog; OK takes the options and the added items it shows.
    void OptionsDialog();

    // The entry of the option table's row for `field` ("a" + the row's name); null for a row
    // without a key.
    QAction* Entry(bool TSearchOptions::*field) const;
    QAction* aSearchOptions; // 搜尋選項…, Alt+O
    // Shown while an option differs from its default, its tooltip naming them; a click opens the
    // dialog.
    QAction* aOptionsMarker;

private:
    // The entries' checks, the marker and its tooltip for `options`.
    void Show(const TSearchOptions& options);
    QWidget* FWindow;
    QLineEdit* FBox;
    THost FHost;
    TSearchOptions FOptions;
    QString FIndexNote;
    std::vector<QAction*>
        FEntries; // the entry of each row of the option table, by row; null without a key
};
