/*
 * Builds the plain controls on Qt widgets: each visible one is a single object that is both a Qt
 * widget and a TControl, and its constructor passes `this` to the TControl side. Clicks and timer
 * ticks reach the program through std::function members that may be left empty. The splitter
 * spreads a drag over press, move and release, which share its start point, start size and
 * dragging flag. The check list stores the bytes it was given beside the text it shows, and a
 * delegate of its own paints the tick boxes.
 */
#include "platform/gui/StdCtrls.h"

#include "platform/gui/Colours.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

TPanel::TPanel(TComponent* owner, QWidget* parent) : QFrame(parent), TControl(owner, this) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

TToolBar::TToolBar(TComponent* owner, QWidget* parent) : QFrame(parent), TControl(owner, this) {
    setFrameStyle(QFrame::NoFrame);
    // Without a parent to measure, the bar starts 100 pixels wide.
    setGeometry(0, 0, parent ? parent->width() : 100, 29);
    SetAlign(TAlign::alTop);
}

TSpeedButton::TSpeedButton(TComponent* owner, QWidget* parent)
    : QToolButton(parent), TControl(owner, this) {
    // A click leaves the keyboard focus where it was, so a command run from the bar still finds
    // the user's control focused.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

TButton::TButton(TComponent* owner, QWidget* parent) : QPushButton(parent), TControl(owner, this) {
    // In a QDialog a push button is auto-default unless told otherwise, and Enter pressed in
    // another field could then click it.
    setAutoDefault(false);
    setDefault(false);
    // OnClick is looked up at each click, so it may be set or replaced at any time after
    // construction.
    QObject::connect(this, &QPushButton::clicked, [this] {
        if (OnClick) OnClick();
    });
}

TLabel::TLabel(TComponent* owner, QWidget* parent) : QLabel(parent), TControl(owner, this) {}

// The caption is kept as given, so Caption() returns the same bytes and not a conversion back from
// the Unicode text shown.
void TLabel::SetCaption(const AnsiString& caption) {
    FCaption = caption;
    setText(ToQString(caption));
}

void TLabel::SetAlignment(TAlignment a) {
    Qt::Alignment h = a == TAlignment::taCenter         ? Qt::AlignHCenter
                      : a == TAlignment::taRightJustify ? Qt::AlignRight
                                                        : Qt::AlignLeft;
    // QLabel centres its text vertically by default; AlignTop has to be given along with each
    // horizontal choice.
    setAlignment(h | Qt::AlignTop);
}

TBevel::TBevel(TComponent* owner, QWidget* parent) : QFrame(parent), TControl(owner, this) {
    // Mouse events pass through to whatever lies beneath, so a bevel laid over other controls does
    // not block them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.setPen(pal.color(QPalette::Dark));
    // The dark row sits directly above the light one, which reads as a groove: at height 10 they
    // are rows 8 and 9.
    p.drawLine(0, height() - 2, width() - 1, height() - 2);
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
}

TSplitter::TSplitter(TComponent* owner, QWidget* parent) : QWidget(parent), TControl(owner, this) {
    SetCursorVertical(false);
}

void TSplitter::SetCursorVertical(bool vertical) {
    setCursor(vertical ? Qt::SplitVCursor : Qt::SplitHCursor);
}

TControl* TSplitter::Neighbour() const {
    // The aligned sibling on the splitter's own side that touches it.
    QWidget* parent = parentWidget();
    if (!parent) return nullptr;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        TControl* c = TControl::FromWidget(w);
        if (!c || w == this || c->Align() != Align()) continue;
        // QRect's bottom() and right() are the last pixel inside, hence the + 1: a splitter at top
        // 100 with height 4 has bottom() 103, and its neighbour starts at 104.
        if (Align() == TAlign::alBottom && w->geometry().top() == geometry().bottom() + 1) return c;
        if (Align() == TAlign::alLeft && w->geometry().right() + 1 == geometry().left()) return c;
        if (Align() == TAlign::alTop && w->geometry().bottom() + 1 == geometry().top()) return c;
        if (Align() == TAlign::alRight && w->geometry().left() == geometry().right() + 1) return c;
    }
    return nullptr;
}

void TSplitter::mousePressEvent(QMouseEvent* e) {
    TControl* n = Neighbour();
    if (!n || e->button() != Qt::LeftButton) return;
    FDragging = true;
    // Global coordinates, because the splitter itself moves during the drag and positions relative
    // to it would shift along.
    FStart = e->globalPosition().toPoint();
    bool vertical = Align() == TAlign::alTop || Align() == TAlign::alBottom;
    FStartSize = vertical ? n->Height() : n->Width();
}

void TSplitter::mouseMoveEvent(QMouseEvent* e) {
    if (!FDragging) return;
    TControl* n = Neighbour();
    if (!n) return;
    // The distance counts from the press and not from the last move, so a size held at the minimum
    // follows the mouse again only once the pointer is back in range.
    QPoint d = e->globalPosition().toPoint() - FStart;
    const int minSize = 30;
    switch (Align()) {
    case TAlign::alBottom:
        // Bottom and right neighbours grow against the axis: from 150, a drag 20 pixels up (d.y()
        // is -20) gives 170.
        n->SetHeight(std::max(minSize, FStartSize - d.y()));
        break;
    case TAlign::alTop:
        n->SetHeight(std::max(minSize, FStartSize + d.y()));
        break;
    case TAlign::alLeft:
        n->SetWidth(std::max(minSize, FStartSize + d.x()));
        break;
    case TAlign::alRight:
        n->SetWidth(std::max(minSize, FStartSize - d.x()));
        break;
    default:
        break;
    }
    // The next move finds the neighbour by its touching edge again, so the siblings are laid out
    // anew after each change of size.
    TControl::Realign(parentWidget());
}

void TSplitter::mouseReleaseEvent(QMouseEvent*) {
    FDragging = false;
}

namespace {

// Draws an item as the style does and, on a dark background, a frame around its check box: a
// style may draw the box's outline from the window colour, which vanishes on a dark base, and an
// unticked box would then not show at all.
class TCheckItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QColor base = option.palette.color(QPalette::Base);
        if (Colours::Luminance(base) >= 0.5) return;
        QStyleOptionViewItem opt = option;
        // The option passed in does not yet hold the item's own data; the check indicator flag
        // appears once a copy is filled from the index.
        initStyleOption(&opt, index);
        if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator)) return;
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect box =
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        painter->save();
        painter->setPen(Colours::Dimmed(option.palette.color(QPalette::Text), base));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline is drawn one pixel wider and higher than its rectangle, so the
        // rectangle shrinks by one to stay on the box.
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

} // namespace

TCheckListBox::TCheckListBox(TComponent* owner, QWidget* parent)
    : QListWidget(parent), TControl(owner, this) {
    setUniformItemSizes(true);
    // The view does not own its delegate; the parent given here is what deletes it.
    setItemDelegate(new TCheckItemDelegate(this));
}

void TCheckListBox::AddItem(const AnsiString& text) {
    auto* item = new QListWidgetItem(ToQString(text), this);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    // The item keeps the caller's bytes as they were, so ItemText gives back exactly what was
    // added even where the shown text could not round-trip through the code page.
    item->setData(Qt::UserRole, QByteArray::fromStdString(text));
}

// takeItem hands the item over to the caller, who must delete it; for an index out of range it
// gives null, and the delete does nothing.
void TCheckListBox::DeleteItem(int index) {
    delete takeItem(index);
}

AnsiString TCheckListBox::ItemText(int index) const {
    return item(index)->data(Qt::UserRole).toByteArray().toStdString();
}

bool TCheckListBox::Checked(int index) const {
    return item(index)->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool checked) {
    item(index)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TCheckListBox::SetItemHeight(int h) {
    for (int i = 0; i < count(); ++i)
        item(i)->setSizeHint(QSize(-1, std::max(h, fontMetrics().height())));
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    // One second until SetInterval changes it; nothing ticks before SetEnabled(true).
    FTimer.setInterval(1000);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
        if (OnTimer) OnTimer();
    });
}

// Enabling a timer that already runs starts its interval over.
void TTimer::SetEnabled(bool on) {
    if (on)
        FTimer.start();
    else
        FTimer.stop();
}
