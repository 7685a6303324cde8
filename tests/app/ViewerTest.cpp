#include "AppFixture.h"

#include "app/ViewerUnit.h"
#include "tests/common/CodePageScope.h"

#include <QTest>

#include <sys/stat.h>

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : FName(name) {
        if (const char* old = ::getenv(name)) FOld = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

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
    void Search(const AnsiString& text) {
        Form1->eText->SetText(text);
        Form1->Find();
    }
    // Presses F3 on a row of the result list, as the user does, and returns the viewer it opened.
    TfViewer* F3OnRow(int row) {
        const size_t before = Form1->Viewers().size();
        Form1->Show();
        QApplication::setActiveWindow(Form1);
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form1));
        Form1->ListView->setFocus();
        Form1->ListView->setCurrentIndex(Form1->ListView->model()->index(row, 0));
        QTest::keyClick(Form1->ListView, Qt::Key_F3);
        const auto viewers = Form1->Viewers();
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
            const TShownLine* l = lines.Row(i);
            s += (s.empty() ? "" : " ") +
                 (l ? std::to_string(l->Number) + (l->Distance ? "" : "*") : std::string("~"));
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
    EXPECT_EQ(Form1->Viewers().size(), 1u);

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

// Rows restored from the last run are viewed with the text that last completed search filed.
TEST_F(ViewerTest, RestoredRowsUseTheLastSearchedText) {
    Write("a.txt", "foo\nbar\n");
    EXPECT_EQ(Form1->ListText(), ""); // nothing searched, nothing typed
    Search("bar");
    Form1->eText->SetText("edited");
    EXPECT_EQ(Form1->ListText(), "bar");
    Restart();
    EXPECT_EQ(Form1->eText->Text(), "edited");
    EXPECT_EQ(Form1->ListText(), "bar");
    TfViewer* viewer = F3OnRow(0);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(Rows(*viewer), "2*");
}

// A file with very many matching lines: the stop ends the search with the lines found so far;
// closing a viewer while it searches ends its search.
TEST_F(ViewerTest, StopAndCloseEndTheSearch) {
    std::string many;
    for (int i = 0; i < 200000; ++i)
        many += "hit\n";
    Write("many.txt", many);
    const size_t block = TfViewer::BlockSize;
    TfViewer::BlockSize = 64;
    {
        TfViewer viewer(P("many.txt"), "hit");
        viewer.Show();
        EXPECT_TRUE(viewer.bStop->isEnabled());
        QTest::mouseClick(viewer.bStop, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.Scanning(); }, 10000));
        EXPECT_LT(viewer.Lines().MatchCount(), 200000);
        EXPECT_TRUE(viewer.HeaderText().startsWith(QString::fromUtf8("已停止: ")));
        EXPECT_FALSE(viewer.bStop->isEnabled());
    }
    auto* viewer = new TfViewer(P("many.txt"), "hit");
    viewer->Show();
    QPointer<TfViewer> alive(viewer);
    viewer->Close(); // joins the worker, then the window goes
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 10000));
    TfViewer::BlockSize = block;
}

// A file that can't be opened shows the platform's message.
TEST_F(ViewerTest, AFileThatCannotBeOpenedSaysSo) {
    TfViewer viewer(P("gone.txt"), "hit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.Scanning(); }, 10000));
    EXPECT_EQ(viewer.HeaderText(), QString::fromStdString("Cannot open file " + P("gone.txt")));
    EXPECT_EQ(viewer.Lines().RowCount(), 0u);
}
