#include "AppFixture.h"

#include "app/OptionEntries.h"

#include "app/ViewerUnit.h"
#include "platform/gui/Colours.h"
#include "tests/common/CodePageScope.h"
#include "tests/common/ScopedEnv.h"

#include <QMenu>
#include <QTest>

#include <cmath>
#include <sys/stat.h>

namespace {

// Big5 lines cut by CR, CR LF and LF, searched for a backslash: "功" is A5 5C, so its second byte
// is a backslash that must not count. Lines 1 and 4 hold a real one.
const std::string Big5Text = "x\\y\r\xA5\\\r\n\n\xA5\\\\z\rend";

} // namespace

class ViewerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        SetLauncher([this](const AnsiString& program, const std::vector<AnsiString>& args) {
            launched.push_back({program, args});
        });
        Form1->ShellTreeView1->SetPath(root.string());
        Tick(".txt");
    }
    void TearDown() override {
        SetLauncher({});
        env.clear();
        AppTest::TearDown();
    }
    // A file of `lines` lines, each holding "hit" alone.
    void WriteHits(const char* name, int lines) {
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += "hit\n";
        Write(name, text);
    }
    void Search(const AnsiString& text) {
        Form1->eText->SetText(text);
        Form1->Find();
    }
    // Presses F3 on a row of the result list, as the user does, and returns the viewer it opened.
    TfViewer* F3OnRow(int row) {
        const size_t before = Form1->Viewers().Open().size();
        Form1->Show();
        QApplication::setActiveWindow(Form1);
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form1));
        Form1->ListView->setFocus();
        Form1->ListView->setCurrentIndex(Form1->ListView->model()->index(row, 0));
        QTest::keyClick(Form1->ListView, Qt::Key_F3);
        const auto viewers = Form1->Viewers().Open();
        if (viewers.size() != before + 1) return nullptr;
        TfViewer* viewer = viewers.back();
        EXPECT_TRUE(QTest::qWaitFor([viewer] { return !viewer->Scanning(); }, 10000));
        return viewer;
    }
    // The numbers of the listed lines, "*" after a matching one, "~" for a gap row.
    static std::string Rows(const TfViewer& viewer) {
        std::string s;
        const TShownLines& lines = viewer.Lines();
        for (size_t i = 0; i < lines.RowCount(); ++i) {
            const std::optional<TShownLine> l = lines.Row(i);
            if (!s.empty()) s += ' ';
            if (!l) {
                s += '~';
                continue;
            }
            s += std::to_string(l->Number);
            if (l->Distance == 0) s += '*';
        }
        return s;
    }

    // Makes `program` (a script that does nothing) the desktop's text editor, through a desktop
    // entry and the user's default-applications list; returns its path.
    AnsiString UseEditor(const std::string& program) {
        const fs::path base = root.parent_path();
        Write("../bin/" + program, "#!/bin/sh\n");
        ::chmod((base / "bin" / program).c_str(), 0755);
        Write("../data/applications/zelmora-test-editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + program + " %U\n");
        Write("../config/mimeapps.list",
              "[Default Applications]\ntext/plain=zelmora-test-editor.desktop\n");
        env.emplace_back(
            std::make_unique<ScopedEnv>("PATH", (base / "bin").string() + ":" + ::getenv("PATH")));
        env.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (base / "data").string()));
        return (base / "bin" / program).string();
    }
    std::vector<std::unique_ptr<ScopedEnv>> env;

    struct Launch {
        AnsiString Program;
        std::vector<AnsiString> Args;
    };
    std::vector<Launch> launched;
};

// F3 on a row opens the viewer of that file with the searched text (not what the search box
// holds since), listing exactly the lines the row counted, numbered, with the text marked; a
// double click on a line opens the editor at that line.
TEST_F(ViewerTest, F3OnARowListsTheCountedLinesAndOpensTheEditorAtOne) {
    CodePageScope big5(CodePage::Big5);
    Write("a.txt", Big5Text);
    Search("\\");
    ASSERT_EQ(AppTest::Rows(),
              (std::vector<std::string>{P("a.txt") + "|" + std::to_string(Big5Text.size()) +
                                        CodePage::Text("位元組") + "|" +
                                        Form1->ListView->Items()[0].SubItems[1] + "|2"}));
    Form1->eText->SetText("zz");

    TfViewer* viewer = F3OnRow(0);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->Path(), P("a.txt"));
    EXPECT_EQ(viewer->Text(), "\\");
    EXPECT_EQ(viewer->Lines().MatchCount(), 2);
    EXPECT_EQ(viewer->HeaderText(), QString::fromUtf8("2 行含有「\\」"));
    EXPECT_EQ(Rows(*viewer), "1* 4*");
    std::vector<std::pair<int, int>> marks;
    EXPECT_EQ(viewer->RowText(1, &marks), QString::fromUtf8("功\\z"));
    EXPECT_EQ(marks, (std::vector<std::pair<int, int>>{{1, 2}}));
    viewer->seContext->setValue(1);
    EXPECT_EQ(Rows(*viewer), "1* 2 3 4* 5");
    EXPECT_EQ(viewer->RowText(1), QString::fromUtf8("功"));

    // F3 again on the same row brings the same viewer forward.
    QApplication::setActiveWindow(Form1);
    Form1->ListView->setFocus();
    QTest::keyClick(Form1->ListView, Qt::Key_F3);
    EXPECT_EQ(Form1->Viewers().Open().size(), 1u);

    // An editor that takes a line number gets it; the path stays one argument.
    const AnsiString gedit = UseEditor("gedit");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    const QModelIndex line4 = viewer->lvLines->model()->index(3, 1);
    const QPoint at = viewer->lvLines->visualRect(line4).center();
    QTest::mouseDClick(viewer->lvLines->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].Program, gedit);
    EXPECT_EQ(launched[0].Args, (std::vector<AnsiString>{"+4", P("a.txt")}));
    // Enter opens the current line the same way.
    QApplication::setActiveWindow(viewer);
    viewer->lvLines->setFocus();
    viewer->lvLines->setCurrentIndex(viewer->lvLines->model()->index(0, 0));
    QTest::keyClick(viewer->lvLines, Qt::Key_Return);
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[1].Args, (std::vector<AnsiString>{"+1", P("a.txt")}));
}

// Ctrl+Enter on a row, and the row menu's 在第一個符合的行開啟, open the file in the editor at its
// first line the list's search counts (ignore case here: the list's options, not the box's);
// Enter and Shift+Enter still open it as a double click does. A file that no longer holds the
// text opens without a line.
TEST_F(ViewerTest, CtrlEnterOnARowOpensTheEditorAtTheFirstMatch) {
    const AnsiString gedit = UseEditor("gedit");
    Write("a.txt", "one\ntwo\nA HIT\nhit\n");
    TSearchOptions ignoreCase;
    ignoreCase.IgnoreCase = true;
    Form1->OptionEntries().SetOptions(ignoreCase);
    Search("hit");
    Form1->OptionEntries().SetOptions({});
    ASSERT_EQ(Form1->ListView->Items().Count(), 1);
    Form1->Show();
    QApplication::setActiveWindow(Form1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->ListView->setFocus();
    Form1->ListView->setCurrentIndex(Form1->ListView->model()->index(0, 0));
    struct Row {
        Qt::KeyboardModifiers modifiers;
        std::vector<AnsiString> args;
    } rows[] = {
        {Qt::ControlModifier, {"+3", P("a.txt")}},
        {Qt::NoModifier, {P("a.txt")}},
        {Qt::ShiftModifier, {P("a.txt")}},
    };
    for (const Row& r : rows) {
        launched.clear();
        QTest::keyClick(Form1->ListView, Qt::Key_Return, r.modifiers);
        ASSERT_EQ(launched.size(), 1u) << r.modifiers.toInt();
        EXPECT_EQ(launched[0].Program, gedit);
        EXPECT_EQ(launched[0].Args, r.args) << r.modifiers.toInt();
    }
    launched.clear();
    std::unique_ptr<QMenu> menu = Form1->Commands().NewRowMenu(P("a.txt"));
    for (QAction* a : menu->actions())
        if (a->text().startsWith(QString::fromUtf8("在第一個符合的行開啟"))) a->trigger();
    Write("a.txt", "nothing now\n");
    for (QAction* a : menu->actions())
        if (a->text().startsWith(QString::fromUtf8("在第一個符合的行開啟"))) a->trigger();
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0].Args, (std::vector<AnsiString>{"+3", P("a.txt")}));
    EXPECT_EQ(launched[1].Args, std::vector<AnsiString>{P("a.txt")});
}

// Any other editor opens the file as a row's double click does.
TEST_F(ViewerTest, OtherEditorsOpenTheFileWithoutALine) {
    const AnsiString editor = UseEditor("plainedit");
    Write("a.txt", "one hit\n");
    Search("hit");
    TfViewer* viewer = F3OnRow(0);
    ASSERT_TRUE(viewer);
    viewer->OpenRow(0);
    Form1->FClickedIndex = 0;
    Form1->ListViewDblClick();
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0].Program, editor);
    EXPECT_EQ(launched[0].Args, std::vector<AnsiString>{P("a.txt")});
    EXPECT_EQ(launched[1].Program, launched[0].Program);
    EXPECT_EQ(launched[1].Args, launched[0].Args);
}

// The size and context of the last viewer closed come back in the next one, under the viewer's own
// idents; a size larger than the screen is cut to it; the main window's stored values stay.
TEST_F(ViewerTest, RemembersSizeAndContextUnderItsOwnIdents) {
    Write("a.txt", "hit\n");
    TIni& ini = *TIni::Instance;
    {
        TfViewer viewer(P("a.txt"), "hit");
        EXPECT_EQ(viewer.seContext->value(), 0);
        EXPECT_EQ(viewer.Width(), TfViewer::DefaultWidth);
        viewer.seContext->setValue(3);
        viewer.SetWidth(500);
        viewer.SetHeight(350);
        viewer.Show();
        viewer.Close();
    }
    EXPECT_EQ(ini.Get("TViewer::Context", -1), 3);
    EXPECT_EQ(ini.Get("TViewer::Width", -1), 500);
    EXPECT_EQ(ini.Get("TViewer::Height", -1), 350);
    EXPECT_EQ(ini.Get("TForm1::Width", -1), -1);
    EXPECT_EQ(ini.Get("TForm1::Height", -1), -1);
    {
        TfViewer viewer(P("a.txt"), "hit");
        EXPECT_EQ(viewer.seContext->value(), 3);
        EXPECT_EQ(viewer.Width(), 500);
        EXPECT_EQ(viewer.Height(), 350);
    }
    ini.Put("TViewer::Width", 99999);
    ini.Put("TViewer::Height", 99999);
    ini.Put("TViewer::Context", 99);
    TfViewer viewer(P("a.txt"), "hit");
    const QSize desk = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(viewer.Width(), desk.width());
    EXPECT_LE(viewer.Height(), desk.height());
    EXPECT_EQ(viewer.seContext->value(), TMatchingLinesScan::MaxContext);
}

// With the automatic encoding under a UTF-8 page, a Big5 file's lines are found and shown in
// Big5, a UTF-16 file's decoded, and the header names the file's encoding.
TEST_F(ViewerTest, AutomaticEncodingShowsEachFileInItsOwnAndNamesIt) {
    CodePageScope utf8(CodePage::UTF8);
    TSearchOptions o;
    o.Encoding = TSearchOptions::TEncoding::Auto;
    o.FallbackCodePage = CodePage::Big5;
    Write("big5.txt", Big5Text);
    TfViewer big5(P("big5.txt"), "功", o);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !big5.Scanning(); }, 10000));
    EXPECT_EQ(big5.HeaderText(), QString::fromUtf8("2 行含有「功」（Big5）"));
    EXPECT_EQ(Rows(big5), "2* 4*");
    EXPECT_EQ(big5.RowText(1), QString::fromUtf8("功\\z"));

    std::string le = "\xFF\xFE";
    for (char16_t u : std::u16string(u"a 許\r\nb\n")) {
        le += static_cast<char>(u & 0xFF);
        le += static_cast<char>(u >> 8);
    }
    Write("le.txt", le);
    TfViewer utf16(P("le.txt"), "許", o);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !utf16.Scanning(); }, 10000));
    EXPECT_EQ(utf16.HeaderText(), QString::fromUtf8("1 行含有「許」（UTF-16LE）"));
    std::vector<std::pair<int, int>> marks;
    EXPECT_EQ(utf16.RowText(0, &marks), QString::fromUtf8("a 許"));
    EXPECT_EQ(marks, (std::vector<std::pair<int, int>>{{2, 3}}));
}

// Rows restored from the last run are viewed with the text that last completed search filed.
TEST_F(ViewerTest, RestoredRowsUseTheLastSearchedText) {
    Write("a.txt", "foo\nbar\n");
    EXPECT_EQ(Form1->Viewers().ListText(), ""); // nothing searched, nothing typed
    Search("bar");
    Form1->eText->SetText("edited");
    EXPECT_EQ(Form1->Viewers().ListText(), "bar");
    Restart();
    EXPECT_EQ(Form1->eText->Text(), "edited");
    EXPECT_EQ(Form1->Viewers().ListText(), "bar");
    TfViewer* viewer = F3OnRow(0);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(Rows(*viewer), "2*");
}

// A file with very many matching lines: the stop ends the search with the lines found so far;
// closing a viewer while it searches ends its search.
TEST_F(ViewerTest, StopAndCloseEndTheSearch) {
    WriteHits("many.txt", 200000);
    {
        TfViewer viewer(P("many.txt"), "hit", {}, 64);
        viewer.Show();
        EXPECT_TRUE(viewer.bStop->isEnabled());
        QTest::mouseClick(viewer.bStop, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.Scanning(); }, 10000));
        EXPECT_LT(viewer.Lines().MatchCount(), 200000);
        EXPECT_TRUE(viewer.HeaderText().startsWith(QString::fromUtf8("已停止: ")));
        EXPECT_FALSE(viewer.bStop->isEnabled());
    }
    auto* viewer = new TfViewer(P("many.txt"), "hit", {}, 64);
    viewer->Show();
    QPointer<TfViewer> alive(viewer);
    viewer->Close(); // joins the worker, then the window goes
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 10000));
}

// A file that can't be opened shows the platform's message.
TEST_F(ViewerTest, AFileThatCannotBeOpenedSaysSo) {
    TfViewer viewer(P("gone.txt"), "hit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.Scanning(); }, 10000));
    EXPECT_EQ(viewer.HeaderText(), QString::fromStdString("Cannot open file " + P("gone.txt")));
    EXPECT_EQ(viewer.Lines().RowCount(), 0u);
}

// A batch the rows cannot take (memory ran out; here a batch that turns bad part way, which takes
// the same path) leaves the rows as they were and the view in step with them, stops the search
// and shows its error once, in the header: no message box whose loop would take more batches.
TEST_F(ViewerTest, ABatchThatFailsStopsTheSearchAndSaysSoOnce) {
    WriteHits("many.txt", 200000);
    TfViewer viewer(P("many.txt"), "hit", {}, 64);
    viewer.Show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.Lines().RowCount() > 0; }, 10000));
    ASSERT_TRUE(viewer.Scanning());
    const size_t rows = viewer.Lines().RowCount();
    const TShownLine last = *viewer.Lines().Row(rows - 1);
    // The first line follows every line so far; the second does not.
    const TShownLine next{last.End + 1000000, last.End + 1000003, last.End + 1000000,
                          last.Number + 250000, 0};
    viewer.Receive({next, last}, viewer.MatchCount() + 1);
    EXPECT_EQ(viewer.Lines().RowCount(), rows);
    EXPECT_EQ(viewer.lvLines->model()->rowCount(), static_cast<int>(rows));
    EXPECT_EQ(viewer.HeaderText(), QString::fromStdString(AnsiString(Messages::RangeError)));
    EXPECT_FALSE(viewer.bStop->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.Scanning(); }, 10000));
    // The batches still queued and the end of the search changed nothing.
    EXPECT_EQ(viewer.Lines().RowCount(), rows);
    EXPECT_EQ(viewer.lvLines->model()->rowCount(), static_cast<int>(rows));
    EXPECT_EQ(viewer.HeaderText(), QString::fromStdString(AnsiString(Messages::RangeError)));
    EXPECT_EQ(viewer.MatchCount(), viewer.Lines().MatchCount());
    EXPECT_TRUE(messages.empty());
    // The rows still draw.
    QTest::qWait(20);
    EXPECT_FALSE(viewer.lvLines->viewport()->grab().isNull());
}

// A file with more matching lines than the viewer lists: the first ones are listed, the count is
// the whole one, and the header says that only the first are listed.
TEST_F(ViewerTest, ListsTheFirstMatchesOfAHugeFileAndCountsThemAll) {
    std::string text;
    for (int i = 1; i <= 40; ++i)
        text += i % 2 ? "hit\n" : "other\n";
    Write("a.txt", text);
    TfViewer viewer(P("a.txt"), "hit", {}, 7, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.Scanning(); }, 10000));
    EXPECT_EQ(viewer.MatchCount(), 20);
    EXPECT_EQ(viewer.Lines().MatchCount(), 5);
    EXPECT_EQ(Rows(viewer), "1* 3* 5* 7* 9*");
    EXPECT_EQ(viewer.HeaderText(), QString::fromUtf8("20 行含有「hit」（只列出前 5 行）"));
    viewer.seContext->setValue(2);
    // Line 11 holds the text, but is not listed: the rows end before it.
    EXPECT_EQ(Rows(viewer), "1* 2 3* 4 5* 6 7* 8 9* 10");
}

// Escape closes the viewer, wherever its focus is; the search stops and the window goes.
TEST_F(ViewerTest, EscapeClosesTheViewer) {
    Write("a.txt", "hit\n");
    for (const bool onSpinBox : {false, true}) {
        auto* viewer = new TfViewer(P("a.txt"), "hit");
        QPointer<TfViewer> alive(viewer);
        viewer->Show();
        QApplication::setActiveWindow(viewer);
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
        QWidget* focus = onSpinBox ? static_cast<QWidget*>(viewer->seContext) : viewer->lvLines;
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 10000))
            << (onSpinBox ? "spin box" : "list");
    }
    EXPECT_EQ(TIni::Instance->Get("TViewer::Width", -1), TfViewer::DefaultWidth);
}

// An editor that cannot be started says so, naming the command, when a line is opened from the
// viewer or a row from the result list.
TEST_F(ViewerTest, AnEditorThatCannotStartSaysWhichCommandFailed) {
    SetLauncher({});
    const AnsiString gedit = UseEditor("gedit");
    Write("../bin/gedit", "#!/nonexistent/interpreter\n");
    Write("a.txt", "one hit\n");
    Search("hit");
    TfViewer* viewer = F3OnRow(0);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    const QPoint at = viewer->lvLines->visualRect(viewer->lvLines->model()->index(0, 1)).center();
    QTest::mouseDClick(viewer->lvLines->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(messages, std::vector<AnsiString>{"Cannot start " + gedit + " +1 " + P("a.txt")});
    Form1->FClickedIndex = 0;
    try {
        Form1->ListViewDblClick();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot start " + gedit + " " + P("a.txt"));
    }
}

namespace {

QPalette paletteOf(QColor window, QColor base, QColor text) {
    QPalette p(window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::WindowText, text);
    return p;
}

} // namespace

// Context lines are dimmed and marks stand out in light and dark palettes alike, and both stay
// readable: marks at least 4.5:1 against their background, dimmed text 4.5:1 where the palette's
// text leaves room for it, and never below 3:1.
TEST_F(ViewerTest, RowColoursAreReadableInLightAndDarkPalettes) {
    const struct {
        const char* name;
        QPalette palette;
    } rows[] = {
        {"light", paletteOf(QColor(0xEF, 0xEF, 0xEF), Qt::white, Qt::black)},
        {"dark", paletteOf(QColor(0x35, 0x35, 0x35), QColor(0x2A, 0x2A, 0x2A), Qt::white)},
        {"dark, grey text",
         paletteOf(QColor(0x20, 0x20, 0x20), QColor(0x18, 0x18, 0x18), QColor(0xC0, 0xC0, 0xC0))},
        {"solarized dark",
         paletteOf(QColor(0x07, 0x36, 0x42), QColor(0x00, 0x2B, 0x36), QColor(0x83, 0x94, 0x96))},
    };
    for (const auto& r : rows) {
        const QColor base = r.palette.color(QPalette::Active, QPalette::Base);
        const QColor text = r.palette.color(QPalette::Active, QPalette::Text);
        const QColor dim = TfViewer::DimmedText(r.palette, QPalette::Active);
        EXPECT_GE(Colours::Contrast(dim, base), Colours::Contrast(text, base) >= 7 ? 4.5 : 3.0)
            << r.name;
        EXPECT_LT(Colours::Contrast(dim, base), Colours::Contrast(text, base)) << r.name;
        const auto [back, fore] = TfViewer::MarkColours(r.palette, QPalette::Active);
        EXPECT_GE(Colours::Contrast(fore, back), 4.5) << r.name;
        // A mark stands out from the background by its hue at least.
        const int apart = std::abs(back.red() - base.red()) +
                          std::abs(back.green() - base.green()) +
                          std::abs(back.blue() - base.blue());
        EXPECT_GE(apart, 100) << r.name;
    }
}
