#pragma once
// The folder tree: folders only, rooted at the file-system root, which stands for the computer.

#include "platform/gui/Controls.h"

#include <QTreeView>

class QFileSystemModel;

class TShellTreeView : public QTreeView, public TControl {
public:
    TShellTreeView(TComponent* owner, QWidget* parent);
    // The selected folder's path, or an empty text when none is selected.
    AnsiString Path() const;
    // Selects the folder and scrolls to it; a path that names no folder raises an error.
    void SetPath(const AnsiString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ScrollToCurrentLater();
    QFileSystemModel* FModel;
    bool FFollowCurrent = false;
    bool FScrollPending = false;
};
