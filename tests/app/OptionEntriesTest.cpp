#include "AppFixture.h"

#include "app/OptionEntries.h"
#include "app/SearchOptionsUnit.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using OptionEntriesTest = AppTest;

// The box's menu keeps its edit entries, then, after a separator, the options with their keys;
// match case is ticked by default, and with every option at its default there is no marker.
TEST_F(OptionEntriesTest, SearchBoxMenuKeepsEditEntriesAndAddsTheOptions) {
    std::unique_ptr<QMenu> menu = Form1->OptionEntries().NewSearchBoxMenu();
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
    EXPECT_FALSE(Form1->OptionEntries().aOptionsMarker->isVisible());
}

// The keys work while the search box has the focus and type nothing into it; an option that
// differs shows the marker, its tooltip naming it.
TEST_F(OptionEntriesTest, KeysSetTheOptionsAndTheMarkerShowsThem) {
    Form1->Show();
    QApplication::setActiveWindow(Form1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->eText->SetText("x");
    Form1->eText->lineEdit()->setFocus();
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(Form1->OptionEntries().Options(), ignoreCase());
    EXPECT_TRUE(Form1->OptionEntries().aOptionsMarker->isVisible());
    EXPECT_TRUE(Form1->OptionEntries().aOptionsMarker->toolTip().contains(
        QString::fromUtf8("大小寫不須相符")));
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_W, Qt::AltModifier);
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(Form1->OptionEntries().Options().WholeWord);
    EXPECT_TRUE(Form1->OptionEntries().Options().Regex);
    EXPECT_TRUE(
        Form1->OptionEntries().aOptionsMarker->toolTip().contains(QString::fromUtf8("規則運算式")));
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_W, Qt::AltModifier);
    QTest::keyClick(Form1->eText->lineEdit(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(Form1->OptionEntries().Options().IsDefault());
    EXPECT_FALSE(Form1->OptionEntries().aOptionsMarker->isVisible());
    EXPECT_EQ(Form1->eText->Text(), "x");
}

// The dialog shows the options, its button puts them back to the defaults, OK takes what it shows
// and Cancel nothing.
TEST_F(OptionEntriesTest, DialogRestoresDefaultsAndOkTakesThem) {
    TSearchOptions all;
    all.IgnoreCase = all.WholeWord = all.Regex = true;
    Form1->OptionEntries().SetOptions(all);
    auto answer = [](bool ok) {
        QTimer::singleShot(0, [ok] {
            auto* dialog = dynamic_cast<TfSearchOptions*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_FALSE(dialog->Box(&TSearchOptions::IgnoreCase)->isChecked());
            EXPECT_TRUE(dialog->Box(&TSearchOptions::Regex)->isChecked());
            dialog->findChild<QPushButton*>("bDefaults")->click();
            EXPECT_TRUE(dialog->Box(&TSearchOptions::IgnoreCase)->isChecked());
            EXPECT_TRUE(dialog->Options().IsDefault());
            ok ? dialog->accept() : dialog->reject();
        });
    };
    answer(false);
    Form1->OptionEntries().aSearchOptions->trigger();
    EXPECT_EQ(Form1->OptionEntries().Options(), all);
    answer(true);
    Form1->OptionEntries().aOptionsMarker->trigger();
    EXPECT_TRUE(Form1->OptionEntries().Options().IsDefault());
}

// The entries stand on any window and search box, and reach the window only through their host:
// setting the options tells it, the dialog shows its added items and hands them back on OK.
TEST(OptionEntries, WorkOnAnyWindowThroughTheirHost) {
    QWidget window;
    auto* box = new QLineEdit(&window);
    std::vector<TSearchOptions> told;
    std::vector<AnsiString> handedBack;
    TOptionEntries entries(&window, box,
                           {[] { return std::vector<AnsiString>{".md"}; },
                            [&](const std::vector<AnsiString>& added) { handedBack = added; },
                            [&](const TSearchOptions& o) { told.push_back(o); }});
    EXPECT_TRUE(told.empty()); // the defaults at the start are not news
    QAction* matchCase = entries.Entry(&TSearchOptions::IgnoreCase);
    ASSERT_TRUE(matchCase);
    EXPECT_EQ(window.findChild<QAction*>("aMatchCase"), matchCase);
    EXPECT_TRUE(matchCase->isChecked());
    EXPECT_EQ(entries.Entry(&TSearchOptions::Hidden), nullptr); // no key, no entry
    matchCase->trigger();
    EXPECT_EQ(entries.Options(), ignoreCase());
    EXPECT_EQ(told, std::vector<TSearchOptions>{ignoreCase()});
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<TfSearchOptions*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->Extensions(), std::vector<AnsiString>{".md"});
        dialog->Box(&TSearchOptions::Hidden)->setChecked(true);
        dialog->accept();
    });
    entries.aSearchOptions->trigger();
    TSearchOptions hidden = ignoreCase();
    hidden.Hidden = true;
    EXPECT_EQ(entries.Options(), hidden);
    EXPECT_EQ(told.back(), hidden);
    EXPECT_EQ(handedBack, std::vector<AnsiString>{".md"});
}
