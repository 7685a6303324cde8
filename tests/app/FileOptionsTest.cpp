#include "AppFixture.h"

#include "app/OptionEntries.h"
#include "app/SearchOptionsUnit.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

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

// The size and date range: a search in the window leaves out what is outside it; the dialog shows
// each bound as typed (a size in its largest exact unit) and gives it back, 不限 for none; the
// marker's tooltip names the bounds; they are stored under their own idents only while set, and
// a stored value the dialog could not show is the default.
TEST_F(FileOptionsTest, SizeAndDateRange) {
    Write("big.txt", "foo\n" + std::string(2000, 'x'));
    Write("old.txt", "foo\n");
    const struct timespec old[2] = {{1577880000, 0}, {1577880000, 0}}; // 2020-01-01 12:00 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, P("old.txt").c_str(), old, 0), 0);
    Search();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "big.txt", "old.txt"}));
    TSearchOptions o;
    o.MinSize = 1024;
    Form1->OptionEntries().SetOptions(o);
    Search();
    EXPECT_EQ(Names(), (std::vector<std::string>{"big.txt"}));
    o.MinSize.reset();
    o.ModifiedWithinDays = 7;
    Form1->OptionEntries().SetOptions(o);
    Search();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "big.txt"}));

    o.MinSize = 1024;
    o.MaxSize = 3 << 20;
    o.ModifiedSince = TCalendarDay{2026, 12, 1};
    Form1->OptionEntries().SetOptions(o);
    const QString tip = Form1->OptionEntries().aOptionsMarker->toolTip();
    for (const char* name :
         {"大小至少 1KB", "大小至多 3MB", "最近 7 天內修改過", "自 2026-12-01 起修改過"})
        EXPECT_TRUE(tip.contains(QString::fromUtf8(name))) << name << " " << tip.toStdString();

    TfSearchOptions dialog(o);
    EXPECT_EQ(dialog.sbMinSize->value(), 1);
    EXPECT_EQ(dialog.cbMinSizeUnit->currentText(), QString("KB"));
    EXPECT_EQ(dialog.sbMaxSize->value(), 3);
    EXPECT_EQ(dialog.cbMaxSizeUnit->currentText(), QString("MB"));
    EXPECT_EQ(dialog.sbModifiedWithinDays->value(), 7);
    EXPECT_EQ(dialog.eModifiedSince->text(), QString("2026-12-01"));
    EXPECT_EQ(dialog.Options(), o);
    dialog.sbMinSize->setValue(1537);
    dialog.cbMinSizeUnit->setCurrentIndex(0);
    EXPECT_EQ(dialog.Options().MinSize, 1537u);
    dialog.findChild<QPushButton*>("bDefaults")->click();
    EXPECT_EQ(dialog.sbMinSize->text(), QString::fromUtf8("不限"));
    EXPECT_EQ(dialog.sbModifiedWithinDays->text(), QString::fromUtf8("不限"));
    EXPECT_TRUE(dialog.eModifiedSince->text().isEmpty());
    EXPECT_TRUE(dialog.Options().IsDefault());

    WriteSearchOptions(Ini(), o);
    const std::pair<const char*, const char*> stored[] = {{"MinSize", "1024"},
                                                          {"MaxSize", "3145728"},
                                                          {"ModifiedWithinDays", "7"},
                                                          {"ModifiedSince", "2026-12-01"}};
    for (const auto& [ident, value] : stored)
        EXPECT_EQ(Ini().Get("SearchOptions::" + AnsiString(ident), AnsiString()), value) << ident;
    EXPECT_EQ(ReadSearchOptions(Ini()), o);
    WriteSearchOptions(Ini(), {});
    for (const auto& [ident, value] : stored)
        EXPECT_EQ(Ini().Get("SearchOptions::" + AnsiString(ident), AnsiString("none")), "none")
            << ident;
    // A size more than the dialog's box holds in its exact unit (2^31 + 1 bytes), days out of
    // their range, a day the calendar has not: each the default.
    for (const auto& [ident, value] :
         {std::pair{"MinSize", "2147483649"}, std::pair{"MaxSize", "12x"},
          std::pair{"ModifiedWithinDays", "0"}, std::pair{"ModifiedWithinDays", "36501"},
          std::pair{"ModifiedSince", "2026-02-30"}, std::pair{"ModifiedSince", "2026-12-1"}}) {
        Ini().Put("SearchOptions::" + AnsiString(ident), AnsiString(value));
        EXPECT_TRUE(ReadSearchOptions(Ini()).IsDefault()) << ident << "=" << value;
        Ini().EraseIfStored("SearchOptions::" + AnsiString(ident));
    }
}

// A day can be typed only as digits and dashes where they go; one the calendar has not is refused
// by OK with a message naming it, and the dialog stays open.
TEST_F(FileOptionsTest, DayTypedIsCheckedByOk) {
    TfSearchOptions dialog({});
    dialog.show();
    QTest::keyClicks(dialog.eModifiedSince, "20x26-0a2-30");
    EXPECT_EQ(dialog.eModifiedSince->text(), QString("2026-02-30"));
    QPushButton* ok = nullptr;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("確定")) ok = b;
    ASSERT_NE(ok, nullptr);
    ok->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("2026-02-30"), std::string::npos) << messages[0];
    dialog.eModifiedSince->setText("2024-02-29");
    ok->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Options().ModifiedSince, (TCalendarDay{2024, 2, 29}));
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
