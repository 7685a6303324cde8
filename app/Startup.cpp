#include "app/Startup.h"

#include "app/MainUnit.h"
#include "status/Status.h"

#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT close the main window as its close box does, so the state is saved. The
// handler only writes a byte; the window is closed from the message loop.
void closeOnTerminate() {
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, Application);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[1], &byte, 1);
        if (Form1) Form1->Close();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace

void TApplicationSearchHost::ProcessMessages() {
    const auto now = std::chrono::steady_clock::now();
    if (now - FLastDispatch < FInterval) return;
    if (Application) Application->ProcessMessages();
    // Measured after the dispatch: a long one (a nested search) starts the interval afresh.
    FLastDispatch = std::chrono::steady_clock::now();
}

bool TApplicationSearchHost::Running() const {
    return fStatus && fStatus->FRunning;
}

void SetUpLookAndFeel() {
    // The program's icon, for every window; the desktop entry of the same name describes it.
    Q_INIT_RESOURCE(zelmora);
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addFile(QString(":/icons/zelmora-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName("zelmora");
    // Type names and captions speak Traditional Chinese; the Ming face draws them.
    QLocale::setDefault(
        QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
    QFont font = QApplication::font();
    font.setFamilies({font.family(), "AR PL UMing TW"});
    QApplication::setFont(font);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
        QStringList paths = QIcon::themeSearchPaths();
        if (!paths.contains("/usr/share/icons")) paths << "/usr/share/icons";
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName("Adwaita");
    }
}

int RunApplication() {
    static TApplicationSearchHost host;
    try {
        Application->CreateForm(Form1);
        Application->CreateForm(dmFileSearch);
        dmFileSearch->SetHost(&host);
        Application->CreateForm(fStatus);
        closeOnTerminate();
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    } catch (...) {
        // Anything but the program's own errors is shown with an empty message.
        Application->ShowException(Exception(""));
    }
    Application->FreeForms();
    return 0;
}
