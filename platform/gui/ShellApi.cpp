#include "platform/gui/ShellApi.h"

#include "platform/gui/Controls.h"
#include "platform/os/DesktopEntry.h"
#include "platform/os/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

TLauncher& launcher() {
    static TLauncher l;
    return l;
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
    EnsureIconTheme();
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

void EnsureIconTheme() {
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

// The MIME database names a type from a file's name by three kinds of pattern: whole names
// ("Makefile"), patterns with wildcards other than a leading "*." ("README*", "*.[1-9]", "*~"),
// and plain suffixes ("*.txt", "*.tar.gz"). Every plain suffix begins with a dot, so it lies in
// the name from the name's first dot on. A name that no pattern of the first two kinds matches
// therefore gets the same type as every other name that agrees with it from the first dot on:
// that part is the key under which the answer is kept. Any other name is kept under itself.
class TTypeNameCache {
public:
    TTypeNameCache() {
        for (const QMimeType& t : FDatabase.allMimeTypes())
            for (const QString& pattern : t.globPatterns()) {
                const bool wild = pattern.contains(QRegularExpression("[*?\\[]"));
                const bool plainSuffix = pattern.startsWith("*.") &&
                                         !pattern.mid(2).contains(QRegularExpression("[*?\\[]"));
                if (plainSuffix) continue;
                // Patterns match without regard to case unless marked otherwise: folding both
                // sides can only send more names the slow way, never fewer.
                if (wild)
                    FWild.push_back(PathFromQString(pattern.toLower()));
                else
                    FNames.insert(PathFromQString(pattern.toLower()));
            }
    }

    const TShellFileInfo& Lookup(const AnsiString& path) {
        const std::string_view name = Os::ExtractFileName(path);
        std::string key;
        if (MatchesSpecialPattern(name)) {
            key.assign(1, '/'); // no name holds a slash: these keys never meet the others
            key += name;
        } else {
            const size_t dot = name.find('.');
            key = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
        }
        auto it = FKept.find(key);
        if (it != FKept.end()) return it->second;
        return FKept.emplace(std::move(key), Ask(path)).first->second;
    }

private:
    bool MatchesSpecialPattern(std::string_view name) const {
        std::string lower(name);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (FNames.count(lower)) return true;
        for (const std::string& pattern : FWild)
            if (globMatches(pattern, lower)) return true;
        return false;
    }

    // A name pattern's "*", "?" and "[...]" (with ranges and a leading "!" or "^"), byte by byte.
    static bool globMatches(std::string_view p, std::string_view s) {
        size_t pi = 0, si = 0, starP = std::string_view::npos, starS = 0;
        while (si < s.size()) {
            if (pi < p.size() && p[pi] == '*') {
                starP = pi++;
                starS = si;
                continue;
            }
            if (pi < p.size() && matchOne(p, pi, s[si])) {
                ++si;
                continue;
            }
            if (starP == std::string_view::npos) return false;
            pi = starP + 1;
            si = ++starS;
        }
        while (pi < p.size() && p[pi] == '*')
            ++pi;
        return pi == p.size();
    }

    // Matches one byte against the pattern element at p[pi] and moves pi past the element.
    static bool matchOne(std::string_view p, size_t& pi, char c) {
        if (p[pi] == '?') return ++pi, true;
        if (p[pi] != '[') return p[pi++] == c;
        size_t i = pi + 1;
        const bool negate = i < p.size() && (p[i] == '!' || p[i] == '^');
        if (negate) ++i;
        bool found = false;
        for (bool first = true; i < p.size() && (first || p[i] != ']'); first = false) {
            const char lo = p[i];
            char hi = lo;
            if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
                hi = p[i + 2];
                i += 3;
            } else {
                ++i;
            }
            if (lo <= c && c <= hi) found = true;
        }
        if (i >= p.size()) return p[pi++] == c; // no closing bracket: a plain '['
        pi = i + 1;
        return found != negate;
    }

    TShellFileInfo Ask(const AnsiString& path) {
        TShellFileInfo info;
        // By the name alone, as the desktop names a type by its extension: the fill does not
        // open each file a third time to sniff its content.
        QMimeType type =
            FDatabase.mimeTypeForFile(PathToQString(path), QMimeDatabase::MatchExtension);
        if (!type.isValid()) return info;
        info.TypeName = FromQString(type.comment());
        info.IconIndex = iconIndexFor(type);
        return info;
    }

    QMimeDatabase FDatabase;
    std::unordered_set<std::string> FNames;
    std::vector<std::string> FWild;
    std::unordered_map<std::string, TShellFileInfo> FKept;
};

TShellFileInfo ShellFileInfo(const AnsiString& path) {
    static TTypeNameCache cache;
    return cache.Lookup(path);
}

const std::vector<QIcon>& SystemSmallIcons() {
    EnsureIconTheme();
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

namespace {

// The command the desktop entry `id` runs for `path`, when it is installed and its program found.
std::optional<Os::TCommand> entryCommand(const QString& id, const AnsiString& path) {
    if (id.isEmpty()) return std::nullopt;
    QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    QFile entry(file);
    if (file.isEmpty() || !entry.open(QIODevice::ReadOnly)) return std::nullopt;
    std::optional<Os::TCommand> command =
        Os::DesktopEntryCommand(entry.readAll().toStdString(), path);
    if (!command) return std::nullopt;
    QString program = QStandardPaths::findExecutable(PathToQString(command->Program));
    if (program.isEmpty()) return std::nullopt;
    command->Program = PathFromQString(program);
    return command;
}

// The entries the desktop lists for `mimeType` (the applications folders' mimeinfo.cache, the
// user's first), in their order, each once.
QStringList listedHandlers(const char* mimeType) {
    QStringList ids;
    const QString prefix = QString::fromLatin1(mimeType) + '=';
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QFile cache(dir + "/mimeinfo.cache");
        if (!cache.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& raw : cache.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (!line.startsWith(prefix)) continue;
            for (const QString& id : line.mid(prefix.size()).split(';', Qt::SkipEmptyParts))
                if (!ids.contains(id)) ids << id;
        }
    }
    return ids;
}

} // namespace

QString OwnDesktopEntry() {
    return QGuiApplication::desktopFileName() + ".desktop";
}

Os::TCommand HandlerCommand(const char* mimeType, const AnsiString& path) {
    const Os::TCommand fallback{"xdg-open", {path}};
    QProcess query;
    query.start("xdg-mime", {"query", "default", mimeType});
    if (!query.waitForFinished(2000)) return fallback;
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (id != OwnDesktopEntry()) return entryCommand(id, path).value_or(fallback);
    // This program's own entry, chosen by hand as the default: another handler the desktop
    // lists opens the path (xdg-open would only start this program again).
    for (const QString& other : listedHandlers(mimeType))
        if (other != OwnDesktopEntry())
            if (std::optional<Os::TCommand> command = entryCommand(other, path)) return *command;
    throw Exception(
        FormatMessage(Messages::LaunchError, {"a handler of " + AnsiString(mimeType) +
                                              " other than " + FromQString(OwnDesktopEntry())}));
}

std::optional<Os::TCommand> InDesktopTerminal(const Os::TCommand& command) {
    QStringList names;
    if (const QString user = qEnvironmentVariable("TERMINAL"); !user.isEmpty()) names << user;
    for (std::string_view known : Os::KnownTerminals)
        names << QString::fromLatin1(known.data(), static_cast<qsizetype>(known.size()));
    for (const QString& name : names) {
        const QString terminal = QStandardPaths::findExecutable(name);
        if (!terminal.isEmpty()) return Os::InTerminal(command, PathFromQString(terminal));
    }
    return std::nullopt;
}

void SetLauncher(TLauncher l) {
    launcher() = std::move(l);
}

namespace {

// The command as a message names it: its words, separated by blanks.
AnsiString commandText(const Os::TCommand& command) {
    AnsiString text = command.Program;
    for (const AnsiString& arg : command.Args)
        text += " " + arg;
    return text;
}

} // namespace

void Launch(const Os::TCommand& command) {
    const Os::TCommand* run = &command;
    std::optional<Os::TCommand> inTerminal;
    if (command.Terminal) {
        inTerminal = InDesktopTerminal(command);
        if (!inTerminal)
            throw Exception(FormatMessage(Messages::LaunchError, {commandText(command)}));
        run = &*inTerminal;
    }
    if (launcher()) return launcher()(run->Program, run->Args);
    if (!Os::LaunchDetached(run->Program, run->Args))
        throw Exception(FormatMessage(Messages::LaunchError, {commandText(*run)}));
}

void ShellOpenInEditor(const AnsiString& path) {
    Launch(TextEditorCommand(path));
}

void ShellOpenFolder(const AnsiString& folder) {
    Launch(FileManagerCommand(folder));
}

void ShellOpenInEditorAt(const AnsiString& path, int64_t line) {
    Os::TCommand command = TextEditorCommand(path);
    if (std::optional<Os::TCommand> atLine = Os::CommandAtLine(command, path, line))
        command = std::move(*atLine);
    Launch(command);
}
