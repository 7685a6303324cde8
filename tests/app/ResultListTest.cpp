#include "AppFixture.h"

#include "search/MemoryBudget.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>

TEST(SizeText, UnitsWithoutRounding) {
    const AnsiString bytes = CodePage::Text("位元組");
    struct Row {
        uint64_t length;
        AnsiString text;
    } rows[] = {
        {0, "0" + bytes},
        {1023, "1023" + bytes},
        {1024, "1KB"},
        {2047, "1KB"},
        {1048575, "1023KB"},
        {1048576, "1MB"},
        {1073741823, "1023MB"},
        {1073741824, "1GB"},
        {4294967295ull, "3GB"},
        // The whole 64-bit length: no wrap at 4 GiB, and GB stays the last unit.
        {5ull << 30, "5GB"},
        {4294967296ull, "4GB"},
        {3ull << 40, "3072GB"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(SizeText(r.length), r.text) << r.length;
}

TEST(SizeText, FileOpenErrors) {
    EXPECT_THROW(FileSizeText("/nonexistent/x"), EFOpenError);
    try {
        FileSizeText("/tmp");
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file /tmp");
    }
}

TEST_F(ResultListTest, FillShowsSizeTypeIconAndCountInListOrder) {
    Write("z.txt", "ab\nab ab\nx\n");
    Write("a b's \"q\".txt", "");
    Form1->eText->SetText("ab");
    Fill({P("z.txt"), P("a b's \"q\".txt")});
    ASSERT_EQ(Form1->ListView->Items().Count(), 2);
    const TListItem& first = Form1->ListView->Items()[0];
    EXPECT_EQ(first.Caption, P("z.txt"));
    ASSERT_EQ(first.SubItems.size(), 3u);
    EXPECT_EQ(first.SubItems[0], "11" + CodePage::Text("位元組"));
    EXPECT_FALSE(first.SubItems[1].empty()); // the MIME type's name
    EXPECT_EQ(first.SubItems[2], "2");
    EXPECT_GE(first.ImageIndex, 0);
    EXPECT_LT(first.ImageIndex, Form1->ImageList->Count());
    EXPECT_EQ(Form1->ListView->Items()[1].SubItems[0], "0" + CodePage::Text("位元組"));
    EXPECT_EQ(Form1->ListView->Items()[1].SubItems[2], "0");
}

TEST_F(ResultListTest, AFailingFillStillEndsTheUpdate) {
    Write("ok.txt", "x");
    // A file gone since the search fails its size; /proc/self/mem opens but fails its count.
    struct Row {
        std::string failing;
    } rows[] = {{P("gone.txt")}, {"/proc/self/mem"}};
    Form1->eText->SetText("x");
    for (const auto& r : rows) {
        EXPECT_THROW(Fill({P("ok.txt"), r.failing}), EStreamError) << r.failing;
        EXPECT_FALSE(Form1->ListView->Updating()) << r.failing;
        ASSERT_EQ(Form1->ListView->Items().Count(), 1) << r.failing; // no half row
        EXPECT_EQ(Form1->ListView->Items()[0].SubItems.size(), 3u);
    }
}

// An allocation that fails while the fill counts a file ends the fill with "Out of memory: <that
// file>", the rows before it shown (a regular expression's long line holding the text grows the
// scan buffer, whose growth is made to fail).
TEST_F(ResultListTest, AFailedAllocationInTheFillNamesTheFile) {
    Write("ok.txt", "needle\n");
    Write("long.txt", std::string(3 << 20, '.') + "needle\n");
    TSearchOptions regex;
    regex.Regex = true;
    dmFileSearch->SetOptions(regex);
    Form1->eText->SetText("needle");
    TScanBuffer::FailGrowthForTest(2 << 20);
    try {
        Fill({P("ok.txt"), P("long.txt")});
        ADD_FAILURE() << "no error";
    } catch (const EOutOfMemory& e) {
        EXPECT_EQ(e.Message(), "Out of memory: " + P("long.txt"));
    }
    TScanBuffer::FailGrowthForTest(0);
    dmFileSearch->SetOptions({});
    EXPECT_FALSE(Form1->ListView->Updating());
    ASSERT_EQ(Form1->ListView->Items().Count(), 1);
    EXPECT_EQ(Form1->ListView->Items()[0].Caption, P("ok.txt"));
}

// Every fill fits each column the user never dragged: the size, type and count columns to their
// texts and headers, the name column to what they leave. A dragged column keeps its width.
TEST_F(ListAdditionsTest, EveryFillFitsTheUndraggedColumns) {
    Write("deep/er/and/deeper/still/a.txt", "x");
    Write("b.txt", std::string(5000, 'x'));
    Tick(".txt");
    Form1->Show();
    ASSERT_EQ(Widths(), (std::vector<int>{50, 50, 50, 50}));
    Search();
    ASSERT_EQ(Form1->ListView->Items().Count(), 2);
    QHeaderView* header = Form1->ListView->header();
    auto expectFitted = [&](const char* step) {
        const std::vector<int> fitted = Widths();
        int others = 0;
        for (int c = 1; c < 4; ++c) {
            // Wide enough for the header and for every text (those are few here).
            EXPECT_GE(fitted[c], header->sectionSizeHint(c)) << step << " " << c;
            for (int r = 0; r < Form1->ListView->Items().Count(); ++r)
                EXPECT_EQ(Form1->ListView->CutCellText(Form1->ListView->model()->index(r, c)), "")
                    << step << " " << r << "/" << c;
            others += fitted[c];
        }
        if (!Form1->ListView->Columns()[0].Dragged())
            EXPECT_EQ(fitted[0], std::max(Form1->ListView->viewport()->width() - others,
                                          header->sectionSizeHint(0)))
                << step;
    };
    expectFitted("first fill");

    // The user's width stays; the other columns are fitted again to the next rows.
    Form1->ListView->setColumnWidth(2, 30);
    EXPECT_TRUE(Form1->ListView->Columns()[2].Dragged());
    Write("c.txt", "x" + std::string(5 << 20, 'y'));
    Search();
    ASSERT_EQ(Form1->ListView->Items().Count(), 3);
    EXPECT_EQ(Widths()[2], 30);
    EXPECT_FALSE(Form1->ListView->Columns()[1].Dragged());
    for (int c : {SizeColumn, CountColumn})
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(Form1->ListView->CutCellText(Form1->ListView->model()->index(r, c)), "")
                << r << "/" << c;
    const int others = Widths()[1] + Widths()[2] + Widths()[3];
    EXPECT_EQ(Widths()[0],
              std::max(Form1->ListView->viewport()->width() - others, header->sectionSizeHint(0)));
    Form1->hide();
}

// The size and count columns are never cut: a drag stops at their widest text, and a later fill
// widens a dragged one that its new texts would cut. Only the name column is cut in its middle.
TEST_F(ListAdditionsTest, SizesAndCountsAreNeverCut) {
    Write("a.txt", "x");
    Tick(".txt");
    Form1->Show();
    Search();
    TSortedListView& list = *Form1->ListView;
    EXPECT_EQ(list.ColumnCut(PathColumn), TCellCut::InMiddle);
    EXPECT_EQ(list.ColumnCut(TypeColumn), TCellCut::AtEnd);
    for (int c : {SizeColumn, CountColumn}) {
        EXPECT_EQ(list.ColumnCut(c), TCellCut::Never);
        list.setColumnWidth(c, 3); // as a drag of its edge to the far left does
        EXPECT_TRUE(list.Columns()[c].Dragged()) << c;
        EXPECT_EQ(list.Columns()[c].Width(), list.WidestTextWidth(c)) << c;
        EXPECT_EQ(list.header()->sectionSize(c), list.WidestTextWidth(c)) << c;
        EXPECT_EQ(list.CutCellText(list.model()->index(0, c)), "") << c;
    }
    const int narrow = list.Columns()[SizeColumn].Width();
    // "1位元組" at its narrowest; 1,023 bytes and 1,000 matching lines need more.
    Write("a.txt", std::string(1022, 'x') + "\n");
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "x\n";
    Write("b.txt", many);
    Search();
    EXPECT_GT(list.Columns()[SizeColumn].Width(), narrow);
    for (int c : {SizeColumn, CountColumn})
        for (int r = 0; r < list.Items().Count(); ++r)
            EXPECT_EQ(list.CutCellText(list.model()->index(r, c)), "") << r << "/" << c;
    Form1->hide();
}

// Which columns the user dragged survives a restart under its own ident: the list's record holds
// the widths alone, as it always did.
TEST_F(ListAdditionsTest, DraggedColumnsSurviveARestart) {
    Write("a.txt", "x");
    Tick(".txt");
    Search();
    auto storedRecord = [] {
        TMemoryStream stream;
        TIni::Instance->Get("TForm1::ListView", &stream);
        return stream.Bytes();
    };
    Restart();
    const std::string record = storedRecord();
    EXPECT_EQ(TIni::Instance->Get("TForm1::ListView->DraggedColumns", AnsiString("none")), "none");
    Form1->ListView->setColumnWidth(2, 90);
    Restart();
    // The record holds the width, as it would have without the ident beside it.
    EXPECT_NE(storedRecord(), record);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Form1->ListView->Columns()[c].Dragged(), c == 2) << c;
    EXPECT_EQ(Form1->ListView->Columns()[2].Width(), 90);
    TIni& ini = *TIni::Instance;
    EXPECT_EQ(ini.Get("TForm1::ListView->DraggedColumns", AnsiString()), "2");
    struct Row {
        const char* text;
        std::vector<int> columns;
    } rows[] = {{"", {}}, {"2", {2}}, {"0,3", {0, 3}}, {"1,x,-1,,2", {1, 2}}};
    for (const auto& r : rows)
        EXPECT_EQ(DraggedColumnsFromText(r.text), r.columns) << r.text;
    EXPECT_EQ(DraggedColumnsText({0, 3}), "0,3");
}

// Widths restored from the saved state are the user's: a fill after a restart keeps them.
TEST_F(ListAdditionsTest, RestoredWidthsAreNotFitted) {
    Write("a.txt", "x");
    Tick(".txt");
    Search();
    Form1->ListView->setColumnWidth(0, 77);
    std::vector<int> before = Widths();
    Restart();
    EXPECT_EQ(Widths(), before);
    Search();
    EXPECT_EQ(Widths(), before);
}

TEST_F(ResultListTest, DoubleClickOpensTheRowLastPressed) {
    Write("one.txt", "x");
    Write("with blank.txt", "x");
    Form1->ListView->resize(400, 300);
    Form1->Show();
    // Before any press, row 0 is the remembered row.
    Fill({P("one.txt"), P("with blank.txt")});
    Form1->ListViewDblClick();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_TRUE(Opens(launched[0], P("one.txt")));

    // A right click on row 1, then a double click on the empty area, opens row 1: the whole
    // path, blank included, as one argument.
    QTest::mouseClick(Form1->ListView->viewport(), Qt::RightButton, {}, RowPoint(1));
    EXPECT_EQ(Form1->FClickedIndex, 1);
    QTest::mouseClick(Form1->ListView->viewport(), Qt::LeftButton, {}, QPoint(200, 280));
    EXPECT_EQ(Form1->FClickedIndex, 1);
    QTest::mouseDClick(Form1->ListView->viewport(), Qt::LeftButton, {}, QPoint(200, 280));
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_TRUE(Opens(launched[1], P("with blank.txt")));

    // Only the left button double-clicks: a right double click on row 0 just remembers it.
    QTest::mouseDClick(Form1->ListView->viewport(), Qt::RightButton, {}, RowPoint(0));
    EXPECT_EQ(Form1->FClickedIndex, 0);
    EXPECT_EQ(launched.size(), 2u);

    // Fewer rows after a new fill: the remembered index is out of range and nothing opens.
    QTest::mouseClick(Form1->ListView->viewport(), Qt::LeftButton, {}, RowPoint(1));
    Fill({P("one.txt")});
    Form1->ListViewDblClick();
    EXPECT_EQ(launched.size(), 2u);
    Form1->hide();
}

TEST_F(ResultListTest, RightClickRecordsTheRowThenOpensItsMenu) {
    Write("one.txt", "x");
    Write("sub/two words.txt", "x");
    Form1->ListView->resize(400, 300);
    Form1->Show();
    Fill({P("one.txt"), P("sub/two words.txt")});
    QWidget* viewport = Form1->ListView->viewport();
    // On X11 a right press is followed by a menu request; the offscreen platform sends none, so
    // the test sends it after the press. The menu runs its own loop: a timer looks for it there.
    auto rightClick = [&](QPoint at, std::function<void(QMenu*)> inMenu) {
        bool opened = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            poll.stop();
            opened = true;
            inMenu(menu);
            menu->close();
        });
        poll.start();
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &request);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        return opened;
    };
    std::vector<QString> items;
    EXPECT_TRUE(rightClick(RowPoint(1), [&](QMenu* menu) {
        EXPECT_EQ(Form1->FClickedIndex, 1); // recorded before the menu opened
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) items.push_back(a->text().section('\t', 0, 0));
        for (QAction* a : menu->actions())
            if (a->text() == "複製檔名") a->trigger();
    }));
    EXPECT_EQ(items, (std::vector<QString>{"開啟", "開啟所在資料夾", "檢視符合的行",
                                           "在第一個符合的行開啟", "複製路徑", "複製檔名",
                                           "複製所有路徑", "匯出清單…", "顯示摘要", "篩選清單…",
                                           "上一個結果", "下一個結果"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "two words.txt");
    // On the empty area: no row to act on, only the list's entries; the remembered row stays.
    items.clear();
    EXPECT_TRUE(rightClick(QPoint(200, 280), [&](QMenu* menu) {
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) items.push_back(a->text().section('\t', 0, 0));
    }));
    EXPECT_EQ(items, (std::vector<QString>{"複製所有路徑", "匯出清單…", "顯示摘要", "篩選清單…",
                                           "上一個結果", "下一個結果"}));
    EXPECT_EQ(Form1->FClickedIndex, 1);
    // And the double click on the empty area still opens the right-clicked row.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(200, 280));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_TRUE(Opens(launched[0], P("sub/two words.txt")));
    Form1->hide();
}

TEST_F(ResultListTest, ACutCellShowsItsWholeTextAsTooltip) {
    Write("one.txt", "x");
    Form1->ListView->resize(600, 300);
    Form1->Show();
    Fill({P("one.txt")});
    QAbstractItemModel* model = Form1->ListView->model();
    // Widths of columns 0 and 1, the cell looked at, and whether its text is cut. A column that
    // runs past the list's right edge (600 pixels) cuts its text there.
    struct Row {
        int width0;
        int width1;
        int column;
        bool cut;
    } rows[] = {{50, 50, 0, true},
                {580, 50, 0, false},
                {50, 8, 1, true},
                {50, 200, 1, false},
                {580, 200, 1, true}};
    for (const auto& r : rows) {
        Form1->ListView->Columns()[0].SetWidth(r.width0);
        Form1->ListView->Columns()[1].SetWidth(r.width1);
        QModelIndex cell = model->index(0, r.column);
        QString want = r.cut ? cell.data().toString() : QString();
        EXPECT_EQ(Form1->ListView->CutCellText(cell), want)
            << r.width0 << "/" << r.width1 << " column " << r.column;
    }
    Form1->hide();
}
