#include "AppFixture.h"

#include "app/OptionEntries.h"

#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <set>

class SkippedItemsTest : public FileKindsTest {};

// A file removed before its content is read, and a kept file removed before the fill, are
// skipped, not errors; the result list's menu then offers the skipped list, which names them with
// their reason. Nothing is offered without skips.
TEST_F(SkippedItemsTest, SkippedFilesAreListedFromTheResultListsMenu) {
    Write("z.txt", "foo\n");
    dmFileSearch->SetThreads(1);
    TSearchOptions o;
    o.SkipUnreadable = true;
    Form1->OptionEntries().SetOptions(o);
    int contentPumps = 0;
    host.OnPump = [&] {
        if (fStatus->FContent != CodePage::Text("尋找字串")) return;
        // The first path was searched before this pump: every file goes before the fill.
        if (++contentPumps == 2)
            for (const char* name : {"a.txt", "z.txt", "README.TXT", "Makefile"})
                fs::remove(root / name);
    };
    Search();
    host.OnPump = {};
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(Rows().empty());
    // The file read second by the content filter, then the kept one by the fill (the order of
    // the two is the folder's).
    const std::vector<TSkipped> skipped = Form1->Skipped().Items();
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(std::set<std::string>({skipped[0].Path, skipped[1].Path}),
              std::set<std::string>({P("a.txt"), P("z.txt")}));
    EXPECT_EQ(skipped[0].Reason, TSkipReason::Gone);
    EXPECT_EQ(skipped[1].Reason, TSkipReason::Gone);
    std::unique_ptr<QMenu> menu = Form1->Commands().NewRowMenu(P("x.txt"));
    auto* entry = menu->findChild<QAction*>("aSkipped");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(), QString::fromUtf8("略過的項目 (2)…"));
    QTimer::singleShot(0, [&] {
        auto* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        auto* list = dialog->findChild<QTreeWidget*>("lvSkipped");
        ASSERT_TRUE(list);
        ASSERT_EQ(list->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(list->topLevelItem(i)->text(0).toStdString(), skipped[i].Path);
            EXPECT_EQ(list->topLevelItem(i)->text(1), QString::fromUtf8("檔案已不存在"));
        }
        dialog->close();
    });
    entry->trigger();
    // A search that skips nothing leaves nothing to offer.
    Write("a.txt", "foo\n");
    Search();
    EXPECT_TRUE(Form1->Skipped().Items().empty());
    EXPECT_FALSE(Form1->Commands().NewRowMenu(P("a.txt"))->findChild<QAction*>("aSkipped"));
}
