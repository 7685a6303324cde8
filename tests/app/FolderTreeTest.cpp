#include "AppFixture.h"

#include <QTest>

class FolderTreeTest : public AppTest {};

// A folder named in Big5 bytes, which are not UTF-8 (as unpacked from an old archive): chosen in
// the tree by a click, its path is its own bytes, and the search finds the file in it.
TEST_F(FolderTreeTest, AFolderNamedInBig5BytesIsChosenAndSearched) {
    const std::string big5 = "\xA4\xA4\xA4\xE5"; // 中文 in Big5
    Write(big5 + "/a.txt", "x");
    Write(big5 + "/" + big5 + ".txt", "x");
    Tick(".txt");
    TShellTreeView* tree = Form1->ShellTreeView1;
    tree->SetPath(root.string());
    Form1->Show();
    QModelIndex top = tree->currentIndex();
    tree->expand(top);
    ASSERT_EQ(tree->model()->rowCount(top), 1);
    QModelIndex folder = tree->model()->index(0, 0, top);
    tree->scrollTo(folder);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(folder).center());
    EXPECT_EQ(tree->Path(), (root / big5).string());

    Form1->eText->SetText("x");
    Form1->Find();
    EXPECT_EQ(Rows().size(), 2u);
    for (const std::string& row : Rows())
        EXPECT_EQ(row.rfind((root / big5).string() + "/", 0), 0u) << row;

    // A stored path of such a folder is selected again at the next start.
    Restart();
    EXPECT_EQ(Form1->ShellTreeView1->Path(), (root / big5).string());
    Form1->hide();
}
