#include "app/SkippedItems.h"

#include "platform/gui/Controls.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

void TSkippedItems::AddEntry(QMenu& menu) {
    if (FSkipped.empty()) return;
    if (!menu.isEmpty()) menu.addSeparator();
    QAction* entry = menu.addAction(QString::fromUtf8("略過的項目 (%1)…").arg(FSkipped.size()),
                                    [this] { Show(); });
    entry->setObjectName("aSkipped");
}

void TSkippedItems::Show() {
    QDialog dialog(&FWindow);
    dialog.setObjectName("fSkipped");
    dialog.setWindowTitle(QString::fromUtf8("略過的項目"));
    dialog.setFont(FWindow.font());
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName("lvSkipped");
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QString::fromUtf8("路徑"), QString::fromUtf8("原因")});
    for (const TSkipped& skipped : FSkipped)
        list->addTopLevelItem(new QTreeWidgetItem(
            {PathToQString(skipped.Path), QString::fromUtf8(SkipReasonText(skipped.Reason))}));
    list->resizeColumnToContents(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QString::fromUtf8("關閉"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(640, 320);
    dialog.exec();
}
