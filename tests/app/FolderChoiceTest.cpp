// Choosing the folder to search besides clicking it: the folder tree's menu (a typed path, the
// folders searched last) and a folder or file dropped on the main window.

#include "AppFixture.h"

#include "app/FolderChoice.h"

#include <QAction>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

class FolderChoiceTest : public AppTest {
protected:
    // Folders a..l below the tree, each with one hit.
    void SetUp() override {
        AppTest::SetUp();
        for (char c = 'a'; c <= 'l'; ++c)
            Write(std::string(1, c) + "/hit.txt", "foo");
        Tick(".txt");
    }
    void SearchIn(const std::string& folder) {
        Form1->ShellTreeView1->SetPath(folder);
        Form1->eText->SetText("foo");
        Form1->Find();
    }
    // The menu's entries after 前往資料夾… and its separator.
    std::vector<AnsiString> MenuFolders() const {
        std::unique_ptr<QMenu> menu = Form1->FolderChoice().NewMenu();
        std::vector<AnsiString> out;
        const QList<QAction*> actions = menu->actions();
        EXPECT_EQ(actions.value(0)->text(), QString::fromUtf8("前往資料夾…"));
        for (int i = 1; i < actions.size(); ++i)
            if (!actions[i]->isSeparator()) out.push_back(PathFromQString(actions[i]->text()));
        return out;
    }
    std::vector<AnsiString> Stored() const {
        TStringList list;
        TIni::Instance->Get("Recent Folders", &list);
        return list.Items();
    }
};

TEST_F(FolderChoiceTest, TheFoldersSearchedLastAreListedMostRecentFirstAndKept) {
    EXPECT_EQ(MenuFolders(), std::vector<AnsiString>{});
    SearchIn(P("a"));
    SearchIn(P("b"));
    SearchIn(P("a")); // searched again: moves up, listed once
    EXPECT_EQ(MenuFolders(), (std::vector<AnsiString>{P("a"), P("b")}));

    // A cancelled search adds nothing.
    host.OnPump = [] { fStatus->Close(); };
    SearchIn(P("c"));
    host.OnPump = nullptr;
    EXPECT_EQ(MenuFolders(), (std::vector<AnsiString>{P("a"), P("b")}));

    // Ten at most, the oldest going first; kept across a restart.
    for (char c = 'c'; c <= 'l'; ++c)
        SearchIn(P(std::string(1, c).c_str()));
    std::vector<AnsiString> expected;
    for (char c = 'l'; c >= 'c'; --c)
        expected.push_back(P(std::string(1, c).c_str()));
    EXPECT_EQ(MenuFolders(), expected);
    Restart();
    EXPECT_EQ(Stored(), expected);
    EXPECT_EQ(MenuFolders(), expected);

    // An entry chooses its folder.
    std::unique_ptr<QMenu> menu = Form1->FolderChoice().NewMenu();
    menu->actions().last()->trigger();
    EXPECT_EQ(Form1->ShellTreeView1->Path(), P("c"));
}

TEST_F(FolderChoiceTest, NothingIsStoredUntilASearchCompletes) {
    Restart();
    EXPECT_EQ(Stored(), std::vector<AnsiString>{});
}

TEST_F(FolderChoiceTest, ATypedPathChoosesItsFolderOrSaysItNamesNone) {
    struct Row {
        const char* typed;
        std::optional<std::string> chosen; // none: an error is shown and the tree stays
    } rows[] = {
        {"b", P("b")},
        {"c/hit.txt", P("c")}, // a file's path: its folder
        {"missing", std::nullopt},
    };
    Form1->ShellTreeView1->SetPath(P("a"));
    for (const Row& r : rows) {
        messages.clear();
        const AnsiString before = Form1->ShellTreeView1->Path();
        Form1->FolderChoice().AskForFolder = [&] { return std::optional<AnsiString>(P(r.typed)); };
        std::unique_ptr<QMenu> menu = Form1->FolderChoice().NewMenu();
        // Through the application's dispatch, where a menu entry's error is shown.
        QMetaObject::invokeMethod(menu->actions().first(), "trigger", Qt::QueuedConnection);
        QCoreApplication::processEvents();
        if (r.chosen) {
            EXPECT_EQ(Form1->ShellTreeView1->Path(), *r.chosen) << r.typed;
            EXPECT_TRUE(messages.empty()) << r.typed;
        } else {
            EXPECT_EQ(Form1->ShellTreeView1->Path(), before) << r.typed;
            ASSERT_EQ(messages.size(), 1u) << r.typed;
            EXPECT_NE(messages[0].find("is not a folder"), AnsiString::npos) << messages[0];
        }
    }
}

// A drop carries URIs, percent-encoded bytes: a folder named in Big5 bytes (not UTF-8) is chosen
// by its own bytes, and a file's path chooses its folder.
TEST_F(FolderChoiceTest, AFolderOrFileDroppedOnTheWindowIsChosen) {
    const std::string big5 = "\xb4\xfa\xb8\xd5"; // 測試 in Big5
    fs::create_directories(root / big5);
    Write(big5 + "/x.txt", "foo");
    Form1->Show();
    struct Row {
        QByteArray uri;
        std::string chosen;
    } rows[] = {
        {QUrl::fromLocalFile(QString::fromStdString(P("b"))).toEncoded(), P("b")},
        {QUrl::fromLocalFile(QString::fromStdString(P("c/hit.txt"))).toEncoded(), P("c")},
        {QUrl::fromLocalFile(QString::fromStdString(root.string())).toEncoded() + "/%B4%FA%B8%D5",
         (root / big5).string()},
    };
    for (const Row& r : rows) {
        QMimeData data;
        data.setUrls({QUrl::fromEncoded(r.uri)});
        const QPoint at = Form1->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Form1, &enter);
        EXPECT_TRUE(enter.isAccepted()) << r.uri.toStdString();
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Form1, &drop);
        EXPECT_TRUE(drop.isAccepted()) << r.uri.toStdString();
        EXPECT_EQ(Form1->ShellTreeView1->Path(), r.chosen) << r.uri.toStdString();
    }
    // Text that names no local file is not taken.
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent enter(Form1->rect().center(), Qt::CopyAction, &text, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(Form1, &enter);
    EXPECT_FALSE(enter.isAccepted());
}
