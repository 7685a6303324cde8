#include "platform/gui/ShellCtrls.h"

#include "platform/os/Files.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QTimer>

TShellTreeView::TShellTreeView(TComponent* owner, QWidget* parent)
    : QTreeView(parent), TControl(owner, this), FModel(new QFileSystemModel(this)) {
    FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    FModel->setReadOnly(true);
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
    QObject::connect(FModel, &QFileSystemModel::directoryLoaded, this,
                     [this] { ScrollToCurrentLater(); });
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

void TShellTreeView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    ScrollToCurrentLater();
}

AnsiString TShellTreeView::Path() const {
    QModelIndex current = currentIndex();
    if (!current.isValid()) return {};
    return FModel->filePath(current).toStdString();
}

void TShellTreeView::SetPath(const AnsiString& path) {
    if (!Os::IsFolder(path)) throw Exception(FormatMessage("\"%s\" is not a folder.", {path}));
    QModelIndex index = FModel->index(QString::fromStdString(path));
    if (!index.isValid()) throw Exception(FormatMessage("\"%s\" is not a folder.", {path}));
    FFollowCurrent = true;
    setCurrentIndex(index);
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        expand(p);
    scrollTo(index);
}
