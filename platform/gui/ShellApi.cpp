#include "platform/gui/ShellApi.h"

#include "platform/gui/Controls.h"
#include "platform/os/DesktopEntry.h"
#include "platform/os/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

namespace {

TLauncher& launcher() {
    static TLauncher l;
    return l;
}

void ensureIconTheme() {
    static bool done = false;
    if (done) return;
    done = true;
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
        QStringList paths = QIcon::themeSearchPaths();
        if (!paths.contains("/usr/share/icons")) paths << "/usr/share/icons";
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName("Adwaita");
    }
}

// Every icon name the MIME database can ask for, sorted: an icon's index is its place here, so the
// same type gets the same index in every run and a restored list shows its stored icons.
const QStringList& iconNames() {
    static const QStringList names = [] {
        QStringList list{"text-x-generic"};
        for (const QMimeType& t : QMimeDatabase().allMimeTypes())
            list << t.iconName() << t.genericIconName();
        list.removeDuplicates();
        list.sort();
        return list;
    }();
    return names;
}

int iconIndexFor(const QMimeType& type) {
    ensureIconTheme();
    QString name = type.iconName();
    if (!QIcon::hasThemeIcon(name)) name = type.genericIconName();
    if (!QIcon::hasThemeIcon(name)) name = "text-x-generic";
    if (!QIcon::hasThemeIcon(name)) return -1;
    const QStringList& names = iconNames();
    auto it = std::lower_bound(names.begin(), names.end(), name);
    if (it == names.end() || *it != name) return -1;
    return static_cast<int>(it - names.begin());
}

} // namespace

TShellFileInfo ShellFileInfo(const AnsiString& path) {
    static QMimeDatabase db;
    TShellFileInfo info;
    // By the name alone, as the desktop names a type by its extension: the fill does not open
    // each file a third time to sniff its content.
    QMimeType type =
        db.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
    if (!type.isValid()) return info;
    info.TypeName = FromQString(type.comment());
    info.IconIndex = iconIndexFor(type);
    return info;
}

const std::vector<QIcon>& SystemSmallIcons() {
    ensureIconTheme();
    static const std::vector<QIcon> icons = [] {
        std::vector<QIcon> list;
        for (const QString& name : iconNames())
            list.push_back(QIcon::fromTheme(name));
        return list;
    }();
    return icons;
}

Os::TCommand TextEditorCommand(const AnsiString& path) {
    return HandlerCommand("text/plain", path);
}

Os::TCommand FileManagerCommand(const AnsiString& folder) {
    return HandlerCommand("inode/directory", folder);
}

Os::TCommand HandlerCommand(const char* mimeType, const AnsiString& path) {
    const Os::TCommand fallback{"xdg-open", {path}};
    QProcess query;
    query.start("xdg-mime", {"query", "default", mimeType});
    if (!query.waitForFinished(2000)) return fallback;
    QString id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    QFile entry(file);
    if (id.isEmpty() || file.isEmpty() || !entry.open(QIODevice::ReadOnly)) return fallback;
    std::optional<Os::TCommand> command =
        Os::DesktopEntryCommand(entry.readAll().toStdString(), path);
    if (!command) return fallback;
    QString program = QStandardPaths::findExecutable(QString::fromStdString(command->Program));
    if (program.isEmpty()) return fallback;
    command->Program = program.toStdString();
    if (!command->Terminal) return *command;
    // A terminal program opens in the desktop's terminal, or the file goes to xdg-open.
    QString terminal = QStandardPaths::findExecutable("x-terminal-emulator");
    if (terminal.isEmpty()) return fallback;
    command->Args.insert(command->Args.begin(), {"-e", command->Program});
    command->Program = terminal.toStdString();
    command->Terminal = false;
    return *command;
}

void SetLauncher(TLauncher l) {
    launcher() = std::move(l);
}

namespace {

void launch(const Os::TCommand& command) {
    if (launcher()) return launcher()(command.Program, command.Args);
    Os::LaunchDetached(command.Program, command.Args);
}

} // namespace

void ShellOpenInEditor(const AnsiString& path) {
    launch(TextEditorCommand(path));
}

void ShellOpenFolder(const AnsiString& folder) {
    launch(FileManagerCommand(folder));
}
