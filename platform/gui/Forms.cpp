#include "platform/gui/Forms.h"

#include "platform/os/Files.h"
#include "platform/os/Signals.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSocketNotifier>
#include <cctype>
#include <cstdio>
#include <new>

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    Application = this;
    setQuitOnLastWindowClosed(false);
    setApplicationName(ToQString(Title()));
}

TApplication::~TApplication() {
    FreeForms();
    if (Application == this) Application = nullptr;
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

AnsiString TApplication::TitleFromPath(const AnsiString& path) {
    AnsiString name = path.substr(path.find_last_of(Os::PathDelimiters) == AnsiString::npos
                                      ? 0
                                      : path.find_last_of(Os::PathDelimiters) + 1);
    name = name.substr(0, name.find('.'));
    for (size_t i = 1; i < name.size(); ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

AnsiString TApplication::Title() const {
    return TitleFromPath(Os::ExecutablePath());
}

void TApplication::MessageBox(const AnsiString& text) {
    if (FSink) return FSink(Title(), text);
    NewMessageBox(text)->exec();
}

std::unique_ptr<QMessageBox> TApplication::NewMessageBox(const AnsiString& text) const {
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, ToQString(Title()),
                                             ToQString(text), QMessageBox::Ok, activeWindow());
    // Above the progress dialog, which stays on top while a search runs: a modal box behind it
    // could not be answered.
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    if (FMainForm) box->setFont(FMainForm->font());
    box->button(QMessageBox::Ok)->setIcon(QIcon());
    // The button keeps its own caption whatever translation of Qt's texts is installed.
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    return box;
}

void TApplication::ShowException(const std::exception& e) {
    if (auto* ex = dynamic_cast<const Exception*>(&e)) return MessageBox(ex->Message());
    // A failed allocation says so in the platform's words, not the library's type name.
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return MessageBox(AnsiString(Messages::OutOfMemory));
    MessageBox(e.what());
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Every handler's error is caught at its own dispatch, nested pumps included, and shown.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        // Not one of the program's errors: it carries no message, so the box shows an empty one.
        ShowException(Exception(""));
    }
    return true;
}

void TApplication::Adopt(std::unique_ptr<TComponent> obj) {
    if (!FMainForm)
        if (auto* form = dynamic_cast<TForm*>(obj.get())) FMainForm = form;
    FOwned.push_back(std::move(obj));
}

void TApplication::CloseMainFormOnTerminate() {
    if (FTerminationNotifier) return;
    const int requests = Os::TerminationRequests();
    if (requests < 0) return;
    FTerminationNotifier = new QSocketNotifier(requests, QSocketNotifier::Read, this);
    connect(FTerminationNotifier, &QSocketNotifier::activated, this, [this] {
        Os::TakeTerminationRequest();
        FEndRequested = true;
        if (FMainForm) FMainForm->Close();
    });
}

void TApplication::Run() {
    if (!FMainForm || FTerminated) return;
    FMainForm->Show();
    exec();
}

void TApplication::Terminate() {
    FTerminated = true;
    // exit, not quit: quit would close every window, the progress dialog among them, and so
    // cancel a search that is still running; the loop ends once that search has returned.
    exit(0);
}

void TApplication::FreeForms() {
    while (!FOwned.empty()) {
        std::unique_ptr<TComponent> obj = std::move(FOwned.back());
        FOwned.pop_back();
        if (auto* form = dynamic_cast<TForm*>(obj.get())) {
            try {
                form->BeforeDestruction();
            } catch (const std::exception& e) {
                // Asked to end from outside, nobody may be there to answer a box.
                if (FEndRequested)
                    std::fprintf(stderr, "%s\n", e.what());
                else
                    ShowException(e);
            }
        }
        if (obj.get() == FMainForm) FMainForm = nullptr;
        obj.reset();
    }
    FTerminated = false;
    FEndRequested = false;
}

TForm::TForm(TComponent* owner) : QWidget(nullptr), TControl(owner, this) {
    setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm() {
    UnregisterGlobalComponent(this);
}

AnsiString TForm::Caption() const {
    return FromQString(windowTitle());
}
void TForm::SetCaption(const AnsiString& caption) {
    setWindowTitle(ToQString(caption));
}

void TForm::SetWidth(int w) {
    resize(std::max(w - (Width() - width()), 0), height());
}

void TForm::SetHeight(int h) {
    resize(width(), std::max(h - (Height() - height()), 0));
}

void TForm::SetBorderStyle(TFormBorderStyle b) {
    FBorderStyle = b;
    if (b == TFormBorderStyle::bsDialog) {
        setWindowFlags((windowFlags() & ~(Qt::WindowMinMaxButtonsHint)) | Qt::Dialog |
                       Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        setFixedSize(size());
    }
}

void TForm::SetStayOnTop(bool on) {
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void TForm::PlaceOnScreen() {
    if (FPlaced) return;
    FPlaced = true;
    if (FPosition == TPosition::poDesigned) {
        move(FDesignedLeft, FDesignedTop);
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect desk = screen->availableGeometry();
    move(desk.x() + (desk.width() - Width()) / 2, desk.y() + (desk.height() - Height()) / 2);
}

void TForm::Show() {
    if (isVisible()) {
        raise();
        return;
    }
    PlaceOnScreen();
    show();
    raise();
}

void TForm::Close() {
    close();
}

void TForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!e->spontaneous() && OnShow) OnShow();
}

void TForm::closeEvent(QCloseEvent* e) {
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) OnClose(action);
    if (action == TCloseAction::caNone) {
        e->ignore();
        return;
    }
    e->accept();
    if (Application && Application->MainForm() == this) Application->Terminate();
}
