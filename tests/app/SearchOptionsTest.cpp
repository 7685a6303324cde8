#include "AppFixture.h"

#include "app/OptionEntries.h"
#include "app/SearchOptionsUnit.h"
#include "app/ViewerUnit.h"
#include "tests/common/CodePageScope.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

class SearchOptionsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Lines that differ in case and in what stands around the word.
        Write("a.txt", "foo\nFoo\nfood\n");
        Write("b.txt", "FOO\n");
        Write("c.txt", "nothing\n");
        Form1->ShellTreeView1->SetPath(root.string());
        Tick(".txt");
    }
    void Search(const AnsiString& text) {
        Form1->eText->SetText(text);
        Form1->Find();
    }
    // "name|count" of each row, sorted.
    std::vector<std::string> Counts() const {
        std::vector<std::string> out;
        for (const std::string& row : Rows())
            out.push_back(fs::path(row.substr(0, row.find('|'))).filename().string() +
                          row.substr(row.rfind('|')));
        std::sort(out.begin(), out.end());
        return out;
    }
    TIni& Ini() { return *TIni::Instance; }
};

// The options decide what the search keeps and counts; the caption and the history keep the text
// as typed; the viewer lists the lines the row counted.
TEST_F(SearchOptionsTest, OptionsDecideTheRowsAndTheViewerFollowsThem) {
    Search("FOO");
    EXPECT_EQ(Counts(), (std::vector<std::string>{"b.txt|1"}));
    Form1->OptionEntries().SetOptions(ignoreCase());
    Search("FOO");
    EXPECT_EQ(Counts(), (std::vector<std::string>{"a.txt|3", "b.txt|1"}));
    TSearchOptions words = ignoreCase();
    words.WholeWord = true;
    Form1->OptionEntries().SetOptions(words);
    Search("FOO");
    EXPECT_EQ(Counts(), (std::vector<std::string>{"a.txt|2", "b.txt|1"}));
    EXPECT_EQ(Form1->Caption(), "Zelmora - Search For [FOO]");
    EXPECT_EQ(Form1->eText->Items().Items(), std::vector<AnsiString>{"FOO"});
    // Options changed after the search do not change what the list was counted with.
    Form1->OptionEntries().SetOptions({});
    Form1->Viewers().ViewMatchingLines(P("a.txt"));
    ASSERT_EQ(Form1->Viewers().Open().size(), 1u);
    TfViewer* viewer = Form1->Viewers().Open().back();
    EXPECT_EQ(viewer->Options(), words);
    ASSERT_TRUE(QTest::qWaitFor([viewer] { return !viewer->Scanning(); }, 10000));
    EXPECT_EQ(viewer->Lines().MatchCount(), 2);
    // The second line, "Foo": the whole of it marked.
    std::vector<std::pair<int, int>> marks;
    for (size_t i = 0; i < viewer->Lines().RowCount(); ++i)
        if (const std::optional<TShownLine> line = viewer->Lines().Row(i);
            line && line->Number == 2)
            viewer->RowText(static_cast<int>(i), &marks);
    EXPECT_EQ(marks, (std::vector<std::pair<int, int>>{{0, 3}}));
}

// A pattern PCRE2 refuses: one message naming its error and where; no search, no history entry,
// the list, caption and file list as they were.
TEST_F(SearchOptionsTest, AnInvalidPatternIsRefusedAndNothingElseHappens) {
    Search("foo");
    const std::vector<std::string> rows = Rows();
    const AnsiString caption = Form1->Caption();
    TSearchOptions pattern;
    pattern.Regex = true;
    Form1->OptionEntries().SetOptions(pattern);
    int pumps = host.Pumps;
    Search("fo(o");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("missing closing parenthesis"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("4"), std::string::npos) << messages[0];
    EXPECT_EQ(host.Pumps, pumps); // no phase ran
    EXPECT_FALSE(fStatus->Visible());
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Form1->Caption(), caption);
    EXPECT_EQ(Form1->eText->Items().Items(), std::vector<AnsiString>{"foo"});
    Search("^fo+$");
    EXPECT_EQ(Counts(), (std::vector<std::string>{"a.txt|1"}));
}

// Under the automatic encoding the search compiles the pattern for UTF-8 and for the fallback page
// as well as for the system's page. (*UTF) switches UTF-8 on, which a single-byte page refuses:
// with 1252 as the fallback the pattern is refused before any phase runs, with the same message
// as any other refused pattern, though the system's page (UTF-8) takes it.
TEST_F(SearchOptionsTest, APatternRefusedInAnyEncodingOfTheSearchIsRefusedBeforeIt) {
    CodePageScope utf8(CodePage::UTF8);
    TSearchOptions pattern;
    pattern.Regex = true;
    pattern.Encoding = TSearchOptions::TEncoding::Auto;
    pattern.FallbackCodePage = 1252;
    Form1->OptionEntries().SetOptions(pattern);
    const int pumps = host.Pumps;
    Search("(*UTF)foo");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(CodePage::Text("規則運算式有誤（位置 "), 0), 0u) << messages[0];
    EXPECT_EQ(host.Pumps, pumps); // no phase ran
    EXPECT_FALSE(fStatus->Visible());
    EXPECT_TRUE(Rows().empty());
    pattern.Encoding = TSearchOptions::TEncoding::System;
    Form1->OptionEntries().SetOptions(pattern);
    Search("(*UTF)foo");
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(Counts(), (std::vector<std::string>{"a.txt|2"}));
}

// Only what differs from the defaults is stored, under its own section; the set a list was
// counted with is stored beside the list, so F3 on rows restored at start shows what was counted.
TEST_F(SearchOptionsTest, StoredWhenNotDefaultAndRestoredBeforeTheList) {
    Form1->OptionEntries().SetOptions(ignoreCase());
    Search("FOO");
    Restart();
    EXPECT_EQ(Form1->OptionEntries().Options(), ignoreCase());
    EXPECT_TRUE(Form1->OptionEntries().aOptionsMarker->isVisible());
    EXPECT_EQ(Ini().Get("SearchOptions::IgnoreCase", AnsiString()), "1");
    EXPECT_EQ(Ini().Get("SearchOptions::WholeWord", AnsiString()), "");
    // Back to the defaults: the options go from the store, the list's set stays.
    Form1->OptionEntries().SetOptions({});
    Restart();
    EXPECT_TRUE(Form1->OptionEntries().Options().IsDefault());
    EXPECT_EQ(Ini().Get("SearchOptions::IgnoreCase", AnsiString()), "");
    EXPECT_EQ(Form1->Viewers().ListOptions(), ignoreCase());
    Form1->Viewers().ViewMatchingLines(P("a.txt"));
    ASSERT_EQ(Form1->Viewers().Open().size(), 1u);
    TfViewer* viewer = Form1->Viewers().Open().back();
    ASSERT_TRUE(QTest::qWaitFor([viewer] { return !viewer->Scanning(); }, 10000));
    EXPECT_EQ(viewer->Lines().MatchCount(), 3);
    // A plain search afterwards leaves nothing of the options in the store.
    Search("foo");
    Restart();
    EXPECT_EQ(Ini().Get("TForm1::ListViewSearchOptions", AnsiString()), "");
}

// Values that can't be read are the defaults; the back-end switch carries the options.
TEST_F(SearchOptionsTest, UnreadableValuesAreDefaultsAndTheBackEndSwitchCarriesThem) {
    Ini().Put("SearchOptions::IgnoreCase", AnsiString("yes please"));
    Ini().Put("SearchOptions::Regex", AnsiString("1"));
    Ini().Put("TForm1::ListViewSearchOptions", AnsiString("Bogus WholeWord"));
    TSearchOptions expected;
    expected.Regex = true;
    EXPECT_EQ(ReadSearchOptions(Ini()), expected);
    TSearchOptions list;
    list.WholeWord = true;
    EXPECT_EQ(ReadListSearchOptions(Ini()), list);
    Form1->Ini1->SetIni(stIniFile);
    EXPECT_EQ(ReadSearchOptions(Ini()), expected);
    EXPECT_EQ(ReadListSearchOptions(Ini()), list);
    WriteSearchOptions(Ini(), ignoreCase());
    EXPECT_EQ(ReadSearchOptions(Ini()), ignoreCase());
    Form1->Ini1->SetIni(stRegistry);
}

namespace {

TSearchOptions autoEncoding(int fallback) {
    TSearchOptions o;
    o.Encoding = TSearchOptions::TEncoding::Auto;
    o.FallbackCodePage = fallback;
    return o;
}

} // namespace

// The encoding and its fallback are stored under their own idents, the fallback only with
// automatic detection and only when it is not the locale's; both back-ends read them back, and
// the list's set carries them for rows restored at start.
TEST_F(SearchOptionsTest, EncodingAndFallbackSurviveARestart) {
    Form1->OptionEntries().SetOptions(autoEncoding(CodePage::Big5));
    EXPECT_TRUE(Form1->OptionEntries().aOptionsMarker->isVisible());
    EXPECT_TRUE(Form1->OptionEntries().aOptionsMarker->toolTip().contains(
        QString::fromUtf8("自動偵測編碼（備用字碼頁 Big5 (950)）")));
    Search("foo");
    Restart();
    EXPECT_EQ(Form1->OptionEntries().Options(), autoEncoding(CodePage::Big5));
    EXPECT_EQ(Ini().Get("SearchOptions::Encoding", AnsiString()), "Auto");
    EXPECT_EQ(Ini().Get("SearchOptions::FallbackCodePage", AnsiString()), "950");
    EXPECT_EQ(Ini().Get("TForm1::ListViewSearchOptions", AnsiString()),
              "Encoding=Auto FallbackCodePage=950");
    Form1->OptionEntries().SetOptions(autoEncoding(0));
    Restart();
    EXPECT_EQ(Form1->OptionEntries().Options(), autoEncoding(0));
    EXPECT_EQ(Form1->Viewers().ListOptions(), autoEncoding(CodePage::Big5));
    EXPECT_EQ(Ini().Get("SearchOptions::FallbackCodePage", AnsiString()), "");
    Form1->Ini1->SetIni(stIniFile);
    EXPECT_EQ(ReadSearchOptions(Ini()), autoEncoding(0));
    EXPECT_EQ(ReadListSearchOptions(Ini()), autoEncoding(CodePage::Big5));
    Form1->Ini1->SetIni(stRegistry);
    Form1->OptionEntries().SetOptions({});
    Search("foo");
    Restart();
    for (const char* key : {"SearchOptions::Encoding", "SearchOptions::FallbackCodePage",
                            "TForm1::ListViewSearchOptions"})
        EXPECT_EQ(Ini().Get(key, AnsiString()), "") << key;
}

// A stored encoding or fallback that can't be read is the default: any text but "Auto" is the
// system's page, and a fallback that is not a page the dialog offers (or comes without "Auto") is
// the locale's.
TEST_F(SearchOptionsTest, BadStoredEncodingValuesAreTheDefaults) {
    const struct {
        const char* Encoding;
        const char* Fallback;
        TSearchOptions Expected;
    } rows[] = {
        {"Auto", "936", autoEncoding(CodePage::GBK)},
        {"auto", "20866", autoEncoding(20866)},
        {"Auto", "65001", autoEncoding(0)}, // UTF-8 is detected, never the fallback
        {"Auto", "950x", autoEncoding(0)},
        {"Auto", " 950", autoEncoding(0)},
        {"Auto", "-950", autoEncoding(0)},
        {"Auto", "99999999999999", autoEncoding(0)},
        {"Auto", "", autoEncoding(0)},
        {"Automatic", "950", {}},
        {"1", "950", {}},
        {"", "950", {}},
        {"System", "932", {}},
    };
    for (const auto& r : rows) {
        Ini().Put("SearchOptions::Encoding", AnsiString(r.Encoding));
        Ini().Put("SearchOptions::FallbackCodePage", AnsiString(r.Fallback));
        Ini().Put("TForm1::ListViewSearchOptions",
                  "Encoding=" + AnsiString(r.Encoding) + " FallbackCodePage=" + r.Fallback);
        EXPECT_EQ(ReadSearchOptions(Ini()), r.Expected) << r.Encoding << "|" << r.Fallback;
        EXPECT_EQ(ReadListSearchOptions(Ini()), r.Expected) << r.Encoding << "|" << r.Fallback;
    }
}

// The dialog: 系統字碼頁 by default with the fallback disabled, showing the locale's page; 自動偵測
// enables it; the locale's page is given back as 0 (it follows the locale), another as itself; the
// defaults button goes back to the system's page.
TEST_F(SearchOptionsTest, DialogSetsTheEncodingAndItsFallback) {
    TfSearchOptions dialog({});
    EXPECT_EQ(dialog.cbEncoding->currentText(), QString::fromUtf8("系統字碼頁"));
    EXPECT_FALSE(dialog.cbFallbackCodePage->isEnabled());
    const int locale = CodePage::FallbackFromLocale();
    EXPECT_EQ(dialog.cbFallbackCodePage->currentData().toInt(), locale);
    QStringList pages;
    for (int i = 0; i < dialog.cbFallbackCodePage->count(); ++i)
        pages << dialog.cbFallbackCodePage->itemText(i);
    EXPECT_EQ(pages.mid(0, 5), (QStringList{"Big5 (950)", "GBK (936)", "Shift_JIS (932)",
                                            "EUC-KR (949)", "Windows-1252 (1252)"}));
    dialog.cbEncoding->setCurrentIndex(1);
    EXPECT_EQ(dialog.cbEncoding->currentText(), QString::fromUtf8("自動偵測"));
    EXPECT_TRUE(dialog.cbFallbackCodePage->isEnabled());
    EXPECT_EQ(dialog.Options(), autoEncoding(0));
    const int other = locale == CodePage::ShiftJIS ? CodePage::Korean : CodePage::ShiftJIS;
    dialog.cbFallbackCodePage->setCurrentIndex(dialog.cbFallbackCodePage->findData(other));
    EXPECT_EQ(dialog.Options(), autoEncoding(other));
    // Back to the system's page: the fallback means nothing there, so the options are the defaults.
    dialog.cbEncoding->setCurrentIndex(0);
    EXPECT_FALSE(dialog.cbFallbackCodePage->isEnabled());
    EXPECT_TRUE(dialog.Options().IsDefault());
    dialog.SetOptions(autoEncoding(CodePage::GBK));
    EXPECT_EQ(dialog.cbFallbackCodePage->currentData().toInt(), CodePage::GBK);
    EXPECT_TRUE(dialog.cbFallbackCodePage->isEnabled());
    dialog.findChild<QPushButton*>("bDefaults")->click();
    EXPECT_TRUE(dialog.Options().IsDefault());
    EXPECT_FALSE(dialog.cbFallbackCodePage->isEnabled());
}

// Every boolean option at once: the dialog's boxes (group, name, caption, in order), the marker's
// tooltip and the stored values are the texts and bytes in use, whatever table makes them.
TEST_F(SearchOptionsTest, EveryOptionsBoxTooltipAndStoredValues) {
    TfSearchOptions dialog({});
    const struct {
        const char* Group;
        const char* Name;
        const char* Caption;
    } boxes[] = {
        {"比對方式", "cbMatchCase", "大小寫須相符"},
        {"比對方式", "cbWholeWord", "全字拼寫須相符"},
        {"比對方式", "cbRegex", "規則運算式"},
        {"搜尋的檔案", "cbExtAnyCase", "副檔名不分大小寫"},
        {"搜尋的檔案", "cbNoExtension", "包含沒有副檔名的檔案"},
        {"搜尋的檔案", "cbHidden", "包含以點開頭的檔案與資料夾"},
        {"搜尋的檔案", "cbFollowLinks", "跟隨資料夾連結"},
        {"搜尋的檔案", "cbGitIgnore", "遵循 .gitignore"},
        {"搜尋的檔案", "cbSkipUnreadable", "略過無法開啟的檔案"},
        {"搜尋的檔案", "cbUseIndex", "使用索引"},
    };
    const QList<QCheckBox*> shown = dialog.findChildren<QCheckBox*>();
    ASSERT_EQ(shown.size(), static_cast<qsizetype>(std::size(boxes)));
    for (size_t i = 0; i < std::size(boxes); ++i) {
        const QCheckBox* box = shown[static_cast<qsizetype>(i)];
        EXPECT_EQ(box->objectName(), boxes[i].Name);
        EXPECT_EQ(box->text(), QString::fromUtf8(boxes[i].Caption)) << boxes[i].Name;
        const auto* group = qobject_cast<const QGroupBox*>(box->parentWidget());
        ASSERT_TRUE(group) << boxes[i].Name;
        EXPECT_EQ(group->title(), QString::fromUtf8(boxes[i].Group)) << boxes[i].Name;
    }

    TSearchOptions all = autoEncoding(CodePage::Big5);
    all.IgnoreCase = all.WholeWord = all.Regex = all.ExtAnyCase = all.NoExtension = all.Hidden =
        all.FollowLinks = all.GitIgnore = all.SkipUnreadable = all.UseIndex = true;
    all.ExcludeFolders = {".git", "build"};
    EXPECT_EQ(
        OptionsMarkerToolTip(all),
        QString::fromUtf8("搜尋選項：大小寫不須相符、全字拼寫須相符、規則運算式、"
                          "副檔名不分大小寫、包含沒有副檔名的檔案、包含以點開頭的檔案與資料夾、"
                          "排除的資料夾 .git;build、跟隨資料夾連結、遵循 .gitignore、"
                          "略過無法開啟的檔案、使用索引、自動偵測編碼（備用字碼頁 Big5 (950)）"));
    dialog.SetOptions(all);
    for (const QCheckBox* box : shown)
        EXPECT_EQ(box->isChecked(), box->objectName() != "cbMatchCase")
            << box->objectName().toStdString();
    EXPECT_EQ(dialog.Options(), all);

    WriteSearchOptions(Ini(), all);
    for (const char* ident : {"IgnoreCase", "WholeWord", "Regex", "ExtAnyCase", "NoExtension",
                              "Hidden", "FollowLinks", "GitIgnore", "SkipUnreadable", "UseIndex"})
        EXPECT_EQ(Ini().Get("SearchOptions::" + AnsiString(ident), AnsiString()), "1") << ident;
    EXPECT_EQ(Ini().Get("SearchOptions::ExcludeFolders", AnsiString()), ".git;build");
    EXPECT_EQ(Ini().Get("SearchOptions::Encoding", AnsiString()), "Auto");
    EXPECT_EQ(Ini().Get("SearchOptions::FallbackCodePage", AnsiString()), "950");
    EXPECT_EQ(ReadSearchOptions(Ini()), all);
    WriteListSearchOptions(Ini(), all);
    EXPECT_EQ(Ini().Get("TForm1::ListViewSearchOptions", AnsiString()),
              "IgnoreCase WholeWord Regex ExtAnyCase NoExtension Hidden FollowLinks "
              "GitIgnore SkipUnreadable Encoding=Auto FallbackCodePage=950");
    TSearchOptions listed = all;
    listed.ExcludeFolders.clear(); // the list's set names no folders
    listed.UseIndex = false;       // nor the index, which changes no result
    EXPECT_EQ(ReadListSearchOptions(Ini()), listed);
}

// The dialog fits the screen it opens on: where there is room its whole body shows without a
// scroll bar; on a small screen (800 × 500 logical pixels, as 1600 × 1000 at scale 2) it takes no
// more than the screen, its body scrolls, and 確定 and 取消 stay inside it.
TEST_F(SearchOptionsTest, DialogFitsTheScreenWithItsButtonsOnIt) {
    for (const QSize screen : {QSize(1600, 1000), QSize(800, 500), QSize(640, 360)}) {
        TfSearchOptions dialog({});
        dialog.FitWithin(screen);
        dialog.show();
        QCoreApplication::processEvents();
        const std::string name =
            std::to_string(screen.width()) + "x" + std::to_string(screen.height());
        EXPECT_LE(dialog.width() + TForm::DialogFrameWidth, screen.width()) << name;
        EXPECT_LE(dialog.height() + TForm::DialogFrameHeight, screen.height()) << name;
        auto* scroll = dialog.findChild<QScrollArea*>("sbOptions");
        ASSERT_NE(scroll, nullptr);
        if (screen.height() >= 1000) {
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << name;
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << name;
        }
        for (const QString caption : {QString::fromUtf8("確定"), QString::fromUtf8("取消")}) {
            QPushButton* button = nullptr;
            for (QPushButton* b : dialog.findChildren<QPushButton*>())
                if (b->text() == caption) button = b;
            ASSERT_NE(button, nullptr) << name;
            const QRect at(button->mapTo(&dialog, QPoint(0, 0)), button->size());
            EXPECT_TRUE(dialog.rect().contains(at)) << name << " " << caption.toStdString();
        }
    }
}
