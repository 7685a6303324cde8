#include "AppFixture.h"

#include <QLineEdit>
#include <QTest>

namespace {
const AnsiString Walk = CodePage::Text("取得檔案列表");
const AnsiString Select = CodePage::Text("選取檔案");
const AnsiString Scan = CodePage::Text("尋找字串");
} // namespace

class FindTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Two hits in a.txt and s/b.txt, a non-hit c.txt, and a hit with an unticked extension.
        Write("a.txt", "foo\nbar foo\n");
        Write("s/b.txt", "foo");
        Write("c.txt", "nothing here");
        Write("d.pas", "foo");
        Form1->ShellTreeView1->SetPath(root.string());
    }
    void Search(const AnsiString& text) {
        Form1->eText->SetText(text);
        Form1->Find();
    }
    // A finished search to compare an interrupted one against.
    void Baseline() {
        Tick(".txt");
        Search("foo");
        ASSERT_EQ(Rows().size(), 2u);
        baselineRows = Rows();
        baselineCaption = Form1->Caption();
        baselineHistory = Form1->eText->Items().Items();
    }
    std::vector<std::string> baselineRows;
    AnsiString baselineCaption;
    std::vector<AnsiString> baselineHistory;
};

TEST_F(FindTest, RunsThreePhasesAndReportsTheHits) {
    EXPECT_EQ(Form1->Caption(), "Zelmora");
    Tick(".txt");
    std::vector<AnsiString> phases;
    host.OnPump = [&] {
        if (phases.empty() || phases.back() != fStatus->FContent)
            phases.push_back(fStatus->FContent);
        EXPECT_TRUE(fStatus->Visible());
    };
    Search("foo");
    EXPECT_EQ(phases, (std::vector<AnsiString>{Walk, Select, Scan}));
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // Walk order decides the row order; both hits are there with their counts.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows[0].substr(0, P("a.txt").size()), P("a.txt"));
    EXPECT_EQ(rows[0].substr(rows[0].rfind('|')), "|2");
    EXPECT_EQ(rows[1].substr(0, P("s/b.txt").size()), P("s/b.txt"));
    EXPECT_EQ(rows[1].substr(rows[1].rfind('|')), "|1");
    EXPECT_EQ(Form1->Caption(), "Zelmora - Search For [foo]");
    EXPECT_EQ(Form1->eText->Items().Items(), std::vector<AnsiString>{"foo"});
    EXPECT_FALSE(fStatus->Visible());
    EXPECT_FALSE(fStatus->FRunning);
    EXPECT_EQ(Form1->FFileList->Count(), 2);
    EXPECT_EQ(Form1->FExtList->Items(), std::vector<AnsiString>{".txt"});
    EXPECT_TRUE(messages.empty());
}

TEST_F(FindTest, EmptyTextGivesTheMessageAndChangesNothing) {
    Baseline();
    Form1->eText->SetText("");
    Form1->Find();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Please Input search string");
    EXPECT_EQ(titles[0], Application->Title());
    EXPECT_EQ(Form1->FFileList->Count(), 2);
    EXPECT_FALSE(fStatus->Visible());
    EXPECT_EQ(Rows(), baselineRows);
    EXPECT_EQ(Form1->Caption(), baselineCaption);
}

TEST_F(FindTest, BlanksAreSearchedForAndNoTicksEmptiesTheList) {
    Write("e.txt", "two  blanks");
    Tick(".txt");
    Search("  ");
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].substr(0, P("e.txt").size()), P("e.txt"));
    EXPECT_EQ(Form1->Caption(), "Zelmora - Search For [  ]");

    Tick(".txt", false);
    Search("foo");
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Form1->Caption(), "Zelmora - Search For [foo]");
    EXPECT_EQ(Form1->eText->Items().Items(), (std::vector<AnsiString>{"foo", "  "}));
}

TEST_F(FindTest, CancelInAnyPhaseLeavesResultsCaptionAndHistory) {
    Baseline();
    struct Row {
        AnsiString phase;
        bool closeBox; // the dialog's close box instead of its cancel button
        int listAfter; // what the interrupted phase leaves in the file list; -1: don't care
    } rows[] = {{Walk, false, -1}, {Select, true, 4}, {Scan, false, 3}};
    for (const auto& r : rows) {
        bool done = false;
        host.OnPump = [&] {
            if (done || fStatus->FContent != r.phase) return;
            done = true;
            if (r.closeBox)
                fStatus->close();
            else
                fStatus->bCancel->click();
        };
        Search("bar");
        EXPECT_TRUE(done) << r.phase;
        EXPECT_FALSE(fStatus->FRunning) << r.phase;
        EXPECT_FALSE(fStatus->Visible()) << r.phase;
        EXPECT_EQ(Rows(), baselineRows) << r.phase;
        EXPECT_EQ(Form1->Caption(), baselineCaption) << r.phase;
        EXPECT_EQ(Form1->eText->Items().Items(), baselineHistory) << r.phase;
        if (r.listAfter >= 0) {
            EXPECT_EQ(Form1->FFileList->Count(), r.listAfter) << r.phase;
        }
    }
}

TEST_F(FindTest, TicksAreReadAfterTheWalk) {
    // Ticked during the walk: counts for this search.
    host.OnPump = [&] {
        if (fStatus->FContent == Walk) Tick(".pas");
    };
    Search("foo");
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].substr(0, P("d.pas").size()), P("d.pas"));

    // Ticked during the content phase: only for the next search.
    host.OnPump = [&] {
        if (fStatus->FContent == Scan) Tick(".txt");
    };
    Search("foo");
    EXPECT_EQ(Rows().size(), 1u);
    host.OnPump = nullptr;
    Search("foo");
    EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(FindTest, SecondSearchDuringTheFirstLeavesItsOwnResult) {
    Tick(".txt");
    bool nested = false;
    host.OnPump = [&] {
        if (nested || fStatus->FContent != Walk) return;
        nested = true;
        Form1->eText->SetText("nothing");
        Form1->Find();
    };
    Search("foo");
    ASSERT_TRUE(nested);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].substr(0, P("c.txt").size()), P("c.txt"));
    EXPECT_EQ(Form1->Caption(), "Zelmora - Search For [nothing]");
    EXPECT_EQ(Form1->eText->Items().Items(), std::vector<AnsiString>{"nothing"});
    EXPECT_FALSE(fStatus->FRunning);
}

TEST_F(FindTest, ErrorDuringAPhaseClosesTheDialogBeforeItIsShown) {
    Baseline();
    // No folder selected: the walk refuses the empty path. A link named .txt to a file that opens
    // but can't be read fails the content phase, whoever runs the test.
    fs::create_symlink("/proc/self/mem", root / "mem.txt");
    std::vector<bool> dialogUp; // at each message, whether the dialog was still up
    Application->SetMessageSink([&](const AnsiString&, const AnsiString& text) {
        messages.push_back(text);
        dialogUp.push_back(fStatus->Visible() || fStatus->FRunning);
    });
    struct Row {
        const char* phase;
        std::function<void()> arrange;
        AnsiString message;
    } rows[] = {
        {"walk", [&] { Form1->ShellTreeView1->setCurrentIndex(QModelIndex()); },
         "Range check error"},
        {"scan", [&] { Form1->ShellTreeView1->SetPath(root.string()); }, "Stream read error"},
    };
    for (const auto& r : rows) {
        messages.clear();
        dialogUp.clear();
        r.arrange();
        Form1->eText->SetText("foo");
        QTest::mouseClick(Form1->bNext, Qt::LeftButton); // through the application's dispatch
        ASSERT_EQ(messages.size(), 1u) << r.phase;
        EXPECT_EQ(messages[0], r.message) << r.phase;
        // The error's box comes once the dialog is gone: the search looks as failed as it is.
        EXPECT_FALSE(dialogUp[0]) << r.phase;
        EXPECT_FALSE(fStatus->Visible()) << r.phase;
        EXPECT_FALSE(fStatus->FRunning) << r.phase;
        EXPECT_FALSE(fStatus->Timer->Enabled()) << r.phase;
        EXPECT_EQ(Rows(), baselineRows) << r.phase;
        EXPECT_EQ(Form1->Caption(), baselineCaption) << r.phase;
        EXPECT_EQ(Form1->eText->Items().Items(), baselineHistory) << r.phase;
    }
}

// A search that fails inside a pump of another clears the one flag they share, so the outer
// search ends too, at its next test: the list, the caption and the history stay as they were.
TEST_F(FindTest, ASearchThatFailsInsideAnotherEndsBoth) {
    Baseline();
    fs::create_symlink("/proc/self/mem", root / "mem.txt");
    bool nested = false, innerDone = false;
    int pumpsAfter = 0; // the outer search's pumps once the inner one has failed
    host.OnPump = [&] {
        if (innerDone) ++pumpsAfter;
        if (nested || fStatus->FContent != Walk) return;
        nested = true;
        Form1->eText->SetText("foo");
        // Through the application's dispatch, as a click during a search arrives.
        QTest::mouseClick(Form1->bNext, Qt::LeftButton);
        innerDone = true;
    };
    messages.clear();
    Search("bar");
    ASSERT_TRUE(nested);
    EXPECT_EQ(messages, std::vector<AnsiString>{"Stream read error"});
    EXPECT_FALSE(fStatus->FRunning);
    EXPECT_FALSE(fStatus->Visible());
    EXPECT_EQ(Rows(), baselineRows);
    EXPECT_EQ(Form1->Caption(), baselineCaption);
    EXPECT_EQ(Form1->eText->Items().Items(), baselineHistory);
    // The outer search stopped at the flag test right after the pump the inner one ran in.
    EXPECT_EQ(pumpsAfter, 0);
}

TEST_F(FindTest, ClosingTheMainWindowDuringASearchLetsTheSearchFinish) {
    Tick(".txt");
    Form1->Show();
    bool closed = false;
    host.OnPump = [&] {
        if (closed) return;
        closed = true;
        Form1->Close();
    };
    Search("foo");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(Form1->Visible());
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Form1->Caption(), "Zelmora - Search For [foo]");
}

// F5 anywhere in the window and Ctrl+Enter in the search box start a search as a click on the
// button does; Enter alone, and Ctrl+Enter elsewhere, start nothing.
TEST_F(FindTest, KeysThatStartASearch) {
    Tick(".txt");
    Form1->Show();
    Form1->activateWindow();
    QCoreApplication::processEvents();
    QWidget* box = Form1->eText->lineEdit();
    struct Row {
        const char* name;
        QWidget* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool starts;
    } rows[] = {
        {"Enter in the box", box, Qt::Key_Return, Qt::NoModifier, false},
        {"keypad Enter in the box", box, Qt::Key_Enter, Qt::KeypadModifier, false},
        {"Ctrl+Enter in the box", box, Qt::Key_Return, Qt::ControlModifier, true},
        {"Ctrl+keypad Enter in the box", box, Qt::Key_Enter,
         Qt::ControlModifier | Qt::KeypadModifier, true},
        {"F5 in the box", box, Qt::Key_F5, Qt::NoModifier, true},
        {"F5 in the folder tree", Form1->ShellTreeView1, Qt::Key_F5, Qt::NoModifier, true},
        {"F5 in the list", Form1->ListView, Qt::Key_F5, Qt::NoModifier, true},
        {"Ctrl+Enter in the folder tree", Form1->ShellTreeView1, Qt::Key_Return,
         Qt::ControlModifier, false},
    };
    for (const Row& r : rows) {
        Form1->SetCaption("Zelmora");
        Form1->eText->SetText("foo");
        // The progress dialog took the keyboard focus during the search before, and gave it
        // back when it closed.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), Form1) << r.name;
        r.focus->setFocus();
        QTest::keyClick(r.focus, r.key, r.modifiers);
        EXPECT_EQ(Form1->Caption(), r.starts ? "Zelmora - Search For [foo]" : "Zelmora") << r.name;
    }
    EXPECT_NE(Form1->bNext->toolTip().indexOf("F5"), -1);
    EXPECT_NE(Form1->bNext->toolTip().indexOf("Ctrl+Enter"), -1);
}
