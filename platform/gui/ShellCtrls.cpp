#include "platform/gui/ShellCtrls.h"

#include "platform/os/Files.h"

#include <QCollator>
#include <QDir>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

struct TFolderNode {
    AnsiString Name; // the file system's bytes; "/" for the root
    TFolderNode* Parent = nullptr;
    int Row = 0;
    bool Read = false; // the folder's entries have been read
    std::vector<std::unique_ptr<TFolderNode>> Children;
};

// A name for the screen: UTF-8 as it is; other bytes (a name from a Big5 system) in the ANSI code
// page, where they may well be text.
QString displayName(const AnsiString& name) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    return utf8.hasError() ? ToQString(name) : text;
}

} // namespace

// The folders below the root, read when first shown. Each node keeps its name's bytes as the file
// system gives them, so a folder whose name is not UTF-8 is shown, chosen and searched by its own
// bytes (a round trip through QString would replace them). Dot folders are rows too; the tree
// hides those not chosen. A folder read has children only when it lists some.
class TFolderModel : public QAbstractItemModel {
public:
    explicit TFolderModel(QObject* parent) : QAbstractItemModel(parent) {
        auto root = std::make_unique<TFolderNode>();
        root->Name = "/";
        root->Parent = &FTop;
        FTop.Read = true;
        FTop.Children.push_back(std::move(root));
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        const TFolderNode& p = Node(parent);
        if (column != 0 || row < 0 || row >= static_cast<int>(p.Children.size())) return {};
        return createIndex(row, 0, p.Children[static_cast<size_t>(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid()) return {};
        TFolderNode* p = static_cast<TFolderNode*>(child.internalPointer())->Parent;
        return p == &FTop ? QModelIndex() : createIndex(p->Row, 0, p);
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return static_cast<int>(Node(parent).Children.size());
    }
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = {}) const override {
        const TFolderNode& p = Node(parent);
        if (!p.Read) return true;
        for (const auto& c : p.Children)
            if (Listed(*c)) return true;
        return false;
    }
    bool canFetchMore(const QModelIndex& parent) const override { return !Node(parent).Read; }
    void fetchMore(const QModelIndex& parent) override { Read(parent); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const TFolderNode& n = Node(index);
        if (role == Qt::DisplayRole) return displayName(n.Name);
        if (role == Qt::DecorationRole) return FIcons.icon(QFileIconProvider::Folder);
        return {};
    }

    // The path of a folder, in the file system's bytes.
    AnsiString Path(const QModelIndex& index) const {
        if (!index.isValid()) return {};
        const TFolderNode* n = &Node(index);
        AnsiString path = n->Name;
        for (n = n->Parent; n != &FTop; n = n->Parent)
            path.insert(0, n->Name == "/" ? "/" : n->Name + "/");
        return path;
    }

    // The row of an absolute folder path, its folders above read first; an invalid index when the
    // path names no folder. A folder the last read did not see (made since) is added.
    QModelIndex Find(const AnsiString& path) {
        if (path.empty() || path[0] != Os::PathDelim) return {};
        QModelIndex at = index(0, 0);
        AnsiString sofar = "/";
        size_t from = 1;
        while (from < path.size()) {
            size_t end = path.find(Os::PathDelim, from);
            if (end == AnsiString::npos) end = path.size();
            const AnsiString name = path.substr(from, end - from);
            from = end + 1;
            if (name.empty() || name == ".") continue;
            if (name == "..") return {};
            sofar += (sofar.size() > 1 ? "/" : "") + name;
            Read(at);
            at = Child(at, name, sofar);
            if (!at.isValid()) return {};
        }
        return at;
    }

    // Called after a folder's entries were read.
    std::function<void()> OnRead;

    // Dot folders listed too, or no longer.
    void SetShowDotFolders(bool show) { FShowDotFolders = show; }
    // A dot folder the tree lists: chosen by its path.
    void Choose(const QModelIndex& index) { FChosen.insert(&Node(index)); }
    bool Listed(const QModelIndex& index) const { return Listed(Node(index)); }

private:
    TFolderNode& Node(const QModelIndex& index) const {
        return index.isValid() ? *static_cast<TFolderNode*>(index.internalPointer())
                               : const_cast<TFolderNode&>(FTop);
    }
    bool Listed(const TFolderNode& n) const {
        return FShowDotFolders || n.Name.empty() || n.Name[0] != '.' || FChosen.contains(&n);
    }

    // Reads a folder's sub-folders once, in name order.
    void Read(const QModelIndex& parent) {
        TFolderNode& p = Node(parent);
        if (p.Read) return;
        p.Read = true;
        const AnsiString folder = Path(parent);
        std::vector<Os::DirEntry> entries;
        Os::ReadFolder(folder, entries);
        std::vector<AnsiString> names;
        for (const Os::DirEntry& e : entries) {
            if (e.Name == "." || e.Name == ".." || e.IsFile) continue;
            // A link, or an entry the read could not type, counts when it leads to a folder.
            if (e.IsFolder || Os::IsFolder(Join(folder, e.Name))) names.push_back(e.Name);
        }
        std::sort(names.begin(), names.end(), [this](const AnsiString& a, const AnsiString& b) {
            return FCollator.compare(displayName(a), displayName(b)) < 0;
        });
        if (!names.empty()) {
            beginInsertRows(parent, 0, static_cast<int>(names.size()) - 1);
            for (AnsiString& name : names)
                Adopt(p, std::move(name));
            endInsertRows();
        }
        if (OnRead) OnRead();
    }

    // The child named `name` (at `path`) of a read folder; added at the end when it is a folder
    // the read did not see.
    QModelIndex Child(const QModelIndex& parent, const AnsiString& name, const AnsiString& path) {
        TFolderNode& p = Node(parent);
        for (const auto& c : p.Children)
            if (c->Name == name) return createIndex(c->Row, 0, c.get());
        if (!Os::IsFolder(path)) return {};
        const int row = static_cast<int>(p.Children.size());
        beginInsertRows(parent, row, row);
        Adopt(p, name);
        endInsertRows();
        return index(row, 0, parent);
    }

    static void Adopt(TFolderNode& parent, AnsiString name) {
        auto node = std::make_unique<TFolderNode>();
        node->Name = std::move(name);
        node->Parent = &parent;
        node->Row = static_cast<int>(parent.Children.size());
        parent.Children.push_back(std::move(node));
    }

    static AnsiString Join(const AnsiString& folder, const AnsiString& name) {
        return folder == "/" ? "/" + name : folder + "/" + name;
    }

    TFolderNode FTop; // the invisible top: its one child is the root folder
    std::set<const TFolderNode*> FChosen;
    bool FShowDotFolders = false;
    QFileIconProvider FIcons;
    QCollator FCollator = [] {
        QCollator c;
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
};

TShellTreeView::TShellTreeView(TComponent* owner, QWidget* parent)
    : QTreeView(parent), TControl(owner, this), FModel(new TFolderModel(this)) {
    // Names beginning with a dot are not listed, as the walk leaves them out.
    QObject::connect(FModel, &QAbstractItemModel::rowsInserted, this,
                     [this](const QModelIndex& parent, int first, int last) {
                         for (int r = first; r <= last; ++r)
                             if (!FModel->Listed(FModel->index(r, 0, parent)))
                                 setRowHidden(r, parent, true);
                     });
    // The view keeps each row's mark from its last layout: lay out again once a folder is read.
    FModel->OnRead = [this] {
        scheduleDelayedItemsLayout();
        ScrollToCurrentLater();
    };
    setModel(FModel);
    header()->hide();
    setIndentation(19);
    setRootIsDecorated(false);
    expand(FModel->index(0, 0));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::PreventContextMenu);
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
    // Only folders already read have rows to show or hide.
    std::function<void(const QModelIndex&)> update = [&](const QModelIndex& parent) {
        for (int r = 0, n = FModel->rowCount(parent); r < n; ++r) {
            const QModelIndex child = FModel->index(r, 0, parent);
            setRowHidden(r, parent, !FModel->Listed(child));
            update(child);
        }
    };
    update(QModelIndex());
}

void TShellTreeView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    ScrollToCurrentLater();
}

AnsiString TShellTreeView::Path() const {
    return FModel->Path(currentIndex());
}

void TShellTreeView::SetPath(const AnsiString& path) {
    QModelIndex index = Os::IsFolder(path) ? FModel->Find(path) : QModelIndex();
    if (!index.isValid()) throw Exception(FormatMessage("\"%s\" is not a folder.", {path}));
    // A chosen dot folder shows, with the dot folders above it.
    for (QModelIndex p = index; p.isValid(); p = p.parent())
        if (!FModel->Listed(p)) {
            FModel->Choose(p);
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
