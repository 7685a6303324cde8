#include "AppFixture.h"

#include "app/SearchOptionsUnit.h"
#include "app/ViewerUnit.h"
#include "tests/common/CodePageScope.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

TSearchOptions ignoreCase() {
    TSearchOptions o;
    o.IgnoreCase = true;
    return o;
}

} // namespace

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

// The box's menu keeps its edit entries, then, after a separator, the options with their keys;
// match case is ticked by default, and with every option at its default there is no marker.
TEST_F(SearchOptionsTest, SearchBoxMenuKeepsEditEntriesAndAddsTheOptions) {
    std::unique_ptr<QMenu> menu = Form1->NewSearchBoxMenu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 6);
    const QList<QAction*> options = actions.mid(actions.size() - 4);
    EXPECT_TRUE(actions[actions.size() - 5]->isSeparator());
    EXPECT_FALSE(actions[0]->isSeparator()); // the edit entries come first
    const char* captions[] = {"大小寫須相符", "全字拼寫須相符", "規則運算式", "搜尋選項…"};
    const char* keys[] = {"Alt+C", "Alt+W", "Alt+R", "Alt+O"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(options[i]->text(), QString::fromUtf8(captions[i]));
        EXPECT_EQ(options[i]->shortcut().toString(), keys[i]);
    }
    EXPECT_TRUE(options[0]->isChecked());
    EXPECT_FALSE(options[1]->isChecked());
    EXPECT_FALSE(options[2]->isChecked());
    EXPECT_FALSE(Form1->aOptionsMarker->isVisible());
}

// The keys work while the search box has the focus and type nothing into it; an option that
// differs shows the marker, its tooltip naming it.
TEST_F(SearchOptionsTest, KeysSetTheOptionsAndTheMarkerShowsThem) {
    Form1->Show();
    QApplication::setActiveWindow(Form1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->eText->SetText("x");
    Form1->eText->lineEdit()->setFocus();
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(Form1->SearchOptions(), ignoreCase());
    EXPECT_TRUE(Form1->aOptionsMarker->isVisible());
    EXPECT_TRUE(Form1->aOptionsMarker->toolTip().contains(QString::fromUtf8("大小寫不須相符")));
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_W, Qt::AltModifier);
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(Form1->SearchOptions().WholeWord);
    EXPECT_TRUE(Form1->SearchOptions().Regex);
    EXPECT_TRUE(Form1->aOptionsMarker->toolTip().contains(QString::fromUtf8("規則運算式")));
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_W, Qt::AltModifier);
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(Form1->SearchOptions().IsDefault());
    EXPECT_FALSE(Form1->aOptionsMarker->isVisible());
    EXPECT_EQ(Form1->eText->Text(), "x");
}

// The options decide what the search keeps and counts; the caption and the history keep the text
// as typed; the viewer lists the lines the row counted.
TEST_F(SearchOptionsTest, OptionsDecideTheRowsAndTheViewerFollowsThem) {
    Search("FOO");
    EXPECT_EQ(Counts(), (std::vector<std::string>{"b.txt|1"}));
    Form1->SetSearchOptions(ignoreCase());
    Search("FOO");
    EXPECT_EQ(Counts(), (std::vector<std::string>{"a.txt|3", "b.txt|1"}));
    TSearchOptions words = ignoreCase();
    words.WholeWord = true;
    Form1->SetSearchOptions(words);
    Search("FOO");
    EXPECT_EQ(Counts(), (std::vector<std::string>{"a.txt|2", "b.txt|1"}));
    EXPECT_EQ(Form1->Caption(), "Zelmora - Search For [FOO]");
    EXPECT_EQ(Form1->eText->Items().Items(), std::vector<AnsiString>{"FOO"});
    // Options changed after the search do not change what the list was counted with.
    Form1->SetSearchOptions({});
    Form1->ViewMatchingLines(P("a.txt"));
    ASSERT_EQ(Form1->Viewers().size(), 1u);
    TfViewer* viewer = Form1->Viewers().back();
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
    Form1->SetSearchOptions(pattern);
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
    Form1->SetSearchOptions(pattern);
    const int pumps = host.Pumps;
    Search("(*UTF)foo");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(CodePage::Text("規則運算式有誤（位置 "), 0), 0u) << messages[0];
    EXPECT_EQ(host.Pumps, pumps); // no phase ran
    EXPECT_FALSE(fStatus->Visible());
    EXPECT_TRUE(Rows().empty());
    pattern.Encoding = TSearchOptions::TEncoding::System;
    Form1->SetSearchOptions(pattern);
    Search("(*UTF)foo");
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(Counts(), (std::vector<std::string>{"a.txt|2"}));
}

// Only what differs from the defaults is stored, under its own section; the set a list was
// counted with is stored beside the list, so F3 on rows restored at start shows what was counted.
TEST_F(SearchOptionsTest, StoredWhenNotDefaultAndRestoredBeforeTheList) {
    Form1->SetSearchOptions(ignoreCase());
    Search("FOO");
    Restart();
    EXPECT_EQ(Form1->SearchOptions(), ignoreCase());
    EXPECT_TRUE(Form1->aOptionsMarker->isVisible());
    EXPECT_EQ(Ini().Get("SearchOptions::IgnoreCase", AnsiString()), "1");
    EXPECT_EQ(Ini().Get("SearchOptions::WholeWord", AnsiString()), "");
    // Back to the defaults: the options go from the store, the list's set stays.
    Form1->SetSearchOptions({});
    Restart();
    EXPECT_TRUE(Form1->SearchOptions().IsDefault());
    EXPECT_EQ(Ini().Get("SearchOptions::IgnoreCase", AnsiString()), "");
    EXPECT_EQ(Form1->ListOptions(), ignoreCase());
    Form1->ViewMatchingLines(P("a.txt"));
    ASSERT_EQ(Form1->Viewers().size(), 1u);
    TfViewer* viewer = Form1->Viewers().back();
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

// The dialog shows the options, its button puts them back to the defaults, OK takes what it shows
// and Cancel nothing.
TEST_F(SearchOptionsTest, DialogRestoresDefaultsAndOkTakesThem) {
    TSearchOptions all;
    all.IgnoreCase = all.WholeWord = all.Regex = true;
    Form1->SetSearchOptions(all);
    auto answer = [](bool ok) {
        QTimer::singleShot(0, [ok] {
            auto* dialog = dynamic_cast<TfSearchOptions*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_FALSE(dialog->cbMatchCase->isChecked());
            EXPECT_TRUE(dialog->cbRegex->isChecked());
            dialog->findChild<QPushButton*>("bDefaults")->click();
            EXPECT_TRUE(dialog->cbMatchCase->isChecked());
            EXPECT_TRUE(dialog->Options().IsDefault());
            ok ? dialog->accept() : dialog->reject();
        });
    };
    answer(false);
    Form1->aSearchOptions->trigger();
    EXPECT_EQ(Form1->SearchOptions(), all);
    answer(true);
    Form1->aOptionsMarker->trigger();
    EXPECT_TRUE(Form1->SearchOptions().IsDefault());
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
    Form1->SetSearchOptions(autoEncoding(CodePage::Big5));
    EXPECT_TRUE(Form1->aOptionsMarker->isVisible());
    EXPECT_TRUE(Form1->aOptionsMarker->toolTip().contains(
        QString::fromUtf8("自動偵測編碼（備用字碼頁 Big5 (950)）")));
    Search("foo");
    Restart();
    EXPECT_EQ(Form1->SearchOptions(), autoEncoding(CodePage::Big5));
    EXPECT_EQ(Ini().Get("SearchOptions::Encoding", AnsiString()), "Auto");
    EXPECT_EQ(Ini().Get("SearchOptions::FallbackCodePage", AnsiString()), "950");
    EXPECT_EQ(Ini().Get("TForm1::ListViewSearchOptions", AnsiString()),
              "Encoding=Auto FallbackCodePage=950");
    Form1->SetSearchOptions(autoEncoding(0));
    Restart();
    EXPECT_EQ(Form1->SearchOptions(), autoEncoding(0));
    EXPECT_EQ(Form1->ListOptions(), autoEncoding(CodePage::Big5));
    EXPECT_EQ(Ini().Get("SearchOptions::FallbackCodePage", AnsiString()), "");
    Form1->Ini1->SetIni(stIniFile);
    EXPECT_EQ(ReadSearchOptions(Ini()), autoEncoding(0));
    EXPECT_EQ(ReadListSearchOptions(Ini()), autoEncoding(CodePage::Big5));
    Form1->Ini1->SetIni(stRegistry);
    Form1->SetSearchOptions({});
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
