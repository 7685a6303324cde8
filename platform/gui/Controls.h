#pragma once
// The base of every control: a TComponent bound to the QWidget that draws it, with the bounds,
// alignment and tab order a form description gives. Children of a widget with an alignment other
// than alNone/alCustom are laid out by their parent as the platform does: alTop and alBottom
// rows first, then alLeft and alRight columns, then alClient takes the rest.

#include "platform/core/Component.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

// Text strings cross to Qt here and nowhere else.
QString ToQString(std::string_view ansi);
AnsiString FromQString(const QString& text);
// Paths handed to and taken from Qt's file-system classes (QFileSystemModel, QMimeDatabase,
// QDir) and names Qt reads from files (desktop entries, MIME patterns): the file system's bytes,
// which Qt takes as UTF-8, not ANSI text, so they are never converted through the code page.
QString PathToQString(std::string_view path);
AnsiString PathFromQString(const QString& path);

// The first installed face of `families` at `pixelSize` (the current size when 0), with the Ming
// face after them: it draws the Traditional Chinese captions, where Qt might pick a Japanese face.
QFont CaptionFont(QStringList families, int pixelSize = 0);

class TControl : public TComponent {
public:
    // `widget` is the control's own widget; it is owned by its Qt parent (or by the caller when
    // it has none) and the TControl part lives and dies with it.
    TControl(TComponent* owner, QWidget* widget);

    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    static const TClassInfo&
    StaticClassInfo(); // Left, Top, Width, Height (no default: always recorded)
    static const std::vector<std::string>& AlignNames();

    QWidget* Widget() const { return FWidget; }
    void SetName(const AnsiString& name) override;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int v);
    void SetTop(int v);
    void SetWidth(int v);
    void SetHeight(int v);
    void SetBounds(int left, int top, int width, int height);

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int order);

    // The control that draws into `widget`, or nullptr.
    static TControl* FromWidget(const QWidget* widget);
    // Lays out the aligned children of `parent` inside its client area.
    static void Realign(QWidget* parent);

private:
    QWidget* FWidget;
    TAlign FAlign = TAlign::alNone;
    int FAlignOrder = 0; // when the alignment was set: along an edge, earlier sits outermost
    int FTabOrder = -1;
};
