#include "AppFixture.h"

#include "app/ViewerUnit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

class ListFilterTest : public ResultListTest {
protected:
    // Four hits, two of them below "Sub" (a capital, so that the filter's folding shows).
    void SetUp() override {
        ResultListTest::SetUp();
        for (const char* name : {"a.txt", "Sub/b.txt", "c.txt", "Sub/d.txt"})
            Write(name, "x");
        Tick(".txt");
        Form1->ShellTreeView1->SetPath(root.string());
        Form1->eText->SetText("x");
        Form1->Find();
        Form1->ListView->SetColumnToSort(0);
        Form1->ListView->SetDescend(true); // by path, ascending, letters folded: a, c, Sub/b, Sub/d
        Form1->ListView->resize(500, 300);
        Form1->Show();
    }
    void TearDown() override {
        Form1->hide();
        ResultListTest::TearDown();
    }
    void Type(const char* text) { QTest::keyClicks(Form1->ListFilter().Edit(), text); }
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (int r : Form1->ListView->ShownRows())
            out.push_back(fs::relative(Form1->ListView->Items()[r].Caption, root).string());
        return out;
    }
};

// Ctrl+F shows the line under the list; typing narrows the rows to the paths that hold the text,
// ASCII letters folded; Escape clears it and hides the line, and the layout is as it was.
TEST_F(ListFilterTest, TypingNarrowsAndEscapeClears) {
    const QRect designed = Form1->ListView->geometry();
    EXPECT_FALSE(Form1->ListFilter().IsOpen());
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1)); // a window's key reaches an active window
    QTest::keyClick(Form1->ListView, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Form1->ListFilter().IsOpen());
    EXPECT_EQ(Form1->focusWidget(), Form1->ListFilter().Edit());
    EXPECT_EQ(Form1->ListView->geometry().bottom() + 1, Form1->ListFilter().geometry().top());
    struct Row {
        const char* typed; // added to what was typed before
        std::vector<std::string> shown;
    } rows[] = {
        {"TREE/", {"a.txt", "c.txt", "Sub/b.txt", "Sub/d.txt"}}, // the fixture's folder, "tree"
        {"s", {"Sub/b.txt", "Sub/d.txt"}},
        {"ub/D", {"Sub/d.txt"}},
        {"q", {}},
    };
    for (const auto& r : rows) {
        Type(r.typed);
        EXPECT_EQ(Shown(), r.shown) << r.typed;
        EXPECT_EQ(Form1->ListView->model()->rowCount(), static_cast<int>(r.shown.size()));
    }
    EXPECT_EQ(Form1->ListView->Items().Count(), 4); // the list keeps every row
    QTest::keyClick(Form1->ListFilter().Edit(), Qt::Key_Escape);
    EXPECT_FALSE(Form1->ListFilter().IsOpen());
    EXPECT_FALSE(Form1->ListView->Filtered());
    EXPECT_EQ(Form1->ListView->model()->rowCount(), 4);
    EXPECT_EQ(Form1->ListView->geometry(), designed);
    // Escape in the list closes an open line as well, and is the list's own key otherwise.
    Form1->ListFilter().Open();
    Type("a");
    QTest::keyClick(Form1->ListView, Qt::Key_Escape);
    EXPECT_FALSE(Form1->ListFilter().IsOpen());
    EXPECT_FALSE(Form1->ListView->Filtered());
}

// Through the filter every row index is the list's own: the press, the double click, Enter, F3,
// the copy, copy all, the export and the drag name the rows the user sees.
TEST_F(ListFilterTest, CommandsActOnTheRowsShown) {
    Form1->ListFilter().Open();
    Type("/sub/");
    ASSERT_EQ(Shown(), (std::vector<std::string>{"Sub/b.txt", "Sub/d.txt"}));
    QWidget* viewport = Form1->ListView->viewport();
    // The second shown row is list row 3 (Sub/d.txt).
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowPoint(1));
    EXPECT_EQ(Form1->FClickedIndex, 3);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, RowPoint(1));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_TRUE(Opens(launched[0], P("Sub/d.txt")));
    Form1->ListView->setFocus();
    QTest::keyClick(Form1->ListView, Qt::Key_Return);
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_TRUE(Opens(launched[1], P("Sub/d.txt")));
    QTest::keyClick(Form1->ListView, Qt::Key_F3);
    ASSERT_EQ(Form1->Viewers().Open().size(), 1u);
    EXPECT_EQ(Form1->Viewers().Open()[0]->Path(), P("Sub/d.txt"));
    Form1->Viewers().CloseAll();
    QTest::keyClick(Form1->ListView, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), P("Sub/d.txt"));

    // Copy all and the export: the shown rows alone, in list order.
    std::unique_ptr<QMenu> menu = Form1->Commands().NewListMenu();
    for (QAction* a : menu->actions())
        if (a->text() == QString::fromUtf8("複製所有路徑")) a->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              P("Sub/b.txt") + "\n" + P("Sub/d.txt"));
    const std::string exported = (root.parent_path() / "out.tsv").string();
    Form1->Commands().ExportList(exported, TExportFormat::Tsv);
    std::ifstream in(exported);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(P("Sub/d.txt")), std::string::npos);
    EXPECT_EQ(text.find(P("a.txt")), std::string::npos);
    // The drag: the model hands its shown row 1 over as list row 3.
    std::unique_ptr<QMimeData> dragged(
        Form1->ListView->model()->mimeData({Form1->ListView->model()->index(1, 0)}));
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->text().toStdString(), P("Sub/d.txt"));
}

// A sort under the filter keeps showing the same rows, in the new order; a new search is filtered
// too; the saved list keeps every row, and the filter is not stored.
TEST_F(ListFilterTest, SortsAndFillsAreFilteredAndNothingIsStored) {
    Form1->ListFilter().Open();
    Type("sub");
    Form1->ListView->ColClick(Form1->ListView->Columns()[0]); // descending now
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Sub/d.txt", "Sub/b.txt"}));
    EXPECT_EQ(Form1->ListView->Items()[3].Caption, P("a.txt")); // the list's own order
    Write("Sub/e.txt", "x");
    Form1->Find();
    EXPECT_EQ(Shown().size(), 3u);
    EXPECT_EQ(Form1->ListView->Items().Count(), 5);
    Restart();
    EXPECT_FALSE(Form1->ListFilter().IsOpen());
    EXPECT_FALSE(Form1->ListView->Filtered());
    EXPECT_EQ(Form1->ListView->Items().Count(), 5);
}

// The summary line in its form: files, lines, the search's time, then what the filter shows and,
// as a link to their list, what the search skipped.
TEST_F(ListFilterTest, SummaryLineSaysWhatIsShownAndSkipped) {
    Form1->Commands().ShowSummary(true);
    TLabel& summary = *Form1->Commands().lSummary;
    const QString start = QString::fromUtf8("4 個檔案，符合的行共 4 行，搜尋費時 ");
    EXPECT_TRUE(summary.text().startsWith(start)) << summary.text().toStdString();
    EXPECT_FALSE(summary.text().contains(QString::fromUtf8("顯示")));
    Form1->ListFilter().Open();
    Type("sub");
    EXPECT_TRUE(summary.text().startsWith(start));
    EXPECT_TRUE(summary.text().endsWith(QString::fromUtf8(" 秒，顯示 2／4")))
        << summary.text().toStdString();
    Form1->Skipped().Set({{P("gone.txt"), TSkipReason::Gone}, {P("x.txt"), TSkipReason::Gone}});
    Form1->Commands().UpdateSummary();
    EXPECT_EQ(summary.textFormat(), Qt::RichText);
    EXPECT_TRUE(summary.text().endsWith(
        QString::fromUtf8("，顯示 2／4<a href=\"skipped\">，略過 2 個項目</a>")))
        << summary.text().toStdString();
    Form1->Commands().SetIndexPart(QString::fromUtf8("索引 <新>"));
    EXPECT_TRUE(summary.text().endsWith(QString::fromUtf8("</a>，索引 &lt;新&gt;")));
    QTest::keyClick(Form1->ListFilter().Edit(), Qt::Key_Escape);
    Form1->Skipped().Set({});
    Form1->Commands().SetIndexPart({});
    EXPECT_EQ(summary.textFormat(), Qt::PlainText);
    EXPECT_TRUE(summary.text().endsWith(QString::fromUtf8(" 秒")));
}
