#include "platform/gui/ShellCtrls.h"

#include "platform/os/Files.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSet>
#include <QTimer>

// The file-system model with every folder, dot folders included, so that a dot folder can be
// chosen by its path; the tree hides the rows it does not list. A folder whose listing has been
// read has children only when it lists some; the plain model claims children for every folder.
class TFolderModel : public QFileSystemModel {
public:
    explicit TFolderModel(QObject* parent) : QFileSystemModel(parent) {
        QObject::connect(this, &QFileSystemModel::directoryLoaded, this,
                         [this](const QString& path) { FLoaded.insert(path); });
    }
    // A folder the tree lists: its name does not begin with a dot, or it was chosen by its path,
    // or dot folders are shown.
    bool Listed(const QModelIndex& index) const {
        return FShowDotFolders || !fileName(index).startsWith('.') ||
               FChosen.contains(filePath(index));
    }
    void SetShowDotFolders(bool show) { FShowDotFolders = show; }
    // The folders whose listing the model has read.
    const QSet<QString>& Loaded() const { return FLoaded; }
    void Choose(const QString& path) { FChosen.insert(path); }
    bool hasChildren(const QModelIndex& parent) const override {
        if (!QFileSystemModel::hasChildren(parent)) return false;
        if (!parent.isValid() || !FLoaded.contains(filePath(parent))) return true;
        for (int r = 0, n = rowCount(parent); r < n; ++r)
            if (Listed(index(r, 0, parent))) return true;
        return false;
    }

private:
    QSet<QString> FLoaded; // folders whose listing the model has read
    QSet<QString> FChosen; // dot folders chosen by path, and the dot folders above them
    bool FShowDotFolders = false;
};

TShellTreeView::TShellTreeView(TComponent* owner, QWidget* parent)
    : QTreeView(parent), TControl(owner, this), FModel(new TFolderModel(this)) {
    FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    FModel->setReadOnly(true);
    // Names beginning with a dot are not listed, as the walk leaves them out.
    QObject::connect(FModel, &QAbstractItemModel::rowsInserted, this,
                     [this](const QModelIndex& parent, int first, int last) {
                         for (int r = first; r <= last; ++r)
                             if (!FModel->Listed(FModel->index(r, 0, parent)))
                                 setRowHidden(r, parent, true);
                     });
    FModel->setRootPath("/");
    setModel(FModel);
    for (int c = 1; c < FModel->columnCount(); ++c)
        hideColumn(c);
    header()->hide();
    setIndentation(19);
    setRootIsDecorated(false);
    expand(FModel->index("/"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Folders load in the background: bring the selected one into view once its parent is read.
    // Rows arrive and get sorted after the selection was set: follow the selected folder until the
    // user takes over the tree.
    QObject::connect(FModel, &QFileSystemModel::directoryLoaded, this, [this] {
        // The view keeps each row's mark from its last layout: lay out again for rows that lost it.
        scheduleDelayedItemsLayout();
        ScrollToCurrentLater();
    });
    QObject::connect(FModel, &QAbstractItemModel::layoutChanged, this,
                     [this] { ScrollToCurrentLater(); });
    QObject::connect(FModel, &QAbstractItemModel::rowsInserted, this,
                     [this] { ScrollToCurrentLater(); });
}

void TShellTreeView::ScrollToCurrentLater() {
    if (!FFollowCurrent || FScrollPending) return;
    FScrollPending = true;
    // The view lays out new rows after they arrive; scroll once it has.
    QTimer::singleShot(0, this, [this] {
        FScrollPending = false;
        if (FFollowCurrent && currentIndex().isValid())
            scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
    });
}

void TShellTreeView::mousePressEvent(QMouseEvent* event) {
    FFollowCurrent = false;
    QTreeView::mousePressEvent(event);
}

void TShellTreeView::wheelEvent(QWheelEvent* event) {
    FFollowCurrent = false;
    QTreeView::wheelEvent(event);
}

void TShellTreeView::keyPressEvent(QKeyEvent* event) {
    FFollowCurrent = false;
    QTreeView::keyPressEvent(event);
}

void TShellTreeView::SetShowDotFolders(bool show) {
    FModel->SetShowDotFolders(show);
    for (const QString& path : FModel->Loaded()) {
        const QModelIndex parent = FModel->index(path);
        for (int r = 0, n = FModel->rowCount(parent); r < n; ++r)
            setRowHidden(r, parent, !FModel->Listed(FModel->index(r, 0, parent)));
    }
}

void TShellTreeView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    ScrollToCurrentLater();
}

AnsiString TShellTreeView::Path() const {
    QModelIndex current = currentIndex();
    if (!current.isValid()) return {};
    return PathFromQString(FModel->filePath(current));
}

void TShellTreeView::SetPath(const AnsiString& path) {
    if (!Os::IsFolder(path)) throw Exception(FormatMessage("\"%s\" is not a folder.", {path}));
    QModelIndex index = FModel->index(PathToQString(path));
    if (!index.isValid()) throw Exception(FormatMessage("\"%s\" is not a folder.", {path}));
    // A chosen dot folder shows, with the dot folders above it.
    for (QModelIndex p = index; p.isValid(); p = p.parent())
        if (!FModel->Listed(p)) {
            FModel->Choose(FModel->filePath(p));
            setRowHidden(p.row(), p.parent(), false);
        }
    FFollowCurrent = true;
    setCurrentIndex(index);
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        expand(p);
    scrollTo(index);
}

void TShellTreeView::SelectHomeFolder() {
    // Without a home the path is the root's, which is no place to start a search of everything.
    AnsiString home = PathFromQString(QDir::homePath());
    if (home == PathFromQString(QDir::rootPath()) || !Os::IsFolder(home)) return;
    try {
        SetPath(home);
    } catch (const Exception&) {
        // A home the tree cannot show leaves the tree as it is.
    }
}
