#pragma once
// The plain controls the windows are built from. Each takes its owner component and the widget
// it sits in; object names are the component names.

#include "platform/gui/Controls.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <functional>

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// A frame whose aligned children lay out inside a one-pixel raised border.
class TPanel : public QFrame, public TControl {
public:
    TPanel(TComponent* owner, QWidget* parent);
};

// The bar across the top of a window; its controls sit at their own positions.
class TToolBar : public QFrame, public TControl {
public:
    TToolBar(TComponent* owner, QWidget* parent);
};

class TSpeedButton : public QToolButton, public TControl {
public:
    TSpeedButton(TComponent* owner, QWidget* parent);
    void SetCaption(const AnsiString& caption) { setText(ToQString(caption)); }
    void SetFlat(bool flat) { setAutoRaise(flat); }
};

class TButton : public QPushButton, public TControl {
public:
    TButton(TComponent* owner, QWidget* parent);
    AnsiString Caption() const { return FromQString(text()); }
    void SetCaption(const AnsiString& caption) { setText(ToQString(caption)); }
    // Clicks with the mouse or the keyboard run this.
    std::function<void()> OnClick;
};

class TLabel : public QLabel, public TControl {
public:
    TLabel(TComponent* owner, QWidget* parent);
    AnsiString Caption() const { return FCaption; }
    void SetCaption(const AnsiString& caption);
    void SetAlignment(TAlignment a);

private:
    AnsiString FCaption;
};

// A line: only the bottom edge of its rectangle is drawn.
class TBevel : public QFrame, public TControl {
public:
    TBevel(TComponent* owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A bar that resizes the aligned control in front of it (above it for alBottom, to its left for
// alLeft) when dragged.
class TSplitter : public QWidget, public TControl {
public:
    TSplitter(TComponent* owner, QWidget* parent);
    void SetCursorVertical(bool vertical);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TControl* Neighbour() const;
    QPoint FStart;
    int FStartSize = 0;
    bool FDragging = false;
};

// A list of texts, each with a tick box.
class TCheckListBox : public QListWidget, public TControl {
public:
    TCheckListBox(TComponent* owner, QWidget* parent);
    int Count() const { return count(); }
    // Adds an item at the end, not ticked.
    void AddItem(const AnsiString& text);
    void DeleteItem(int index);
    AnsiString ItemText(int index) const;
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    void SetItemHeight(int h);
};

class TTimer : public QObject, public TComponent {
public:
    explicit TTimer(TComponent* owner);
    bool Enabled() const { return FTimer.isActive(); }
    void SetEnabled(bool on);
    int Interval() const { return FTimer.interval(); }
    void SetInterval(int ms) { FTimer.setInterval(ms); }
    std::function<void()> OnTimer;

private:
    QTimer FTimer;
};

class TAction : public TComponent {
public:
    using TComponent::TComponent;
    AnsiString Caption;
    std::function<void(void* sender)> OnExecute;
};

class TActionList : public TComponent {
public:
    using TComponent::TComponent;
};
