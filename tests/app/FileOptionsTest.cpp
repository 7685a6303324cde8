#include "AppFixture.h"

#include "app/OptionEntries.h"
#include "app/SearchOptionsUnit.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

TSearchOptions fileOptions() {
    TSearchOptions o;
    o.ExtAnyCase = o.NoExtension = o.Hidden = o.FollowLinks = o.SkipUnreadable = true;
    o.ExcludeFolders = {".git", "node_*", "b?ild"};
    return o;
}

} // namespace

class FileOptionsTest : public FileKindsTest {};

// The options choose the files a search in the window reaches; with them off it reaches what it
// always did.
TEST_F(FileOptionsTest, OptionsChooseTheFilesOfASearch) {
    Search();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt"}));
    TSearchOptions o;
    o.ExtAnyCase = o.NoExtension = o.Hidden = true;
    o.ExcludeFolders = {".g*"};
    Form1->OptionEntries().SetOptions(o);
    EXPECT_TRUE(Form1->OptionEntries().aOptionsMarker->isVisible());
    Search();
    EXPECT_EQ(Names(), (std::vector<std::string>{".cfg/b.txt", "Makefile", "README.TXT", "a.txt"}));
}

// Stored under their own idents only while they differ from the defaults, read back on both
// back-ends; the excluded patterns as one text.
TEST_F(FileOptionsTest, StoredUnderTheirOwnIdents) {
    WriteSearchOptions(Ini(), fileOptions());
    EXPECT_EQ(Ini().Get("SearchOptions::Hidden", AnsiString()), "1");
    EXPECT_EQ(Ini().Get("SearchOptions::ExcludeFolders", AnsiString()), ".git;node_*;b?ild");
    EXPECT_EQ(ReadSearchOptions(Ini()), fileOptions());
    Form1->Ini1->SetIni(stIniFile);
    EXPECT_EQ(ReadSearchOptions(Ini()), fileOptions());
    Form1->Ini1->SetIni(stRegistry);
    WriteSearchOptions(Ini(), {});
    for (const char* ident :
         {"ExtAnyCase", "NoExtension", "Hidden", "FollowLinks", "SkipUnreadable", "ExcludeFolders"})
        EXPECT_EQ(Ini().Get("SearchOptions::" + AnsiString(ident), AnsiString()), "") << ident;
    // Empty pieces of a pattern list are no patterns.
    EXPECT_EQ(SplitPatterns(";a;;b*;"), (std::vector<AnsiString>{"a", "b*"}));
    EXPECT_TRUE(SplitPatterns("").empty());
}

// The dialog's group shows the options and gives them back; its button clears them too.
TEST_F(FileOptionsTest, DialogGroupShowsAndTakesTheOptions) {
    TfSearchOptions dialog(fileOptions());
    EXPECT_TRUE(dialog.Box(&TSearchOptions::Hidden)->isChecked());
    EXPECT_EQ(dialog.eExcludeFolders->text(), QString(".git;node_*;b?ild"));
    EXPECT_EQ(dialog.Options(), fileOptions());
    dialog.findChild<QPushButton*>("bDefaults")->click();
    EXPECT_TRUE(dialog.Options().IsDefault());
    EXPECT_TRUE(dialog.eExcludeFolders->text().isEmpty());
}

// Names to include and to exclude: a search in the window takes Makefile whatever is ticked and
// leaves a.txt although .txt is ticked; the dialog shows and gives them back, the marker's tooltip
// names them, and they are stored under their own idents only while set.
TEST_F(FileOptionsTest, NamesToIncludeAndExclude) {
    TSearchOptions o;
    o.IncludeNames = {"Makefile", "*.mk"};
    o.ExcludeNames = {"a.*"};
    Form1->OptionEntries().SetOptions(o);
    Search();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Makefile"}));
    const QString tip = Form1->OptionEntries().aOptionsMarker->toolTip();
    EXPECT_TRUE(tip.contains(QString::fromUtf8("包含的檔名 Makefile;*.mk"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString::fromUtf8("排除的檔案 a.*"))) << tip.toStdString();

    TfSearchOptions dialog(o);
    EXPECT_EQ(dialog.eIncludeNames->text(), QString("Makefile;*.mk"));
    EXPECT_EQ(dialog.eExcludeNames->text(), QString("a.*"));
    EXPECT_EQ(dialog.Options(), o);
    dialog.findChild<QPushButton*>("bDefaults")->click();
    EXPECT_TRUE(dialog.eIncludeNames->text().isEmpty());
    EXPECT_TRUE(dialog.Options().IsDefault());

    WriteSearchOptions(Ini(), o);
    EXPECT_EQ(Ini().Get("SearchOptions::IncludeNames", AnsiString()), "Makefile;*.mk");
    EXPECT_EQ(Ini().Get("SearchOptions::ExcludeNames", AnsiString()), "a.*");
    EXPECT_EQ(ReadSearchOptions(Ini()), o);
    WriteSearchOptions(Ini(), {});
    EXPECT_EQ(Ini().Get("SearchOptions::IncludeNames", AnsiString("none")), "none");
    EXPECT_EQ(Ini().Get("SearchOptions::ExcludeNames", AnsiString("none")), "none");
}

// The folder tree lists dot folders while the option is set, and hides them again after.
TEST_F(FileOptionsTest, FolderTreeShowsDotFoldersWhileHiddenIsSet) {
    TShellTreeView* tree = Form1->ShellTreeView1;
    const QModelIndex parent = tree->currentIndex();
    tree->expand(parent);
    auto* model = tree->model();
    auto dotRowHidden = [&] {
        for (int r = 0; r < model->rowCount(parent); ++r)
            if (model->index(r, 0, parent).data().toString() == ".cfg")
                return std::optional<bool>(tree->isRowHidden(r, parent));
        return std::optional<bool>();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return dotRowHidden().has_value(); }, 10000));
    EXPECT_EQ(dotRowHidden(), true);
    TSearchOptions o;
    o.Hidden = true;
    Form1->OptionEntries().SetOptions(o);
    EXPECT_EQ(dotRowHidden(), false);
    Form1->OptionEntries().SetOptions({});
    EXPECT_EQ(dotRowHidden(), true);
}
