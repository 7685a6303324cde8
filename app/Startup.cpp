#include "app/Startup.h"

#include "app/MainUnit.h"
#include "status/Status.h"

#include <QFont>
#include <QIcon>
#include <QLocale>

void TApplicationSearchHost::ProcessMessages() {
    if (Application) Application->ProcessMessages();
}

bool TApplicationSearchHost::Running() const { return fStatus && fStatus->FRunning; }

void SetUpLookAndFeel() {
    // Type names and captions speak Traditional Chinese; the Ming face draws them.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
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
        Application->Run();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    } catch (...) {
        Application->ShowException(Exception(""));
    }
    Application->FreeForms();
    return 0;
}
