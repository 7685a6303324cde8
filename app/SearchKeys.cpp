#include "app/SearchKeys.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>

void BindSearchKeys(QWidget& window, QWidget& searchBox, QAbstractButton& button) {
    auto bind = [&button](QWidget& on, QKeySequence key, Qt::ShortcutContext context) {
        auto* shortcut = new QShortcut(key, &on);
        shortcut->setContext(context);
        shortcut->setObjectName("SearchKey");
        QObject::connect(shortcut, &QShortcut::activated, &button, [&button] { button.click(); });
    };
    bind(window, QKeySequence(Qt::Key_F5), Qt::WindowShortcut);
    // Both Enter keys, the keypad's too.
    for (QKeyCombination key :
         {QKeyCombination(Qt::ControlModifier, Qt::Key_Return),
          QKeyCombination(Qt::ControlModifier, Qt::Key_Enter),
          QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter)})
        bind(searchBox, QKeySequence(key), Qt::WidgetWithChildrenShortcut);
    button.setToolTip(QString::fromUtf8("開始尋找（F5，或在搜尋框中按 Ctrl+Enter）"));
}
