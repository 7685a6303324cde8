#include "AppFixture.h"

#include "app/ResultCommands.h"
#include "app/ViewerUnit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

// A plain click selects one row; Shift and Ctrl add rows; Ctrl+C copies the selected rows'
// paths, one a line, in list order.
TEST_F(ListAdditionsTest, SeveralRowsSelectedAndCopied) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        Write(name, "x");
    Tick(".txt");
    Search();
    Form1->ListView->SetColumnToSort(0);
    Form1->ListView->SetDescend(true);
    Form1->ListView->resize(400, 300);
    Form1->Show();
    QWidget* viewport = Form1->ListView->viewport();
    struct Row {
        const char* clicks;
        std::vector<int> rows; // selected afterwards
    } rows[] = {
        {"plain click on row 1", {1}},   {"shift click on row 3", {1, 2, 3}},
        {"ctrl click on row 2", {1, 3}}, {"ctrl click on row 0", {0, 1, 3}},
        {"plain click on row 2", {2}},
    };
    auto act = [&](int i) {
        const std::pair<Qt::KeyboardModifiers, int> click[] = {
            {Qt::NoModifier, 1},      {Qt::ShiftModifier, 3}, {Qt::ControlModifier, 2},
            {Qt::ControlModifier, 0}, {Qt::NoModifier, 2},
        };
        QTest::mouseClick(viewport, Qt::LeftButton, click[i].first, RowPoint(click[i].second));
        // A second click on a selected row would start an edit of its caption: let it pass.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        act(static_cast<int>(i));
        EXPECT_EQ(Form1->ListView->SelectedRows(), rows[i].rows) << rows[i].clicks;
        QTest::keyClick(Form1->ListView, Qt::Key_C, Qt::ControlModifier);
        std::string want;
        for (int r : rows[i].rows)
            want += (want.empty() ? "" : "\n") + Form1->ListView->Items()[r].Caption;
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), want) << rows[i].clicks;
    }
    Form1->hide();
}

// Dragged rows carry their files as URIs (the path's own bytes, percent-encoded, so a name that
// is not UTF-8 still names its file) and their paths as text.
TEST_F(ListAdditionsTest, DraggedRowsCarryTheirFiles) {
    std::vector<TListItem> rows(4);
    rows[0].Caption = "/tmp/a b%.txt";
    rows[1].Caption = "/tmp/\xA4\xA4.txt"; // Big5 bytes, not UTF-8
    rows[2].Caption = "/tmp/c.txt";
    rows[3].Caption = "edited.txt"; // a caption edited to no path names no file
    Form1->ListView->Items().Assign(rows);
    std::unique_ptr<QMimeData> data(Form1->Commands().NewPathsMimeData({0, 1, 3}));
    EXPECT_EQ(data->data("text/uri-list"),
              QByteArray("file:///tmp/a%20b%25.txt\r\nfile:///tmp/%A4%A4.txt\r\n"));
    EXPECT_EQ(data->text(), ToQString("/tmp/a b%.txt\n/tmp/\xA4\xA4.txt\nedited.txt"));
    // The model hands the view's dragged cells over as their rows, each once.
    QModelIndexList cells = {Form1->ListView->model()->index(2, 0),
                             Form1->ListView->model()->index(2, 3)};
    std::unique_ptr<QMimeData> dragged(Form1->ListView->model()->mimeData(cells));
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->data("text/uri-list"), QByteArray("file:///tmp/c.txt\r\n"));
}

// A search with no rows says why in the empty list; the next rows take the notice away.
TEST_F(ListAdditionsTest, AnEmptyResultSaysSo) {
    Write("a.txt", "x");
    EXPECT_TRUE(Form1->ListView->EmptyNotice().isEmpty()); // nothing searched yet
    struct Row {
        const char* step;
        const char* tick; // nullptr: none ticked
        const char* text;
        const char* notice;
    } rows[] = {
        {"nothing ticked", nullptr, "x", "未勾選任何副檔名，沒有檔案可以搜尋"},
        {"no file holds the text", ".txt", "zzz", "找不到含有這個字串的檔案"},
        {"a hit", ".txt", "x", ""},
    };
    for (const auto& r : rows) {
        Tick(".txt", r.tick != nullptr);
        Form1->ShellTreeView1->SetPath(root.string());
        Form1->eText->SetText(r.text);
        Form1->Find();
        EXPECT_EQ(Form1->ListView->EmptyNotice(), QString::fromUtf8(r.notice)) << r.step;
    }
}

// The summary line is hidden at start and the layout is the window description's; shown, it sits
// under the list; its state survives a restart under its own ident.
TEST_F(ListAdditionsTest, SummaryLineOnRequest) {
    Write("a.txt", "x\nx\n");
    Write("b.txt", "x");
    Tick(".txt");
    const QRect designed(188, 29, 483, 441);
    EXPECT_TRUE(Form1->Commands().lSummary->isHidden());
    EXPECT_EQ(Form1->ListView->geometry(), designed);
    Search();
    EXPECT_EQ(Form1->ListView->geometry(), designed);

    Form1->Commands().ShowSummary(true);
    EXPECT_FALSE(Form1->Commands().lSummary->isHidden());
    const QRect list = Form1->ListView->geometry();
    EXPECT_EQ(list.bottom() + 1, Form1->Commands().lSummary->geometry().top());
    EXPECT_EQ(list.height() + Form1->Commands().lSummary->height(), designed.height());
    EXPECT_TRUE(Form1->Commands().lSummary->text().startsWith(
        QString::fromUtf8("2 個檔案，符合的行共 3 行，")));

    Restart();
    EXPECT_FALSE(Form1->Commands().lSummary->isHidden());
    // Rows restored from the last run: no search time to tell.
    EXPECT_EQ(Form1->Commands().lSummary->text(), QString::fromUtf8("2 個檔案，符合的行共 3 行"));
    Form1->Commands().ShowSummary(false);
    EXPECT_EQ(Form1->ListView->geometry(), designed);
}

// The menu's copy takes the selected rows when the row it opened on is one of them, its own path
// otherwise; copy all takes every row, in list order.
TEST_F(ListAdditionsTest, MenuCopiesSelectedOrAllPaths) {
    std::vector<TListItem> rows(3);
    rows[0].Caption = "/a";
    rows[1].Caption = "/b";
    rows[2].Caption = "/c";
    Form1->ListView->Items().Assign(rows);
    QItemSelectionModel* selection = Form1->ListView->selectionModel();
    for (int r : {0, 2})
        selection->select(Form1->ListView->model()->index(r, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto trigger = [](QMenu& menu, const QString& caption) {
        for (QAction* a : menu.actions())
            if (a->text().section('\t', 0, 0) == caption) return a->trigger(), true;
        return false;
    };
    struct Row {
        const char* path;
        const char* caption;
        const char* copied;
    } cases[] = {
        {"/c", "複製路徑", "/a\n/c"},
        {"/b", "複製路徑", "/b"},
        {"/b", "複製所有路徑", "/a\n/b\n/c"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMenu> menu = Form1->Commands().NewRowMenu(c.path);
        ASSERT_TRUE(trigger(*menu, QString::fromUtf8(c.caption))) << c.caption;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied) << c.path << " " << c.caption;
    }
    // With no rows there is nothing to copy or export.
    Form1->ListView->Items().Assign({});
    std::unique_ptr<QMenu> none = Form1->Commands().NewListMenu();
    for (QAction* a : none->actions())
        if (!a->isSeparator() && !a->isCheckable())
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
}

TEST(RowPaths, FolderAndName) {
    struct Row {
        const char* path;
        const char* folder;
        const char* name;
    } rows[] = {{"/a/b/c.txt", "/a/b", "c.txt"},
                {"/c.txt", "/", "c.txt"},
                {"c.txt", "", "c.txt"},
                {"/a/with blank/", "/a/with blank", ""}};
    for (const auto& r : rows) {
        EXPECT_EQ(ContainingFolder(r.path), r.folder) << r.path;
        EXPECT_EQ(FileNameOf(r.path), r.name) << r.path;
    }
}

TEST_F(ResultListTest, EnterOpensAndCtrlCCopiesTheFocusedRow) {
    const AnsiString chinese = CodePage::Text("中文 名.txt");
    Write("one.txt", "x");
    Write(chinese, "x");
    Form1->ListView->resize(400, 300);
    Form1->Show();
    Fill({P("one.txt"), P(chinese.c_str())});
    Form1->ListView->setCurrentIndex(Form1->ListView->model()->index(1, 2)); // any column
    QTest::keyClick(Form1->ListView, Qt::Key_Return);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_TRUE(Opens(launched[0], P(chinese.c_str())));
    EXPECT_EQ(Form1->FClickedIndex, 0); // the double click's row is the mouse's alone
    QTest::keyClick(Form1->ListView, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ToQString(P(chinese.c_str())));

    // Enter that ends an edit of the caption only ends the edit.
    Form1->ListView->edit(Form1->ListView->model()->index(1, 0));
    auto* editor = Form1->ListView->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(launched.size(), 1u);
    Form1->hide();
}

TEST_F(ResultListTest, RowMenuActions) {
    const AnsiString path = P("sub/two words.txt");
    std::unique_ptr<QMenu> menu = Form1->Commands().NewRowMenu(path);
    QList<QAction*> actions;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) actions.append(a);
    ASSERT_EQ(actions.size(), 12); // then the list's entries, the filter's, the sets'
    actions[0]->trigger();         // open, as a double click does
    actions[1]->trigger();         // the folder, in the file manager
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_TRUE(Opens(launched[0], path));
    EXPECT_TRUE(Opens(launched[1], P("sub")));
    actions[2]->trigger(); // the matching lines, in a viewer of that file
    ASSERT_EQ(Form1->Viewers().Open().size(), 1u);
    EXPECT_EQ(Form1->Viewers().Open()[0]->Path(), path);
    actions[4]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ToQString(path));
    actions[5]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "two words.txt");
    // A caption edited down to a bare name has no folder to open.
    EXPECT_FALSE(Form1->Commands().NewRowMenu("bare.txt")->actions()[1]->isEnabled());
}
