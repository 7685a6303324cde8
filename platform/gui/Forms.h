#pragma once
// The application object and forms: the message loop, pumping pending messages, showing an
// exception that leaves a handler, and top-level windows with show and close events.

#include "platform/gui/Controls.h"

#include <QApplication>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QMessageBox;
class QSocketNotifier;
class TForm;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TPosition { poDesigned, poDesktopCenter };
enum class TFormBorderStyle { bsSizeable, bsDialog };

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Handles every pending message, then returns. Safe to call from inside a handler.
    void ProcessMessages();
    // The executable's file name without folder, cut at its first '.', all but the first
    // character lower-cased.
    AnsiString Title() const;
    static AnsiString TitleFromPath(const AnsiString& executablePath);

    // Shows an error's message in a message box titled with the application title.
    void ShowException(const std::exception& e);
    // A modal message: no icon, one OK button, titled with the application title.
    void MessageBox(const AnsiString& text);
    // The box MessageBox shows: a fixed-size dialog with a close box and no minimise or maximise
    // box, above other windows, in the main window's font; its OK button carries no picture.
    std::unique_ptr<QMessageBox> NewMessageBox(const AnsiString& text) const;

    // Creates a form or module owned by the application; the first form becomes the main form.
    // The global `ref` is set before the object's construction finishes its own work, as
    // handlers reached from the constructor may use it.
    template <class T> void CreateForm(T*& ref) {
        auto obj = std::make_unique<T>(nullptr);
        ref = obj.get();
        Adopt(std::move(obj));
    }
    // From now on a request to end from outside (SIGTERM, SIGINT) closes the main form as its
    // close box does, so it saves its state; the form is closed from the message loop. A failure
    // of that save then goes to standard error, not to a box that would hold the end up.
    void CloseMainFormOnTerminate();
    // Shows the main form and runs the message loop until it closes.
    void Run();
    // Frees the owned objects, the last created first. A failure of a form's save step is shown
    // (written to standard error when the end was requested from outside).
    void FreeForms();
    TForm* MainForm() const { return FMainForm; }
    bool Terminated() const { return FTerminated; }
    void Terminate();

    // Where messages go instead of a message box (tests); each gets the title and the text.
    using MessageSink = std::function<void(const AnsiString& title, const AnsiString& text)>;
    void SetMessageSink(MessageSink sink) { FSink = std::move(sink); }

protected:
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void Adopt(std::unique_ptr<TComponent> obj);
    std::vector<std::unique_ptr<TComponent>> FOwned;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    bool FEndRequested = false; // the end was requested from outside (a signal)
    MessageSink FSink;
    QSocketNotifier* FTerminationNotifier = nullptr;
};

extern TApplication* Application;

// A top-level window. Width and Height are the outer size (the client area plus the frame the
// form descriptions assume); ClientWidth and ClientHeight the inside.
class TForm : public QWidget, public TControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    static constexpr int FrameWidth = 8;   // left + right border
    static constexpr int FrameHeight = 34; // caption bar + top + bottom border
    // A dialog's thinner frame and lower caption bar.
    static constexpr int DialogFrameWidth = 6;
    static constexpr int DialogFrameHeight = 29;

    AnsiString Caption() const;
    void SetCaption(const AnsiString& caption);
    int Width() const {
        return width() +
               (FBorderStyle == TFormBorderStyle::bsDialog ? DialogFrameWidth : FrameWidth);
    }
    int Height() const {
        return height() +
               (FBorderStyle == TFormBorderStyle::bsDialog ? DialogFrameHeight : FrameHeight);
    }
    void SetWidth(int w);
    void SetHeight(int h);
    void SetClientSize(int w, int h) { resize(w, h); }
    void SetPosition(TPosition p) { FPosition = p; }
    void SetDesignedPos(int left, int top) {
        FDesignedLeft = left;
        FDesignedTop = top;
    }
    void SetBorderStyle(TFormBorderStyle b);
    void SetStayOnTop(bool on);

    void Show();
    void Close();
    bool Visible() const { return isVisible(); }

    // The save step of destruction: runs before the form is freed, while every control exists.
    virtual void BeforeDestruction() {}

    std::function<void()> OnShow;
    std::function<void(TCloseAction&)> OnClose;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void PlaceOnScreen();
    TPosition FPosition = TPosition::poDesigned;
    TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSizeable;
    int FDesignedLeft = 0;
    int FDesignedTop = 0;
    bool FPlaced = false;
};
