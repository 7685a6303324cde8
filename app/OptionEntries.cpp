/*
 * Ties one current set of search options to the widgets that show and change it. The constructor
 * builds the actions and connects them; a triggered entry and an accepted dialog both end in
 * SetOptions, which stores the set, refreshes the widgets through Show and then tells the host.
 * FEntries runs parallel to the option table, so one index serves both.
 */
#include "app/OptionEntries.h"

#include "app/SearchOptionsUnit.h"
#include "search/OptionTable.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

namespace {

// An entry of `window`, its key working wherever the focus is in the window.
QAction* newEntry(QWidget* window, const char* caption, const QString& name,
                  const QKeySequence& key, bool checkable) {
    auto* action = new QAction(QString::fromUtf8(caption), window);
    action->setObjectName(name);
    action->setShortcut(key);
    action->setCheckable(checkable);
    // An action's shortcut takes effect once the action has been added to a widget; the parent
    // given above only settles ownership.
    window->addAction(action);
    return action;
}

} // namespace

TOptionEntries::TOptionEntries(QWidget* window, QLineEdit* box, THost host)
    : FWindow(window), FBox(box), FHost(std::move(host)) {
    // Sized for the whole table first, so a row without a key leaves a null, which the loops over
    // FEntries have to test for.
    FEntries.resize(OptionRows().size());
    for (size_t i = 0; i < OptionRows().size(); ++i) {
        const TOptionRow& row = OptionRows()[i];
        if (!row.Key) continue;
        FEntries[i] = newEntry(window, row.Caption, QString("a") + row.Name,
                               QKeySequence(Qt::ALT | Qt::Key(row.Key)), true);
        // Triggered only by the user: setting the checks from the options triggers nothing.
        connect(FEntries[i], &QAction::triggered, this, [this, &row](bool on) {
            TSearchOptions o = FOptions;
            SetTicked(row, o, on);
            SetOptions(o);
        });
    }
    aSearchOptions =
        newEntry(window, "搜尋選項…", "aSearchOptions", QKeySequence(Qt::ALT | Qt::Key_O), false);
    connect(aSearchOptions, &QAction::triggered, this, [this] { OptionsDialog(); });

    aOptionsMarker = box->addAction(OptionsMarkerIcon(), QLineEdit::TrailingPosition);
    aOptionsMarker->setObjectName("aOptionsMarker");
    connect(aOptionsMarker, &QAction::triggered, this, [this] { OptionsDialog(); });
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        std::unique_ptr<QMenu> menu = NewSearchBoxMenu();
        menu->exec(FBox->mapToGlobal(at));
    });
    // Comes last because Show uses both the entries and the marker.
    Show(FOptions);
}

// FOptions is assigned before the host is called, so a host that reads Options() in its callback
// gets the new set.
void TOptionEntries::SetOptions(const TSearchOptions& options) {
    FOptions = options;
    Show(options);
    FHost.OptionsChanged(options);
}

void TOptionEntries::Show(const TSearchOptions& options) {
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i]) FEntries[i]->setChecked(Ticked(OptionRows()[i], options));
    aOptionsMarker->setVisible(!options.IsDefault());
    QString tip = OptionsMarkerToolTip(options);
    if (options.UseIndex && !FIndexNote.isEmpty()) tip += QString::fromUtf8("\n") + FIndexNote;
    aOptionsMarker->setToolTip(tip);
}

void TOptionEntries::SetIndexNote(const QString& note) {
    FIndexNote = note;
    Show(FOptions);
}

// The result is also null when no row of the table has this field.
QAction* TOptionEntries::Entry(bool TSearchOptions::*field) const {
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (OptionRows()[i].Field == field) return FEntries[i];
    return nullptr;
}

// The caller owns the menu, but the actions stay the window's: destroying the menu leaves them
// usable for the next one.
std::unique_ptr<QMenu> TOptionEntries::NewSearchBoxMenu() {
    std::unique_ptr<QMenu> menu(FBox->createStandardContextMenu());
    menu->setFont(FWindow->font());
    menu->addSeparator();
    for (QAction* entry : FEntries)
        if (entry) menu->addAction(entry);
    menu->addAction(aSearchOptions);
    return menu;
}

void TOptionEntries::OptionsDialog() {
    TfSearchOptions dialog(FOptions, FWindow);
    dialog.setFont(FWindow->font());
    dialog.SetExtensions(FHost.AddedExtensions());
    if (dialog.exec() != QDialog::Accepted) return;
    // OptionsChanged therefore runs before the host is given the dialog's extension list.
    SetOptions(dialog.Options());
    FHost.SetAddedExtensions(dialog.Extensions());
}
