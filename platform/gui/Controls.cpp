/*
 * Ties a Qt widget to its component half and lays aligned controls out along the edges of their
 * parent. The link is a pointer kept in a dynamic property of the widget; Realign uses it to find
 * the controls among a parent's children. SetAlign fixes a control's turn and has the parent
 * watched by an event filter. From then on a resize of the parent, like SetBounds on an aligned
 * control, runs Realign again.
 */
#include "platform/gui/Controls.h"

#include "platform/core/CodePage.h"

#include <QEvent>
#include <QVariant>
#include <algorithm>

namespace {

const char* const ControlProperty = "zelmoraControl";

// Re-lays out a parent's aligned children whenever the parent changes size.
class TAlignFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            TControl::Realign(static_cast<QWidget*>(watched));
        return false;
    }
};

void watchParent(QWidget* parent) {
    // The property lets further aligned children share the parent's one filter; a second filter
    // would lay everything out twice per resize.
    if (!parent || parent->property("zelmoraAlignWatched").toBool()) return;
    parent->setProperty("zelmoraAlignWatched", true);
    parent->installEventFilter(new TAlignFilter(parent));
}

} // namespace

QString ToQString(std::string_view ansi) {
    return QString::fromStdString(CodePage::ToUtf8(ansi));
}

AnsiString FromQString(const QString& text) {
    return CodePage::FromUtf8(text.toStdString());
}

QString PathToQString(std::string_view path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

AnsiString PathFromQString(const QString& path) {
    return path.toStdString();
}

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), FWidget(widget) {
    // Stored as a TControl pointer turned into void*, and FromWidget must cast back to that same
    // type: in a class such as TComboBox the TControl part lies at another address than the
    // widget.
    FWidget->setProperty(ControlProperty, QVariant::fromValue(static_cast<void*>(this)));
}

const TClassInfo& TControl::StaticClassInfo() {
    static const TClassInfo info{
        "TControl",
        &TComponent::StaticClassInfo(),
        {
            IntegerProp<TControl>("Left", &TControl::Left, &TControl::SetLeft),
            IntegerProp<TControl>("Top", &TControl::Top, &TControl::SetTop),
            IntegerProp<TControl>("Width", &TControl::Width, &TControl::SetWidth),
            IntegerProp<TControl>("Height", &TControl::Height, &TControl::SetHeight),
        }};
    return info;
}

const std::vector<std::string>& TControl::AlignNames() {
    static const std::vector<std::string> names{"alNone",  "alTop",    "alBottom", "alLeft",
                                                "alRight", "alClient", "alCustom"};
    return names;
}

void TControl::SetName(const AnsiString& name) {
    TComponent::SetName(name);
    FWidget->setObjectName(QString::fromStdString(name));
}

int TControl::Left() const {
    return FWidget->x();
}
int TControl::Top() const {
    return FWidget->y();
}
int TControl::Width() const {
    return FWidget->width();
}
int TControl::Height() const {
    return FWidget->height();
}
void TControl::SetLeft(int v) {
    SetBounds(v, Top(), Width(), Height());
}
void TControl::SetTop(int v) {
    SetBounds(Left(), v, Width(), Height());
}
void TControl::SetWidth(int v) {
    SetBounds(Left(), Top(), v, Height());
}
void TControl::SetHeight(int v) {
    SetBounds(Left(), Top(), Width(), v);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    FWidget->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
    // Realign then overrides whatever the side dictates: an alTop control keeps just the height
    // asked for, an alLeft one just the width.
    if (FAlign != TAlign::alNone && FAlign != TAlign::alCustom) Realign(FWidget->parentWidget());
}

void TControl::SetAlign(TAlign align) {
    static int sequence = 0;
    // Setting the same alignment again keeps the control's turn; a different one sends it to the
    // end, innermost on its new edge.
    if (align != FAlign) FAlignOrder = ++sequence;
    FAlign = align;
    watchParent(FWidget->parentWidget());
    Realign(FWidget->parentWidget());
}

void TControl::SetTabOrder(int order) {
    FTabOrder = order;
}

TControl* TControl::FromWidget(const QWidget* widget) {
    if (!widget) return nullptr;
    return static_cast<TControl*>(widget->property(ControlProperty).value<void*>());
}

// How deep a layout may start others (a child resized by its parent's layout lays out its own
// children, and so on): deeper than the windows nest, so a resize that comes back to a parent
// already being laid out stops there instead of recursing without end.
constexpr int MaxRealignDepth = 5;

void TControl::Realign(QWidget* parent) {
    if (!parent) return;
    static thread_local int depth = 0;
    if (depth >= MaxRealignDepth) return;
    ++depth;
    // The space still free, cut down by each edge in turn. In 200 by 100, an alTop of height 20
    // and an alBottom of height 10 leave rows 20 to 89, so an alLeft of width 50 gets 50 by 70 and
    // an alClient the remaining 150 by 70.
    QRect r = parent->contentsRect();
    std::vector<TControl*> kids;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Dialogs and other windows can be children too, but they are placed on the screen, not
        // inside the parent.
        if (!w || w->isWindow()) continue;
        if (TControl* c = FromWidget(w);
            c && c->FAlign != TAlign::alNone && c->FAlign != TAlign::alCustom)
            kids.push_back(c);
    }
    auto place = [&](TAlign a, auto key, auto apply) {
        std::vector<TControl*> row;
        for (TControl* c : kids)
            if (c->FAlign == a) row.push_back(c);
        std::stable_sort(row.begin(), row.end(), key);
        for (TControl* c : row)
            apply(c->FWidget);
    };
    // Along each edge, the control aligned first sits outermost.
    auto byOrder = [](TControl* a, TControl* b) { return a->FAlignOrder < b->FAlignOrder; };
    place(TAlign::alTop, byOrder, [&](QWidget* w) {
        w->setGeometry(r.left(), r.top(), r.width(), w->height());
        r.setTop(r.top() + w->height());
    });
    place(TAlign::alBottom, byOrder, [&](QWidget* w) {
        // QRect::bottom() is the last row inside, top + height - 1, hence the + 1: with bottom 99
        // and height 10 the control starts at 90.
        w->setGeometry(r.left(), r.bottom() + 1 - w->height(), r.width(), w->height());
        r.setBottom(r.bottom() - w->height());
    });
    place(TAlign::alLeft, byOrder, [&](QWidget* w) {
        w->setGeometry(r.left(), r.top(), w->width(), std::max(r.height(), 0));
        r.setLeft(r.left() + w->width());
    });
    place(TAlign::alRight, byOrder, [&](QWidget* w) {
        w->setGeometry(r.right() + 1 - w->width(), r.top(), w->width(), std::max(r.height(), 0));
        r.setRight(r.right() - w->width());
    });
    // Clients do not shrink r, so several of them get the same rectangle and overlap.
    place(TAlign::alClient, byOrder, [&](QWidget* w) {
        w->setGeometry(r.left(), r.top(), std::max(r.width(), 0), std::max(r.height(), 0));
    });
    --depth;
}

QFont CaptionFont(QStringList families, int pixelSize) {
    QFont font;
    // Appended last as a fallback, since Qt tries the families in order.
    families << "AR PL UMing TW";
    font.setFamilies(families);
    if (pixelSize > 0) font.setPixelSize(pixelSize);
    return font;
}
