/*
 * Shows a small fixed dialog whose caption gains dots as a timer ticks. The constructor builds the
 * controls and connects the handlers, leaving the timer off. FormShow raises FRunning and starts
 * the timer, and FormClose undoes both. The button and Escape just call Close, leaving that
 * clean-up to FormClose.
 */
#include "status/Status.h"

#include "platform/core/CodePage.h"

#include <QApplication>
#include <QKeyEvent>

int DotCount = 0;
TfStatus* fStatus = nullptr;

TfStatus::TfStatus(TComponent* owner) : TForm(owner) {
    SetName("fStatus");
    RegisterGlobalComponent(this);
    SetCaption(CodePage::Text("處理中..."));
    SetClientSize(216, 82);
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetStayOnTop(true);
    SetPosition(TPosition::poDesigned);
    SetDesignedPos(373, 318);
    setFont(CaptionFont({"MS Sans Serif"}, 11));

    lContent = new TLabel(this, this);
    lContent->SetName("lContent");
    lContent->SetBounds(0, 16, 216, 17);
    lContent->SetAlignment(TAlignment::taCenter);
    lContent->setFont(CaptionFont({"PMingLiU", "新細明體"}, 12));
    lContent->SetCaption("lContent");

    Bevel1 = new TBevel(this, this);
    Bevel1->SetName("Bevel1");
    Bevel1->SetBounds(16, 32, 185, 9);

    bCancel = new TButton(this, this);
    bCancel->SetName("bCancel");
    bCancel->SetBounds(72, 48, 75, 25);
    bCancel->SetCaption(CodePage::Text("取消"));
    bCancel->SetTabOrder(0);
    bCancel->OnClick = [this] { bCancelClick(); };

    FTimerOwner = std::make_unique<TTimer>(this);
    Timer = FTimerOwner.get();
    Timer->SetName("Timer");
    Timer->SetEnabled(false);
    Timer->OnTimer = [this] { TimerTimer(); };

    OnShow = [this] { FormShow(); };
    OnClose = [this](TCloseAction& action) { FormClose(action); };
    FContent.clear();
    FRunning = false;
}

void TfStatus::SetContent(const AnsiString& text) {
    FContent = text;
    // The new text stands without dots until the next tick.
    lContent->SetCaption(FContent);
}

void TfStatus::FormShow() {
    FRunning = true;
    Timer->SetEnabled(true);
    // Read before activateWindow, which may make this dialog the active window.
    FFocusBefore = QApplication::activeWindow();
    activateWindow();
}

void TfStatus::FormClose(TCloseAction&) {
    // The action stays caHide: the dialog is hidden, never freed.
    FRunning = false;
    Timer->SetEnabled(false);
    // The QPointer is null if that window was destroyed meanwhile; a hidden one is left alone.
    if (FFocusBefore && FFocusBefore != this && FFocusBefore->isVisible())
        FFocusBefore->activateWindow();
    FFocusBefore = nullptr;
}

void TfStatus::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        Close();
        return;
    }
    TForm::keyPressEvent(e);
}

void TfStatus::bCancelClick() {
    Close();
}

void TfStatus::TimerTimer() {
    // The count runs 0, 1, 2, 3; the 4 left by the three-dot tick wraps to 0 here.
    if (DotCount > 3) DotCount = 0;
    // Starting again from FContent keeps the dots of earlier ticks from piling up.
    lContent->SetCaption(FContent);
    for (int i = 0; i < DotCount; ++i)
        lContent->SetCaption(lContent->Caption() + ".");
    ++DotCount;
}
