#include "platform/gui/ShellCtrls.h"

#include "platform/os/Files.h"

#include <QFileSystemModel>
#include <QHeaderView>

TShellTreeView::TShellTreeView(TComponent* owner, QWidget* parent)
    : QTreeView(parent), TControl(owner, this), FModel(new QFileSystemModel(this)) {
    FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    FModel->setReadOnly(true);
    FModel->setRootPath("/");
    setModel(FModel);
    for (int c = 1; c < FModel->columnCount(); ++c) hideColumn(c);
    header()->hide();
    setIndentation(19);
    setRootIsDecorated(false);
    expand(FModel->index("/"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Folders load in the background: bring the selected one into view once its parent is read.
    QObject::connect(FModel, &QFileSystemModel::directoryLoaded, this, [this](const QString&) {
        if (currentIndex().isValid()) scrollTo(currentIndex());
    });
}

AnsiString TShellTreeView::Path() const {
    QModelIndex current = currentIndex();
    if (!current.isValid()) return {};
    return FModel->filePath(current).toStdString();
}

void TShellTreeView::SetPath(const AnsiString& path) {
    if (!Os::IsFolder(path))
        throw Exception(FormatMessage("\"%s\" is not a folder.", {path}));
    QModelIndex index = FModel->index(QString::fromStdString(path));
    if (!index.isValid()) throw Exception(FormatMessage("\"%s\" is not a folder.", {path}));
    setCurrentIndex(index);
    scrollTo(index);
}
