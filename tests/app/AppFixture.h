#pragma once
// Creates the program's three modules as start-up does, with a search host that lets a test act
// in the middle of a phase, and a fixture tree in a temporary folder.

#include "app/MainUnit.h"
#include "app/Startup.h"
#include "platform/core/CodePage.h"
#include "platform/gui/ShellApi.h"
#include "status/Status.h"
#include "tests/common/TempDir.h"

#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

// The options at their defaults but for ignore case.
inline TSearchOptions ignoreCase() {
    TSearchOptions o;
    o.IgnoreCase = true;
    return o;
}

// The real pump and flag, plus a hook that runs at every pump (before the flag is tested). Every
// pump dispatches, so that a test can act at one exact pump.
class HookedHost : public TApplicationSearchHost {
public:
    HookedHost() { SetDispatchInterval(std::chrono::microseconds(0)); }
    std::function<void()> OnPump;
    int Pumps = 0;
    void ProcessMessages() override {
        ++Pumps;
        TApplicationSearchHost::ProcessMessages();
        if (OnPump) OnPump();
    }
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir.emplace();
        root = Dir->Path();
        fs::create_directories(root / "tree");
        // Each test starts from an empty settings store of its own.
        fs::create_directories(root / "config");
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        root /= "tree";
        // The desktop's text editor may be a terminal program (vim): it opens in a terminal of the
        // test's own, so that no launch depends on the terminal emulators this machine has.
        const fs::path terminal = root.parent_path() / "test-terminal";
        std::ofstream(terminal) << "#!/bin/sh\n";
        fs::permissions(terminal, fs::perms::owner_all);
        if (const char* old = ::getenv("TERMINAL")) OldTerminal = old;
        ::setenv("TERMINAL", terminal.c_str(), 1);
        Application->SetMessageSink([this](const AnsiString& title, const AnsiString& text) {
            messages.push_back(text);
            titles.push_back(title);
        });
        CreateModules(host);
    }
    // Ends the program's modules as tear-down does (the main window saves its state) and
    // creates them again as start-up does (it restores it).
    void Restart() {
        Application->FreeForms();
        CreateModules(host);
    }
    void TearDown() override {
        // A closed main window asked the message loop to end; until a loop runs, every nested
        // loop (a menu, a message box) would end at once. Run one, as the program's end does.
        if (Application->Terminated()) {
            QTimer::singleShot(0, Application, &QCoreApplication::quit);
            QCoreApplication::exec();
        }
        Application->FreeForms();
        Application->SetMessageSink({});
        if (OldTerminal)
            ::setenv("TERMINAL", OldTerminal->c_str(), 1);
        else
            ::unsetenv("TERMINAL");
        Dir.reset();
    }

    void Write(const fs::path& rel, const std::string& bytes) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
    void Tick(const char* ext, bool on = true) {
        for (int i = 0; i < Form1->clbFileExt->Count(); ++i)
            if (Form1->clbFileExt->ItemText(i) == ext) Form1->clbFileExt->SetChecked(i, on);
    }
    // Rows of the result list as "caption|size|type|count".
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        for (int i = 0; i < Form1->ListView->Items().Count(); ++i) {
            const TListItem& item = Form1->ListView->Items()[i];
            std::string row = item.Caption;
            for (const auto& s : item.SubItems)
                row += "|" + s;
            out.push_back(row);
        }
        return out;
    }
    // The result rows' paths relative to the tree, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const std::string& row : Rows())
            out.push_back(fs::relative(row.substr(0, row.find('|')), root).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string P(const char* rel) const { return (root / rel).string(); }

    std::optional<TempDir> Dir; // the test's own: the tree below it and the settings store
    std::optional<std::string> OldTerminal;
    fs::path root;
    HookedHost host;
    std::vector<AnsiString> messages;
    std::vector<AnsiString> titles;
};

// The result list filled by a search for "x".
class ListAdditionsTest : public AppTest {
protected:
    // A search for "x" in .txt files below the fixture tree.
    void Search() {
        Form1->ShellTreeView1->SetPath(root.string());
        Form1->eText->SetText("x");
        Form1->Find();
    }
    std::vector<int> Widths() const {
        std::vector<int> w;
        for (int c = 0; c < Form1->ListView->Columns().Count(); ++c)
            w.push_back(Form1->ListView->Columns()[c].Width());
        return w;
    }
    QPoint RowPoint(int row) const {
        return Form1->ListView->visualRect(Form1->ListView->model()->index(row, 0)).center();
    }
};

// The result list filled directly, with every launch of the editor recorded instead of made.
class ResultListTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        SetLauncher([this](const AnsiString&, const std::vector<AnsiString>& args) {
            launched.push_back(args);
        });
    }
    void TearDown() override {
        SetLauncher({});
        AppTest::TearDown();
    }
    void Fill(const std::vector<std::string>& paths) {
        TStringList list;
        for (const auto& p : paths)
            list.Add(p);
        Form1->aFillUpListViewExecute(&list);
    }
    QPoint RowPoint(int row) {
        QRect r = Form1->ListView->visualRect(Form1->ListView->model()->index(row, 0));
        return r.center();
    }
    // The editor's arguments at each launch; the path must be one of them, whole.
    std::vector<std::vector<AnsiString>> launched;
    static bool Opens(const std::vector<AnsiString>& args, const AnsiString& path) {
        return std::count(args.begin(), args.end(), path) == 1;
    }
};

// Files of every kind the file options choose between, .txt ticked: with the options off a search
// for "foo" finds only a.txt.
class FileKindsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Write("a.txt", "foo\n");
        Write("README.TXT", "foo\n");
        Write("Makefile", "foo\n");
        Write(".cfg/b.txt", "foo\n");
        Write(".git/c.txt", "foo\n");
        Form1->ShellTreeView1->SetPath(root.string());
        Tick(".txt");
    }
    void Search() {
        Form1->eText->SetText("foo");
        Form1->Find();
    }
    TIni& Ini() { return *TIni::Instance; }
};
