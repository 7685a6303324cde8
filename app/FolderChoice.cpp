/*
 * Takes a typed path, a recent folder or a drop on the window and sends each through Choose, which
 * sets the tree's path. The constructor connects the tree's context menu signal and puts an event
 * filter on the window; from then on Qt's events drive the work. The menu is built anew for each
 * right click, so it shows FRecent as it is at that moment.
 */
#include "app/FolderChoice.h"

#include "app/ResultCommands.h"
#include "platform/gui/Controls.h"
#include "platform/gui/ShellCtrls.h"
#include "platform/os/FileReader.h"
#include "platform/os/Files.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {

// The first local path the drag carries, as the file system's bytes (a URI is percent-encoded
// bytes, so a name that is not UTF-8 comes through whole).
std::optional<AnsiString> droppedPath(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    for (const QUrl& url : data->urls()) {
        // Other URLs, such as web links, are passed over, so a mixed drag still gives its first
        // local path.
        if (!url.isLocalFile()) continue;
        // %FF becomes the single byte 0xFF; a detour through decoded text would not keep a byte
        // that is not valid UTF-8.
        const QByteArray bytes =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!bytes.isEmpty())
            return AnsiString(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    return std::nullopt;
}

std::optional<AnsiString> askForFolder(QWidget* parent) {
    bool ok = false;
    const QString typed =
        QInputDialog::getText(parent, QString::fromUtf8("前往資料夾"),
                              QString::fromUtf8("資料夾："), QLineEdit::Normal, QString(), &ok);
    // Blanks around a pasted path are cut, so an input of blanks alone counts as cancelled.
    const QString path = typed.trimmed();
    if (!ok || path.isEmpty()) return std::nullopt;
    return PathFromQString(path);
}

} // namespace

TFolderChoice::TFolderChoice(TShellTreeView& tree, QWidget& window) : FTree(tree) {
    AskForFolder = [&tree] { return askForFolder(tree.window()); };
    tree.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { NewMenu()->exec(FTree.viewport()->mapToGlobal(at)); });
    window.setAcceptDrops(true);
    window.installEventFilter(this);
}

std::unique_ptr<QMenu> TFolderChoice::NewMenu() {
    auto menu = std::make_unique<QMenu>(&FTree);
    QAction* goTo = menu->addAction(QString::fromUtf8("前往資料夾…"));
    goTo->setObjectName("aGoToFolder");
    connect(goTo, &QAction::triggered, this, [this] {
        if (const std::optional<AnsiString> path = AskForFolder()) Choose(*path);
    });
    if (FRecent.Items().empty()) return menu;
    menu->addSeparator();
    for (const AnsiString& folder : FRecent.Items()) {
        // '&' would mark a shortcut letter in a menu entry's text.
        QAction* a = menu->addAction(PathToQString(folder).replace('&', "&&"));
        // The folder is captured as a copy, so the entry does not depend on what FRecent holds
        // when it is triggered.
        connect(a, &QAction::triggered, this, [this, folder] { Choose(folder); });
    }
    return menu;
}

void TFolderChoice::Choose(const AnsiString& path) {
    if (Os::IsFolder(path)) return FTree.SetPath(path);
    Os::TFileIdentity identity;
    // /home/a/notes.txt exists but is no folder, so /home/a is set. The emptiness test keeps a
    // path without a folder part from setting an empty one.
    const AnsiString folder = ContainingFolder(path);
    if (Os::PathKind(path, identity) != Os::TPathKind::Missing && !folder.empty())
        return FTree.SetPath(folder);
    FTree.SetPath(path); // names nothing: the tree says so
}

bool TFolderChoice::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. Returning false
        // for a drag without a local path leaves the event to the window.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!droppedPath(drag->mimeData())) return false;
        drag->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::optional<AnsiString> path = droppedPath(drop->mimeData());
        if (!path) return false;
        drop->acceptProposedAction();
        Choose(*path);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
