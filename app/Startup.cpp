#include "app/Startup.h"

#include "app/MainUnit.h"
#include "platform/gui/Controls.h"
#include "platform/gui/ShellApi.h"
#include "status/Status.h"

#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
    QApplication::setFont(CaptionFont({QApplication::font().family()}));
    EnsureIconTheme();
    LoadQtTranslation();
}

bool LoadQtTranslation() {
    // Qt's own texts (the file dialog, an edit box's menu, standard buttons) in the program's
    // language, whatever the locale; without the file they stay as Qt has them.
    static QTranslator translator;
    if (!translator.isEmpty()) return true;
    if (!translator.load(QStringLiteral("qtbase_zh_TW"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

void CreateModules(TSearchHost& host) {
    Application->CreateForm(Form1);
    Application->CreateForm(dmFileSearch);
    dmFileSearch->SetHost(&host);
    Application->CreateForm(fStatus);
}

namespace {

// The folder named on the command line, over the one the store names; one the tree can't show
// is reported and the window starts as it would without it.
void ChooseStartFolder(const AnsiString& folder) {
    try {
        Form1->ShellTreeView1->SetPath(folder);
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
}

} // namespace

int RunApplication(const AnsiString& startFolder) {
    static TApplicationSearchHost host;
    try {
        CreateModules(host);
        if (!startFolder.empty()) ChooseStartFolder(startFolder);
        Application->CloseMainFormOnTerminate();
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
