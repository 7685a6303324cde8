#pragma once
// The folder tree: folders only, rooted at the file-system root, which stands for the computer.
// Folders whose names begin with a dot are not listed (a folder chosen by path still shows) unless
// they are asked for, and a
// folder shows no expand mark once it is known to hold no listed folder. Each folder is kept by
// the bytes of its name as the file system gives them, so a name that is not UTF-8 (one from a
// Big5 system) is chosen and searched by its own bytes. A folder's sub-folders are read when it is
// first expanded or chosen.

#include "platform/gui/Controls.h"

#include <QTreeView>

class TFolderModel;

class TShellTreeView : public QTreeView, public TControl {
public:
    TShellTreeView(TComponent* owner, QWidget* parent);
    // The selected folder's path, or an empty text when none is selected.
    AnsiString Path() const;
    // Selects the folder and scrolls to it; a path that names no folder raises an error.
    void SetPath(const AnsiString& path);
    // Selects the user's home folder, where a first search starts; does nothing (and raises
    // nothing) when there is no home or the tree cannot show it.
    void SelectHomeFolder();
    // Lists folders whose names begin with a dot too, or no longer; off at start.
    void SetShowDotFolders(bool show);

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ScrollToCurrentLater();
    TFolderModel* FModel;
    bool FFollowCurrent = false;
    bool FScrollPending = false;
};
