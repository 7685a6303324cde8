#pragma once
// Ways to choose the folder to search besides clicking it in the tree: the tree's right-click
// menu (前往資料夾…, a path typed or pasted, then the folders searched last) and a folder dropped
// on the main window (a file: its folder). The tree's own click rules stay: a right click selects
// the node under the mouse before the menu shows.

#include "app/RecentFolders.h"
#include "platform/core/SysUtils.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;
class TShellTreeView;

class TFolderChoice : public QObject {
public:
    // Wires the tree's menu and the window's drops; both outlive this.
    TFolderChoice(TShellTreeView& tree, QWidget& window);

    TRecentFolders& Recent() { return FRecent; }
    // The tree's menu as it shows now.
    std::unique_ptr<QMenu> NewMenu();
    // Chooses the folder `path` names, or a file's folder; a path that names neither raises the
    // tree's error.
    void Choose(const AnsiString& path);
    // What 前往資料夾… asks the user for (nothing when cancelled); tests replace it.
    std::function<std::optional<AnsiString>()> AskForFolder;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TShellTreeView& FTree;
    TRecentFolders FRecent;
};
