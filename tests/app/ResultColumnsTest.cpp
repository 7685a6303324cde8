#include "AppFixture.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>

namespace {

std::string storedRecord() {
    TMemoryStream stream;
    TIni::Instance->Get("TForm1::ListView", &stream);
    return stream.Bytes();
}

} // namespace

class ResultColumnsTest : public ListAdditionsTest {
protected:
    // Three hits whose times run against their names' order: c oldest, a newest.
    void SetUp() override {
        ListAdditionsTest::SetUp();
        Write("a.txt", "x");
        Write("sub/b.txt", "x");
        Write("sub/deeper/c.txt", "x");
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(root / "a.txt", now - std::chrono::hours(1));
        fs::last_write_time(root / "sub/b.txt", now - std::chrono::hours(24));
        fs::last_write_time(root / "sub/deeper/c.txt", now - std::chrono::hours(24 * 30));
        Tick(".txt");
    }
    TSortedListView& List() { return *Form1->ListView; }
    std::vector<std::string> Order() {
        std::vector<std::string> out;
        for (int r = 0; r < List().Items().Count(); ++r)
            out.push_back(fs::path(List().Items()[r].Caption).filename().string());
        return out;
    }
    QString Cell(int row, int extra) {
        return List().model()->index(row, List().ExtraSection(extra)).data().toString();
    }
};

// Hidden at first; the header's menu shows them, with each file's time in the locale's short form
// and its folder relative to the searched one; the list's record keeps its four columns, byte for
// byte, and the extra columns come back from their own ident.
TEST_F(ResultColumnsTest, ShownFromTheHeaderMenuAndStoredApart) {
    Search();
    for (int k = 0; k < ExtraResultColumns; ++k) {
        EXPECT_FALSE(List().ExtraColumnShown(k));
        EXPECT_TRUE(List().header()->isSectionHidden(List().ExtraSection(k)));
    }
    EXPECT_EQ(List().Columns().Count(), 4);
    Restart();
    const std::string record = storedRecord();
    Search();

    Form1->Show();
    std::unique_ptr<QMenu> menu = Form1->ResultColumns().NewHeaderMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8("修改日期"));
    EXPECT_EQ(menu->actions()[1]->text(), QString::fromUtf8("資料夾"));
    for (QAction* a : menu->actions()) {
        EXPECT_FALSE(a->isChecked());
        a->trigger();
    }
    ASSERT_EQ(List().header()->count(), 6);
    for (int k = 0; k < ExtraResultColumns; ++k) {
        EXPECT_FALSE(List().header()->isSectionHidden(List().ExtraSection(k)));
        EXPECT_GT(List().header()->sectionSize(List().ExtraSection(k)), 0);
    }
    // Fitted: the date's text is wider than a new column, and the path column gives way.
    EXPECT_GT(List().ExtraColumnWidth(ModifiedColumn), DefaultColumnWidth);
    EXPECT_LE(List().header()->length(), List().viewport()->width());
    Form1->ListView->SetColumnToSort(0);
    Form1->ListView->SetDescend(true); // a.txt, sub/b.txt, sub/deeper/c.txt
    ASSERT_EQ(Order(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    const auto modified = [&](const char* rel) {
        const auto ns = std::chrono::duration_cast<std::chrono::milliseconds>(
                            fs::last_write_time(root / rel).time_since_epoch() -
                            fs::file_time_type::clock::now().time_since_epoch() +
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        QString format = QLocale().dateTimeFormat(QLocale::ShortFormat);
        format.replace(QRegularExpression("B+"), "AP"); // a day period Qt does not know
        return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ns), format);
    };
    EXPECT_EQ(Cell(0, ModifiedColumn), modified("a.txt"));
    EXPECT_EQ(Cell(2, ModifiedColumn), modified("sub/deeper/c.txt"));
    EXPECT_EQ(Cell(0, FolderColumn), ".");
    EXPECT_EQ(Cell(1, FolderColumn), "sub");
    EXPECT_EQ(Cell(2, FolderColumn), "sub/deeper");
    List().header()->resizeSection(List().ExtraSection(FolderColumn), 133); // as a drag does

    Restart();
    // The record holds the list's four columns, and nothing of the extra ones.
    EXPECT_EQ(Form1->ListView->Columns().Count(), 4);
    const QString caption = QString::fromUtf8("修改日期");
    const std::string wide(reinterpret_cast<const char*>(caption.utf16()), caption.size() * 2);
    EXPECT_EQ(storedRecord().find(wide), std::string::npos);
    EXPECT_TRUE(List().ExtraColumnShown(ModifiedColumn));
    EXPECT_TRUE(List().ExtraColumnShown(FolderColumn));
    EXPECT_EQ(List().ExtraColumnWidth(FolderColumn), 133);
    EXPECT_TRUE(List().ExtraColumnDragged(FolderColumn));
    EXPECT_EQ(List().header()->sectionSize(List().ExtraSection(FolderColumn)), 133);
    // The times are read again from the files; the folders from the searched folder, stored.
    // (the rows in their stored order: a column 0 ordered ascending leaves no sort in the record)
    EXPECT_EQ(Cell(0, ModifiedColumn), modified("a.txt"));
    EXPECT_EQ(Cell(0, FolderColumn), ".");
    // Hidden again, the next search's record is the one a list that never showed them stores.
    Form1->ResultColumns().ShowExtra(ModifiedColumn, false);
    Form1->ResultColumns().ShowExtra(FolderColumn, false);
    Form1->ListView->SetDescend(false);
    Search();
    Restart();
    EXPECT_EQ(storedRecord(), record);
    EXPECT_FALSE(List().ExtraColumnShown(ModifiedColumn));
}

// A click on an extra column orders by it under the list's click rule; the record keeps the last
// order by one of the list's columns, and the extra column's order comes back from its own ident.
TEST_F(ResultColumnsTest, OrderedByTheListsClickRule) {
    Search();
    Form1->ResultColumns().ShowExtra(ModifiedColumn, true);
    List().ColClick(List().Columns()[1]); // by size, descending (Descend stays false)
    ASSERT_FALSE(List().Descend());
    struct Row {
        const char* click; // "m": 修改日期, "f": 資料夾, else a column's index
        std::vector<std::string> order;
        bool ascending;
    } rows[] = {
        {"m", {"a.txt", "b.txt", "c.txt"}, false}, // another column: the direction kept (newest)
        {"m", {"c.txt", "b.txt", "a.txt"}, true},  // the same column: reversed
        {"f", {"a.txt", "b.txt", "c.txt"}, true},  // ".", "sub", "sub/deeper"
        {"0", {"a.txt", "b.txt", "c.txt"}, true},  // the path column, the direction kept
        {"m", {"c.txt", "b.txt", "a.txt"}, true},
    };
    for (const auto& r : rows) {
        const std::string click = r.click;
        if (click == "m")
            Form1->ResultColumns().ExtraColumnClick(ModifiedColumn);
        else if (click == "f")
            Form1->ResultColumns().ExtraColumnClick(FolderColumn);
        else
            List().ColClick(List().Columns()[std::stoi(click)]);
        EXPECT_EQ(Order(), r.order) << r.click;
        EXPECT_EQ(List().SortMarkAscending(), r.ascending) << r.click;
    }
    EXPECT_EQ(List().SortMarkColumn(), List().ExtraSection(ModifiedColumn));
    EXPECT_EQ(List().ColumnToSort(), 0); // the last order by a column of the list's
    EXPECT_TRUE(List().Descend());

    Restart();
    EXPECT_EQ(List().ColumnToSort(), 0);
    EXPECT_EQ(Form1->ResultColumns().ExtraSortColumn(), ModifiedColumn);
    EXPECT_TRUE(Form1->ResultColumns().ExtraSortAscending());
    EXPECT_EQ(Order(), (std::vector<std::string>{"c.txt", "b.txt", "a.txt"}));
    EXPECT_EQ(List().SortMarkColumn(), List().ExtraSection(ModifiedColumn));
}

TEST(ResultColumns, RelativeFolder) {
    struct Row {
        const char* path;
        const char* searched;
        const char* folder;
    } rows[] = {
        {"/a/b/c.txt", "/a", "b"},     {"/a/b/c.txt", "/a/", "b"}, {"/a/c.txt", "/a", "."},
        {"/a/b/d/c.txt", "/a", "b/d"}, {"/ab/c.txt", "/a", "/ab"}, {"/a/b/c.txt", "/", "a/b"},
        {"/c.txt", "/", "."},          {"/x/c.txt", "", "/x"},     {"bare.txt", "/a", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(TResultColumns::RelativeFolder(r.path, r.searched), r.folder)
            << r.path << " in " << r.searched;
}
