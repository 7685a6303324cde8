#include "platform/gui/ShellApi.h"

#include "tests/common/ScopedEnv.h"
#include "tests/common/TempDir.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// An executable script that does nothing.
std::string makeProgram(const TempDir& dir, const std::string& name) {
    const std::string path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

std::string messageOf(const Os::TCommand& command) {
    try {
        Launch(command);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

struct Captured {
    AnsiString Program;
    std::vector<AnsiString> Args;
};

// Sees what Launch would start, for one scope.
class ScopedLauncher {
public:
    ScopedLauncher() {
        SetLauncher([this](const AnsiString& program, const std::vector<AnsiString>& args) {
            Got.push_back({program, args});
        });
    }
    ~ScopedLauncher() { SetLauncher({}); }
    std::vector<Captured> Got;
};

} // namespace

// A program that cannot be executed is reported, naming the command; one that runs is not.
TEST(Launch, AFailedStartSaysWhichCommandFailed) {
    TempDir dir;
    std::ofstream(dir / "notes.txt") << "x\n";
    EXPECT_EQ(messageOf({dir / "no-such-editor", {"--new", dir / "notes.txt"}}),
              "Cannot start " + (dir / "no-such-editor") + " --new " + (dir / "notes.txt"));
    EXPECT_EQ(messageOf({"/bin/true", {dir / "notes.txt"}}), "");
}

// A terminal program (vim, nano) opens in the user's $TERMINAL, else in a known emulator found in
// PATH, with that emulator's option; with none at all, the message names the editor's command.
TEST(Launch, TerminalProgramsRunInTheDesktopsTerminal) {
    TempDir dir;
    const std::string vim = makeProgram(dir, "vim");
    const Os::TCommand command{vim, {"+3", "/home/u/a.txt"}, true};
    const std::string mine = makeProgram(dir, "my-terminal");
    const struct Row {
        const char* name;
        std::optional<std::string> terminal; // $TERMINAL
        const char* inPath;                  // a terminal in PATH, or none
        std::string program;                 // the one started: a terminal's name or path
        const char* option;                  // its option; none: nothing starts, a message
    } rows[] = {
        {"$TERMINAL first", mine, "gnome-terminal", mine, "-e"},
        {"a known one in PATH", std::nullopt, "gnome-terminal", "gnome-terminal", "--"},
        {"a $TERMINAL that is not there", dir / "missing", "xfce4-terminal", "xfce4-terminal",
         "-x"},
        {"no terminal", std::nullopt, nullptr, "", nullptr},
    };
    for (const Row& r : rows) {
        TempDir bin;
        if (r.inPath) makeProgram(bin, r.inPath);
        ScopedEnv path("PATH", bin.Path());
        ScopedEnv terminal("TERMINAL", r.terminal);
        ScopedLauncher launched;
        if (!r.option) {
            EXPECT_EQ(messageOf(command), "Cannot start " + vim + " +3 /home/u/a.txt") << r.name;
            EXPECT_TRUE(launched.Got.empty()) << r.name;
            continue;
        }
        Launch(command);
        ASSERT_EQ(launched.Got.size(), 1u) << r.name;
        const std::string program = r.inPath && r.program == r.inPath ? bin / r.inPath : r.program;
        EXPECT_EQ(launched.Got[0].Program, program) << r.name;
        EXPECT_EQ(launched.Got[0].Args,
                  (std::vector<AnsiString>{r.option, vim, "+3", "/home/u/a.txt"}))
            << r.name;
    }
}

// The folder's handler is never this program's own entry, even where the user made it the
// default: the next handler the desktop lists opens the folder, and with none the failure is
// said. A fake xdg-mime answers the default; the applications folder holds the entries and the
// desktop's list of handlers (mimeinfo.cache), this program's first.
TEST(Launch, TheFileManagerIsNeverThisProgramsOwnEntry) {
    TempDir dir;
    const std::string apps = dir / "data/applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(dir / "bin");
    const std::string fm = makeProgram(dir, "bin/fakefm");
    makeProgram(dir, "bin/zelmora");
    auto entry = [&](const char* name, const std::string& exec) {
        std::ofstream(apps + "/" + name)
            << "[Desktop Entry]\nType=Application\nName=X\nExec=" << exec << " %f\n";
    };
    entry("zelmora.desktop", "zelmora");
    entry("fakefm.desktop", fm);
    const std::string defaultIs = dir / "default";
    std::ofstream(dir / "bin/xdg-mime") << "#!/bin/sh\ncat " << defaultIs << "\n";
    ::chmod((dir / "bin/xdg-mime").c_str(), 0755);
    ScopedEnv path("PATH", dir / "bin" + ":/usr/bin:/bin");
    ScopedEnv data("XDG_DATA_HOME", dir / "data");
    ScopedEnv dirs("XDG_DATA_DIRS", dir / "none");
    const QString savedName = QGuiApplication::desktopFileName();
    QGuiApplication::setDesktopFileName("zelmora");
    struct Row {
        const char* name;
        const char* defaultEntry;
        const char* cache; // the applications folder's list of handlers for folders
        std::optional<std::string> program; // none: the failure is said
    } rows[] = {
        {"another default", "fakefm.desktop\n", "inode/directory=zelmora.desktop;fakefm.desktop;\n",
         fm},
        {"own default, another listed", "zelmora.desktop\n",
         "[MIME Cache]\ninode/directory=zelmora.desktop;fakefm.desktop;\n", fm},
        {"own default, nothing else", "zelmora.desktop\n", "inode/directory=zelmora.desktop;\n",
         std::nullopt},
    };
    for (const Row& r : rows) {
        std::ofstream(defaultIs) << r.defaultEntry;
        std::ofstream(apps + "/mimeinfo.cache") << r.cache;
        if (r.program) {
            const Os::TCommand command = FileManagerCommand("/tmp");
            EXPECT_EQ(command.Program, *r.program) << r.name;
            EXPECT_EQ(command.Args, std::vector<AnsiString>{"/tmp"}) << r.name;
        } else {
            try {
                FileManagerCommand("/tmp");
                ADD_FAILURE() << r.name << ": no error";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(),
                          "Cannot start a handler of inode/directory other than zelmora.desktop")
                    << r.name;
            }
        }
    }
    QGuiApplication::setDesktopFileName(savedName);
}
