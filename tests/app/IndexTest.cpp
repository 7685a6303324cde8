#include "AppFixture.h"

#include "app/OptionEntries.h"
#include "app/SearchOptionsUnit.h"
#include "search/ContentIndex.h"

// With 使用索引 set, the summary line ends with how many files the index let the search pass
// by; when a second running copy holds the folder's index, the search runs without it and the
// summary line and the marker's tooltip say why. The index is written below the tests' own
// XDG_CACHE_HOME (main.cpp).
TEST_F(ResultListTest, IndexPartOfTheSummaryLineAndTheMarkersTooltip) {
    Write("a.txt", "needle");
    Write("b.txt", "straw");
    Tick(".txt");
    Form1->ShellTreeView1->SetPath(root.string());
    Form1->eText->SetText("needle");
    TSearchOptions o;
    o.UseIndex = true;
    Form1->OptionEntries().SetOptions(o);
    Form1->Commands().ShowSummary(true);
    TLabel& summary = *Form1->Commands().lSummary;
    QAction& marker = *Form1->OptionEntries().aOptionsMarker;
    Form1->Find();
    EXPECT_EQ(Form1->ListView->Items().Count(), 1);
    EXPECT_TRUE(summary.text().endsWith(QString::fromUtf8(" 秒，索引略過 0 個檔案")))
        << summary.text().toStdString();
    EXPECT_EQ(marker.toolTip(), QString::fromUtf8("搜尋選項：使用索引"));

    {
        TIndexSession other;
        other.Bind(root.string() + "/");
        Form1->Find();
        EXPECT_EQ(Form1->ListView->Items().Count(), 1);
        EXPECT_TRUE(summary.text().endsWith(
            QString::fromUtf8("，未使用索引（索引正由另一個執行中的 Zelmora 使用）")))
            << summary.text().toStdString();
        EXPECT_EQ(marker.toolTip(),
                  QString::fromUtf8("搜尋選項：使用索引\n"
                                    "上次搜尋未使用索引：索引正由另一個執行中的 Zelmora 使用"));
    }
    Form1->OptionEntries().SetOptions({});
    Form1->Find();
    EXPECT_TRUE(summary.text().endsWith(QString::fromUtf8(" 秒"))) << summary.text().toStdString();
}
