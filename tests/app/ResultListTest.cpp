#include "AppFixture.h"

#include <QTest>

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

class ResultListTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        SetLauncher([this](const AnsiString&, const std::vector<AnsiString>& args) {
            launched.push_back(args);
        });
    }
    void TearDown() override {
        SetLauncher({});
        AppTest::TearDown();
    }
    void Fill(const std::vector<std::string>& paths) {
        TStringList list;
        for (const auto& p : paths)
            list.Add(p);
        Form1->aFillUpListViewExecute(&list);
    }
    QPoint RowPoint(int row) {
        QRect r = Form1->ListView->visualRect(Form1->ListView->model()->index(row, 0));
        return r.center();
    }
    // The editor's arguments at each launch; the path must be one of them, whole.
    std::vector<std::vector<AnsiString>> launched;
    static bool Opens(const std::vector<AnsiString>& args, const AnsiString& path) {
        return std::count(args.begin(), args.end(), path) == 1;
    }
};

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
