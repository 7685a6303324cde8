#include "AppFixture.h"

#include "app/OptionEntries.h"

#include "app/ExtensionItems.h"
#include "app/ExtensionList.h"
#include "app/SearchOptionsUnit.h"
#include "platform/settings/RegistryIniFile.h"

#include <QInputDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <deque>

namespace {

// Answers the add dialogs the window opens, one answer each, in turn: a text to accept, or none
// to cancel. Records the text each dialog opened with. Each answer waits for a dialog other than
// the one answered last, which may still be on its way out.
class InputAnswers {
public:
    explicit InputAnswers(std::vector<std::optional<QString>> answers)
        : FAnswers(answers.begin(), answers.end()) {
        Next(0);
    }
    std::vector<QString> Opened;
    bool Done() const { return FAnswers.empty(); }

private:
    void Next(int tries) {
        if (FAnswers.empty()) return;
        QTimer::singleShot(tries == 0 ? 0 : 10, [this, tries] {
            auto* input = dynamic_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!input || input == FLast) {
                ASSERT_LT(tries, 500) << "no add dialog";
                return Next(tries + 1);
            }
            FLast = input;
            Opened.push_back(input->textValue());
            const std::optional<QString> answer = FAnswers.front();
            FAnswers.pop_front();
            Next(0);
            if (!answer) return input->reject();
            input->setTextValue(*answer);
            input->accept();
        });
    }
    std::deque<std::optional<QString>> FAnswers;
    QPointer<QInputDialog> FLast;
};

} // namespace

class ExtensionItemsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Form1->ShellTreeView1->SetPath(root.string());
    }
    std::vector<AnsiString> Items() const {
        std::vector<AnsiString> items;
        for (int i = 0; i < Form1->clbFileExt->Count(); ++i)
            items.push_back(Form1->clbFileExt->ItemText(i));
        return items;
    }
    std::vector<AnsiString> Fixed(std::vector<AnsiString> added) const {
        std::vector<AnsiString> items = FixedExtensionItems();
        items.insert(items.end(), added.begin(), added.end());
        return items;
    }
    bool Ticked(int index) const { return Form1->clbFileExt->Checked(index); }
    TIni& Ini() { return *TIni::Instance; }
};

// The list's menu adds an item after the ones there, ticked; a refused one says why and asks again
// with the text kept; only an added item can be removed.
TEST_F(ExtensionItemsTest, MenuAddsAndRemovesItems) {
    std::unique_ptr<QMenu> menu = Form1->Extensions().NewExtensionMenu(-1);
    auto* add = menu->findChild<QAction*>("aAddExtension");
    auto* remove = menu->findChild<QAction*>("aRemoveExtension");
    ASSERT_TRUE(add && remove);
    EXPECT_EQ(add->text(), QString::fromUtf8("新增副檔名…"));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(Form1->Extensions()
                     .NewExtensionMenu(0)
                     ->findChild<QAction*>("aRemoveExtension")
                     ->isEnabled());
    EXPECT_FALSE(Form1->Extensions()
                     .NewExtensionMenu(5)
                     ->findChild<QAction*>("aRemoveExtension")
                     ->isEnabled());

    InputAnswers first({".dpr"});
    add->trigger();
    EXPECT_TRUE(first.Done());
    EXPECT_EQ(Items(), Fixed({".dpr"}));
    EXPECT_TRUE(Ticked(6));
    EXPECT_TRUE(messages.empty());

    InputAnswers refused({".DPR", ".py"});
    Form1->Extensions().NewExtensionMenu(-1)->findChild<QAction*>("aAddExtension")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              CodePage::Text("無法加入副檔名「.DPR」：清單中已有「.dpr」（不分大小寫）"));
    EXPECT_TRUE(refused.Done());
    EXPECT_EQ(refused.Opened, (std::vector<QString>{"", ".DPR"})); // asked again, the text kept

    InputAnswers cancelled({std::nullopt});
    Form1->Extensions().NewExtensionMenu(-1)->findChild<QAction*>("aAddExtension")->trigger();
    EXPECT_TRUE(cancelled.Done());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(Items(), Fixed({".dpr", ".py"}));

    std::unique_ptr<QMenu> onItem = Form1->Extensions().NewExtensionMenu(6);
    QAction* removeDpr = onItem->findChild<QAction*>("aRemoveExtension");
    EXPECT_TRUE(removeDpr->isEnabled());
    EXPECT_EQ(removeDpr->text(), QString::fromUtf8("移除「.dpr」"));
    removeDpr->trigger();
    EXPECT_EQ(Items(), Fixed({".py"}));
    Form1->Extensions().RemoveExtension(0); // the six stay
    EXPECT_EQ(Items(), Fixed({".py"}));
}

// The dialog's group adds and removes items with the same rules; its defaults button leaves them;
// OK gives them to the list, where a kept item keeps its tick.
TEST_F(ExtensionItemsTest, DialogAddsAndRemovesItemsAndDefaultsLeaveThem) {
    TfSearchOptions dialog({});
    dialog.SetExtensions({".py"});
    dialog.show();
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(dialog.lbExtensions->item(i)->flags() & Qt::ItemIsSelectable) << i;
    const struct {
        const char* Typed;
        bool Added;
    } rows[] = {{".dpr", true},  {".H", false},           {"lpr", false},
                {".a b", false}, {".\xE4\xB8\xAD", true}, {".dpr", false}};
    for (const auto& r : rows) {
        messages.clear();
        dialog.eNewExtension->setText(QString::fromUtf8(r.Typed));
        dialog.bAddExtension->click();
        EXPECT_EQ(messages.size(), r.Added ? 0u : 1u) << r.Typed;
        EXPECT_EQ(dialog.eNewExtension->text().isEmpty(), r.Added) << r.Typed;
    }
    // A character the code page can't hold would come back as another one: refused.
    const TTypedItem lone = CheckTypedExtension(QString(".") + QChar(0xD800), {});
    EXPECT_NE(lone.Refusal.find(CodePage::Text("含有系統字碼頁無法表示的字元")), AnsiString::npos);
    const AnsiString chinese = CodePage::Text("中");
    EXPECT_EQ(dialog.Extensions(), (std::vector<AnsiString>{".py", ".dpr", "." + chinese}));
    // Enter in the box adds, and leaves the dialog open.
    dialog.eNewExtension->setText(".lfm");
    QTest::keyClick(dialog.eNewExtension, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.Extensions().back(), ".lfm");
    dialog.lbExtensions->setCurrentRow(6);
    dialog.bRemoveExtension->click();
    EXPECT_EQ(dialog.Extensions(), (std::vector<AnsiString>{".dpr", "." + chinese, ".lfm"}));
    dialog.Box(&TSearchOptions::Regex)->setChecked(true);
    dialog.findChild<QPushButton*>("bDefaults")->click();
    EXPECT_TRUE(dialog.Options().IsDefault());
    EXPECT_EQ(dialog.Extensions(), (std::vector<AnsiString>{".dpr", "." + chinese, ".lfm"}));

    // Through the window: .py kept unticked, .pyw new and ticked, .pas ticked as before.
    Form1->Extensions().AddExtension(".py");
    Form1->Extensions().AddExtension(".lpr");
    Form1->clbFileExt->SetChecked(6, false);
    Tick(".pas");
    QTimer::singleShot(0, [] {
        auto* d = dynamic_cast<TfSearchOptions*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Extensions(), (std::vector<AnsiString>{".py", ".lpr"}));
        d->lbExtensions->setCurrentRow(7);
        d->bRemoveExtension->click();
        d->eNewExtension->setText(".pyw");
        d->bAddExtension->click();
        d->findChild<QPushButton*>("bDefaults")->click();
        d->accept();
    });
    Form1->OptionEntries().aSearchOptions->trigger();
    EXPECT_EQ(Items(), Fixed({".py", ".pyw"}));
    EXPECT_FALSE(Ticked(6));
    EXPECT_TRUE(Ticked(7));
    EXPECT_TRUE(Ticked(2));
}

// The items come back before their ticks; a removed item's tick is gone from the store; with
// nothing added nothing is stored.
TEST_F(ExtensionItemsTest, ItemsAndTicksSurviveARestart) {
    Form1->Extensions().AddExtension(".py");
    Form1->Extensions().AddExtension(".dpr");
    Form1->Extensions().AddExtension(".lpr");
    Form1->clbFileExt->SetChecked(7, false);
    Restart();
    EXPECT_EQ(Items(), Fixed({".py", ".dpr", ".lpr"}));
    EXPECT_TRUE(Ticked(6));
    EXPECT_FALSE(Ticked(7));
    EXPECT_TRUE(Ticked(8));
    EXPECT_EQ(Ini().Get("Added Extensions", AnsiString()), ".py .dpr .lpr");
    EXPECT_EQ(Ini().Get("Read .dpr", AnsiString()), "0");

    Form1->Extensions().RemoveExtension(6);
    Form1->Extensions().RemoveExtension(6);
    Restart();
    EXPECT_EQ(Items(), Fixed({".lpr"}));
    EXPECT_EQ(Ini().Get("Read .py", AnsiString()), "");
    EXPECT_EQ(Ini().Get("Read .dpr", AnsiString()), "");
    EXPECT_TRUE(Ticked(6));

    // Removed and added again under another case: one tick, the new one's.
    Form1->Extensions().RemoveExtension(6);
    Form1->Extensions().AddExtension(".LPR");
    Form1->clbFileExt->SetChecked(6, false);
    Restart();
    EXPECT_EQ(Items(), Fixed({".LPR"}));
    EXPECT_FALSE(Ticked(6));

    Form1->Extensions().RemoveExtension(6);
    Restart();
    EXPECT_EQ(Items(), FixedExtensionItems());
    EXPECT_EQ(Ini().Get("Added Extensions", AnsiString()), "");
    EXPECT_EQ(Ini().Get("Read .lpr", AnsiString()), "");
}

// A list edited by hand: each item the rules refuse is left out, the others come back in their
// order with their ticks.
TEST_F(ExtensionItemsTest, AHandEditedListLosesOnlyItsBadItems) {
    Application->FreeForms();
    {
        TRegistryIniFile hive(TIni::ApplicationKey());
        hive.WriteString("Main", "Added Extensions",
                         "  .py .tar.gz bad .PY .TXT .x=y .lpr\t.lfm . .a::b .lpr  ");
        hive.WriteBool("Main", "Read .lfm", true);
        hive.WriteBool("Main", "Read .py", true);
    }
    CreateModules(host);
    EXPECT_EQ(Items(), Fixed({".py", ".lpr", ".lfm"}));
    EXPECT_TRUE(Ticked(6));
    EXPECT_FALSE(Ticked(7));
    EXPECT_TRUE(Ticked(8));
    EXPECT_TRUE(messages.empty());
    Restart();
    EXPECT_EQ(Ini().Get("Added Extensions", AnsiString()), ".py .lpr .lfm");
}

// A search takes the ticked added items by the same rule as the six: a file passes when its
// extension is a leading part of a ticked item; the options for the extension's case and for
// files without one work with them.
TEST_F(ExtensionItemsTest, ASearchFindsTheFilesOfAddedItems) {
    for (const char* name : {"a.py", "b.dpr", "c.p", "d.pyc", "e.PY", "Makefile", "f.txt", "g.dp"})
        Write(name, "foo\n");
    Form1->Extensions().AddExtension(".py");
    Form1->Extensions().AddExtension(".dpr");
    Form1->Extensions().AddExtension(".lfm");
    Form1->clbFileExt->SetChecked(8, false);
    Form1->eText->SetText("foo");
    const struct {
        bool AnyCase, NoExtension;
        std::vector<std::string> Found;
    } rows[] = {
        {false, false, {"a.py", "b.dpr", "c.p", "g.dp"}},
        {true, false, {"a.py", "b.dpr", "c.p", "e.PY", "g.dp"}},
        {false, true, {"Makefile", "a.py", "b.dpr", "c.p", "g.dp"}},
    };
    for (const auto& r : rows) {
        TSearchOptions o;
        o.ExtAnyCase = r.AnyCase;
        o.NoExtension = r.NoExtension;
        Form1->OptionEntries().SetOptions(o);
        Form1->Find();
        EXPECT_EQ(Names(), r.Found) << r.AnyCase << r.NoExtension;
    }
    // Unticked, an added item reaches nothing.
    Form1->OptionEntries().SetOptions({});
    Form1->clbFileExt->SetChecked(6, false);
    Form1->clbFileExt->SetChecked(7, false);
    Form1->Find();
    EXPECT_TRUE(Rows().empty());
}
