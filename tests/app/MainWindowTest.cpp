/*
 * Drives the main window, Form1, and reads back what the user would see: the starting layout, the
 * effect of dragging the splitters, the keyboard focus, a search during which a handler fails, and
 * the folder tree. Form1, the root folder, the recorded messages and the host's pump hook come
 * from the fixture and are shared by the tests' steps. Checks on the tree wait with the event loop
 * running, because folders are read in the background and rows, expand marks and scroll position
 * settle later. A test that shows the window hides it again at its end.
 */
#include "AppFixture.h"

#include <QTest>
#include <QTimer>

class MainWindowTest : public AppTest {};

TEST_F(MainWindowTest, ControlsSitWhereTheWindowDescriptionPutsThem) {
    // Each rectangle is relative to the control's parent, and the numbers interlock. In the left
    // column 1 + 347 gives Splitter1's top at 348, and 3 more the extension list's at 351; across
    // the window 185 + 3 + 483 makes the toolbar's 671. Changing one size means changing its
    // neighbours.
    struct Row {
        QWidget* control;
        QRect bounds;
    } rows[] = {
        {Form1->ToolBar1, {0, 0, 671, 29}},        {Form1->SpeedButton1, {0, 2, 73, 25}},
        {Form1->eText, {73, 3, 240, 22}},          {Form1->bNext, {313, 2, 75, 25}},
        {Form1->Panel1, {0, 29, 185, 441}},        {Form1->Panel2, {1, 1, 183, 347}},
        {Form1->ShellTreeView1, {1, 1, 181, 345}}, {Form1->Splitter1, {1, 348, 183, 3}},
        {Form1->clbFileExt, {1, 351, 183, 89}},    {Form1->Splitter2, {185, 29, 3, 441}},
        {Form1->ListView, {188, 29, 483, 441}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.control->geometry(), r.bounds) << r.control->objectName().toStdString();
    std::vector<AnsiString> items;
    for (int i = 0; i < Form1->clbFileExt->Count(); ++i)
        items.push_back(Form1->clbFileExt->ItemText(i));
    EXPECT_EQ(items, (std::vector<AnsiString>{".txt", ".h", ".pas", ".cpp", ".hpp", ".dfm"}));
    const char* captions[] = {"檔名", "大小", "類別", "字串次數"};
    const int tags[] = {0, 1, 0, 1};
    for (int c = 0; c < 4; ++c) {
        // The literals are UTF-8 while captions are in the program's code page, so the expected
        // text is converted first.
        EXPECT_EQ(Form1->ListView->Columns()[c].Caption(), CodePage::Text(captions[c]));
        EXPECT_EQ(Form1->ListView->Columns()[c].Tag(), tags[c]);
    }
    EXPECT_EQ(Form1->bNext->Caption(), CodePage::Text("開始尋找"));
    EXPECT_FALSE(Form1->bNext->isDefault());
    EXPECT_EQ(Form1->eText->MaxMemory(), 0);
    EXPECT_EQ(Form1->ListView->SortType(), TSortType::stData);
}

TEST_F(MainWindowTest, SplittersResizeTheirNeighbours) {
    // Splitter1 moves the border between tree and extension list; Splitter2 the left column's.
    QTest::mousePress(Form1->Splitter1, Qt::LeftButton, {}, QPoint(5, 1));
    // Forty pixels up, from 1 to -39: the extension list grows from 89 to 129 and Panel2 shrinks
    // from 347 to 307.
    QTest::mouseMove(Form1->Splitter1, QPoint(5, -39));
    QTest::mouseRelease(Form1->Splitter1, Qt::LeftButton, {}, QPoint(5, -39));
    EXPECT_EQ(Form1->clbFileExt->height(), 129);
    EXPECT_EQ(Form1->Panel2->height(), 307);
    QTest::mousePress(Form1->Splitter2, Qt::LeftButton, {}, QPoint(1, 5));
    // Fifty pixels right: Panel1 goes from 185 to 235, and the result list gives up the same
    // width, so its right edge stays at 671.
    QTest::mouseMove(Form1->Splitter2, QPoint(51, 5));
    QTest::mouseRelease(Form1->Splitter2, Qt::LeftButton, {}, QPoint(51, 5));
    EXPECT_EQ(Form1->Panel1->width(), 235);
    EXPECT_EQ(Form1->ListView->geometry().left(), 238);
    EXPECT_EQ(Form1->ListView->width(), 433);
}

TEST_F(MainWindowTest, ShowFocusesTheSearchBoxAndEnterStartsNothing) {
    Form1->Show();
    QApplication::setActiveWindow(Form1);
    // A widget has the focus only in an active window, so the next check must wait for activation.
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form1));
    EXPECT_TRUE(Form1->eText->hasFocus());
    Form1->eText->SetText("foo");
    QTest::keyClick(Form1->eText, Qt::Key_Return);
    EXPECT_FALSE(fStatus->Visible());
    // A search puts its text into the caption, so the bare name shows that none ran.
    EXPECT_EQ(Form1->Caption(), "Zelmora");
    EXPECT_TRUE(messages.empty());
    Form1->hide();
}

TEST_F(MainWindowTest, AnErrorInAHandlerDuringASearchIsShownAndTheSearchGoesOn) {
    Write("a.txt", "foo");
    Form1->ShellTreeView1->SetPath(root.string());
    Tick(".txt");
    bool posted = false;
    host.OnPump = [&] {
        // The hook can run many times in one search; without this flag each run could queue
        // another error, and the check for a single message would fail.
        if (posted) return;
        posted = true;
        // Thrown from a timer, the exception leaves a handler run by the event loop, not the hook
        // called by the search itself.
        QTimer::singleShot(0, [] { throw Exception("boom"); });
    };
    Form1->eText->SetText("foo");
    Form1->Find();
    EXPECT_EQ(messages, std::vector<AnsiString>{"boom"});
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Form1->Caption(), "Zelmora - Search For [foo]");
}

TEST_F(MainWindowTest, TheChosenFolderIsSelectedAndScrolledIntoView) {
    fs::create_directories(root / "deep" / "er");
    // Set before the window shows, as the restore at start-up does.
    Form1->ShellTreeView1->SetPath((root / "deep" / "er").string());
    Form1->Show();
    QModelIndex current = Form1->ShellTreeView1->currentIndex();
    ASSERT_TRUE(current.isValid());
    // The folders load in the background; within a few seconds the folder is on screen.
    bool shown = QTest::qWaitFor(
        [&] {
            // The index is fetched anew on each try, since loading can change the model. An item
            // not laid out yet has an empty rectangle, which isValid rejects.
            QRect r = Form1->ShellTreeView1->visualRect(Form1->ShellTreeView1->currentIndex());
            return r.isValid() && Form1->ShellTreeView1->viewport()->rect().contains(r.center());
        },
        5000);
    EXPECT_TRUE(shown);
    EXPECT_EQ(Form1->ShellTreeView1->Path(), (root / "deep" / "er").string());
    Form1->hide();
}

TEST_F(MainWindowTest, TheTreeHidesDotFoldersAndMarksOnlyFoldersWithFolders) {
    // "full" holds a folder; "files" only a file; "dotted" only a dot folder, which the tree does
    // not list: of the three, only "full" keeps its expand mark once the folders are read.
    fs::create_directories(root / "full" / "sub");
    fs::create_directories(root / "files");
    Write("files/a.txt", "x");
    fs::create_directories(root / "dotted" / ".git");
    fs::create_directories(root / ".hidden" / "inner");
    TShellTreeView* tree = Form1->ShellTreeView1;
    tree->SetPath(root.string());
    Form1->Show();
    QAbstractItemModel* model = tree->model();
    QModelIndex top = tree->currentIndex();
    tree->expand(top);
    // Four rows, not three: the model counts .hidden too, and only the view hides its row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(top) == 4; }, 5000));
    std::vector<std::string> names; // the rows the tree shows
    for (int r = 0; r < model->rowCount(top); ++r)
        if (!tree->isRowHidden(r, top))
            names.push_back(model->index(r, 0, top).data().toString().toStdString());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dotted", "files", "full"}));

    struct Row {
        const char* name;
        bool mark;
    } rows[] = {{"full", true}, {"files", false}, {"dotted", false}};
    for (const auto& r : rows) {
        QModelIndex folder;
        for (int i = 0; i < model->rowCount(top); ++i)
            if (model->index(i, 0, top).data().toString() == r.name)
                folder = model->index(i, 0, top);
        ASSERT_TRUE(folder.isValid()) << r.name;
        EXPECT_TRUE(model->hasChildren(folder)) << r.name << ": unknown until it is read";
        tree->expand(folder);
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->hasChildren(folder) == r.mark; }, 5000))
            << r.name;
    }

    // A dot folder chosen by its path (a stored one) is selected and shown.
    tree->SetPath((root / ".hidden" / "inner").string());
    EXPECT_EQ(tree->Path(), (root / ".hidden" / "inner").string());
    // The folder chosen has no dot itself; its parent .hidden is the row that was hidden and must
    // now show.
    QModelIndex hidden = tree->currentIndex().parent();
    EXPECT_FALSE(tree->isRowHidden(hidden.row(), hidden.parent()));
    Form1->hide();
}
