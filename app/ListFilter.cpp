/*
 * Runs a one-line filter whose text field drives the list directly: each text change goes to the
 * list's SetRowFilter, so there is no apply step. The shortcut and the menu entry both lead to
 * Open, and Escape reaches Close through an event filter set on both the field and the list.
 */
#include "app/ListFilter.h"

#include "platform/gui/Forms.h"
#include "platform/gui/ListView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>

namespace {

// A line of the window's font and its frame.
constexpr int FilterHeight = 26;

} // namespace

TListFilter::TListFilter(TForm& window, TListView& list)
    : QWidget(&window), TControl(&window, this), FList(list), FEdit(new QLineEdit(this)) {
    SetName("lvFilter");
    SetBounds(0, 0, 0, FilterHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(QString::fromUtf8("篩選路徑："), this));
    layout->addWidget(FEdit, 1);
    FEdit->setClearButtonEnabled(true);
    FEdit->setPlaceholderText(QString::fromUtf8("路徑含有的文字（不分英文大小寫），Esc 關閉"));
    FEdit->installEventFilter(this);
    FList.installEventFilter(this); // Escape in the list closes an open line too
    hide();
    QObject::connect(FEdit, &QLineEdit::textChanged, this,
                     [this](const QString& text) { FList.SetRowFilter(FromQString(text)); });
    auto* key = new QShortcut(QKeySequence::Find, &window);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, this, [this] { Open(); });
}

void TListFilter::Open() {
    // When the line is already open, only the focus and the selection below apply, so typing
    // replaces the old text.
    if (isHidden()) {
        // Aligned anew, so that the line sits next to the list, inside anything shown before.
        SetAlign(TAlign::alNone);
        show();
        SetAlign(TAlign::alBottom);
    }
    FEdit->setFocus();
    FEdit->selectAll();
}

void TListFilter::Close() {
    // Emptying the field fires textChanged, which hands the list an empty filter; hiding alone
    // would leave the rows narrowed.
    FEdit->clear();
    hide();
    SetAlign(TAlign::alNone);
    FList.setFocus();
}

void TListFilter::AddEntry(QMenu& menu) {
    // The part after the TAB is only shown as the key; the QShortcut made in the constructor does
    // the work.
    QAction* entry = menu.addAction(QString::fromUtf8("篩選清單…\t") +
                                        QKeySequence(QKeySequence::Find).toString(),
                                    [this] { Open(); });
    entry->setEnabled(FList.Items().Count() > 0); // nothing to filter in an empty list
}

bool TListFilter::eventFilter(QObject* watched, QEvent* event) {
    // While the line is hidden, Escape in the list is not taken and goes on to the list as usual.
    const bool ours = watched == FEdit || (watched == &FList && IsOpen());
    if (ours && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
