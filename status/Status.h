#pragma once
// The progress dialog: names the phase of a search, animates dots, and carries the running flag
// by which every search is cancelled. Shown sets the flag; any close clears it.

#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"

#include <QPointer>

// Dots the next tick shows; shared by every search, never reset.
extern int DotCount;

class TfStatus : public TForm {
public:
    explicit TfStatus(TComponent* owner);

    TLabel* lContent;
    TBevel* Bevel1;
    TButton* bCancel;
    TTimer* Timer;

    AnsiString FContent;
    bool FRunning = false;

    void SetContent(const AnsiString& text);
    void FormShow();
    void FormClose(TCloseAction& action);
    void bCancelClick();
    void TimerTimer();

protected:
    // Escape does what the close box does: the dialog takes the keyboard focus when it is shown,
    // so the key reaches it.
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<TTimer> FTimerOwner;
    // The window that had the keyboard focus when the dialog took it: it gets it back at close.
    QPointer<QWidget> FFocusBefore;
};

extern TfStatus* fStatus;
