// What the windows show a desktop: dialog frames, the message box, the window icon.

#include "AppFixture.h"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <new>
#include <stdexcept>

class DesktopTest : public AppTest {};

TEST_F(DesktopTest, DialogsAreFixedWithACloseBoxAndNoMinimiseOrMaximise) {
    std::unique_ptr<QMessageBox> box = Application->NewMessageBox("Please Input search string");
    box->show();
    fStatus->Show();
    struct Row {
        const char* name;
        QWidget* window;
    } rows[] = {{"progress dialog", fStatus}, {"message box", box.get()}};
    for (const auto& r : rows) {
        Qt::WindowFlags f = r.window->windowFlags();
        EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Dialog) << r.name;
        EXPECT_TRUE(f & Qt::WindowCloseButtonHint) << r.name;
        EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint) << r.name;
        EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint) << r.name;
        EXPECT_TRUE(f & Qt::WindowStaysOnTopHint) << r.name;
        EXPECT_EQ(r.window->minimumSize(), r.window->maximumSize()) << r.name;
    }
    fStatus->Close();

    // No icon, one OK button without a picture, the main window's font, the application title.
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->text(), "Please Input search string");
    EXPECT_EQ(box->windowTitle().toStdString(), Application->Title());
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons()[0]), QMessageBox::Ok);
    EXPECT_TRUE(box->buttons()[0]->icon().isNull());
    EXPECT_EQ(box->font(), Form1->font());
    box->close();
}

TEST_F(DesktopTest, EveryWindowShowsTheProgramsIcon) {
    for (QWidget* w : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(fStatus)}) {
        QList<QSize> sizes = w->windowIcon().availableSizes();
        for (int s : {16, 32, 48})
            EXPECT_TRUE(sizes.contains(QSize(s, s))) << w->objectName().toStdString() << " " << s;
    }
    EXPECT_EQ(QGuiApplication::desktopFileName(), "zelmora");
}

// Qt's own texts speak the program's language when its translation is on the machine (the install
// script brings it); the message box's one button keeps the caption "OK" all the same.
TEST_F(DesktopTest, QtsOwnTextsAreTranslatedButTheMessageBoxKeepsOK) {
    if (!LoadQtTranslation()) GTEST_SKIP() << "Qt's Traditional Chinese translation is missing";
    std::unique_ptr<QMenu> menu(Form1->eText->lineEdit()->createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_FALSE(texts.contains("&Undo")) << texts.join(' ').toStdString();
    EXPECT_FALSE(texts.contains("&Copy")) << texts.join(' ').toStdString();
    std::unique_ptr<QMessageBox> box = Application->NewMessageBox("Please Input search string");
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), "OK");
}

// An error that leaves a handler is shown with its own message; a failed allocation with the
// platform's "Out of memory", never the library's type name.
TEST_F(DesktopTest, ErrorsShowTheirMessageAndAFailedAllocationOutOfMemory) {
    messages.clear();
    Application->ShowException(Exception("Cannot open file x"));
    Application->ShowException(std::bad_alloc());
    Application->ShowException(std::runtime_error("plain"));
    EXPECT_EQ(messages, (std::vector<AnsiString>{"Cannot open file x", "Out of memory", "plain"}));
}
