#include "platform/gui/ShellApi.h"

#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// Sets an environment variable (or removes it, given nothing) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : FName(name) {
        if (const char* old = ::getenv(name)) FOld = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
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
// PATH; with none at all, the message names the editor's command.
TEST(Launch, TerminalProgramsRunInTheDesktopsTerminal) {
    TempDir dir;
    const std::string vim = makeProgram(dir, "vim");
    const Os::TCommand command{vim, {"+3", "/home/u/a.txt"}, true};
    {
        const std::string mine = makeProgram(dir, "my-terminal");
        ScopedEnv terminal("TERMINAL", mine);
        ScopedLauncher launched;
        Launch(command);
        ASSERT_EQ(launched.Got.size(), 1u);
        EXPECT_EQ(launched.Got[0].Program, mine);
        EXPECT_EQ(launched.Got[0].Args,
                  (std::vector<AnsiString>{"-e", vim, "+3", "/home/u/a.txt"}));
    }
    TempDir bin;
    ScopedEnv path("PATH", bin.Path());
    ScopedEnv terminal("TERMINAL", std::nullopt);
    {
        const std::string gnome = makeProgram(bin, "gnome-terminal");
        ScopedLauncher launched;
        Launch(command);
        ASSERT_EQ(launched.Got.size(), 1u);
        EXPECT_EQ(launched.Got[0].Program, gnome);
        EXPECT_EQ(launched.Got[0].Args,
                  (std::vector<AnsiString>{"--", vim, "+3", "/home/u/a.txt"}));
        ::unlink(gnome.c_str());
    }
    ScopedLauncher launched;
    EXPECT_EQ(messageOf(command), "Cannot start " + vim + " +3 /home/u/a.txt");
    EXPECT_TRUE(launched.Got.empty());
}
