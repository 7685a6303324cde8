#include "platform/os/DesktopEntry.h"

#include <gtest/gtest.h>

using Os::DesktopEntryCommand;

// The file's path as it may come from a search: blanks, quotes, a dollar sign and a percent.
const AnsiString Path = "/home/u/my \"notes\" $x 100%.txt";

TEST(DesktopEntry, TheFileIsOneArgumentOfTheEditorsCommand) {
    struct Row {
        const char* entry;
        bool given;
        AnsiString program;
        std::vector<AnsiString> args;
        bool terminal = false;
    } rows[] = {
        {"[Desktop Entry]\nExec=gedit %U\n", true, "gedit", {Path}},
        {"[Desktop Entry]\nExec=kate -b %F\n", true, "kate", {"-b", Path}},
        {"[Desktop Entry]\nExec=myedit\n", true, "myedit", {Path}},
        {"[Desktop Entry]\nExec=\"/opt/My Editor/edit\" --new %f %i\n",
         true,
         "/opt/My Editor/edit",
         {"--new", Path}},
        {"[Desktop Entry]\nExec=env FOO=1 edit %f\n", true, "env", {"FOO=1", "edit", Path}},
        {"[Desktop Entry]\nExec=edit 100%% %f %f\n", true, "edit", {"100%", Path}},
        {"[Desktop Entry]\nTerminal=true\nExec=vim %F\n", true, "vim", {Path}, true},
        // Escapes: \s is a blank (so it separates), \\" a quote inside a quoted argument.
        {R"([Desktop Entry]
Exec=ed\sit "x \\"y\\" \\$z" %u
)",
         true,
         "ed",
         {"it", "x \"y\" $z", Path}},
        // The other groups' Exec lines are not the entry's.
        {"[Desktop Entry]\nName=E\nExec=edit %f\n[Desktop Action new]\nExec=edit --new\n",
         true,
         "edit",
         {Path}},
        // A file code inside a larger argument would hand the path to a shell: refused.
        {"[Desktop Entry]\nExec=sh -c \"myedit-bin %f\"\n", false, "", {}},
        {"[Desktop Entry]\nExec=edit --file=%f\n", false, "", {}},
        {"[Desktop Entry]\nName=no exec\n", false, "", {}},
        {"[Desktop Action x]\nExec=edit %f\n", false, "", {}},
    };
    for (const auto& r : rows) {
        auto command = DesktopEntryCommand(r.entry, Path);
        ASSERT_EQ(command.has_value(), r.given) << r.entry;
        if (!command) continue;
        EXPECT_EQ(command->Program, r.program) << r.entry;
        EXPECT_EQ(command->Args, r.args) << r.entry;
        EXPECT_EQ(command->Terminal, r.terminal) << r.entry;
    }
}

// The editors whose command line takes a line number get it in their own form, the path still an
// argument of its own; any other program gets nothing, and the caller opens the file without it.
TEST(DesktopEntry, EditorCommandAtALine) {
    using Args = std::vector<AnsiString>;
    struct Row {
        Os::TCommand command;
        bool given;
        Args args; // the arguments at line 42
    } rows[] = {
        {{"/usr/bin/gedit", {Path}}, true, {"+42", Path}},
        {{"gnome-text-editor", {"--new-window", Path}}, true, {"--new-window", "+42", Path}},
        {{"/usr/bin/pluma", {Path}}, true, {"+42", Path}},
        {{"/usr/bin/xed", {Path}}, true, {"+42", Path}},
        {{"/usr/bin/geany", {Path}}, true, {"+42", Path}},
        {{"/usr/bin/vim.basic", {Path}}, true, {"+42", Path}},
        {{"/usr/bin/emacs", {Path}}, true, {"+42", Path}},
        {{"/usr/bin/kate", {"-b", Path}}, true, {"-b", "--line", "42", Path}},
        {{"/usr/bin/mousepad", {Path}}, true, {"--line", "42", Path}},
        {{"/usr/share/code/code", {"--unity-launch", Path}},
         true,
         {"--unity-launch", "--goto", Path + ":42"}},
        // A terminal program: the editor follows -e.
        {{"/usr/bin/x-terminal-emulator", {"-e", "/usr/bin/nvim", Path}},
         true,
         {"-e", "/usr/bin/nvim", "+42", Path}},
        {{"/usr/bin/x-terminal-emulator", {"-e", "/usr/bin/less", Path}}, false, {}},
        {{"xdg-open", {Path}}, false, {}},
        {{"/usr/bin/libreoffice", {"--writer", Path}}, false, {}},
        {{"/usr/bin/flatpak", {"run", "org.gnome.gedit", Path}}, false, {}},
        {{"/usr/bin/gedit", {"--new-window"}}, false, {}}, // no argument is the path
    };
    for (const auto& r : rows) {
        auto command = Os::CommandAtLine(r.command, Path, 42);
        ASSERT_EQ(command.has_value(), r.given) << r.command.Program;
        if (!command) continue;
        EXPECT_EQ(command->Program, r.command.Program);
        EXPECT_EQ(command->Args, r.args) << r.command.Program;
    }
    EXPECT_FALSE(Os::CommandAtLine({"gedit", {Path}}, Path, 0));
}

// A file named "notes:7" would reach a --goto editor as "notes:7:12", which it reads as line 7 of
// "notes": such a path opens without a line there. The other forms keep the path an argument of
// its own, so they still take the line.
TEST(DesktopEntry, APathWithAColonIsNeverPassedToGoto) {
    using Args = std::vector<AnsiString>;
    struct Row {
        const char* program;
        AnsiString path;
        bool given;
        Args args; // the arguments at line 12
    } rows[] = {
        {"/usr/bin/code", "/home/u/notes:7", false, {}},
        {"/usr/bin/codium", "/home/u/a:b/c.txt", false, {}},
        {"/usr/bin/code-oss", "/home/u/:", false, {}},
        {"/usr/bin/code", "/home/u/notes-7", true, {"--goto", "/home/u/notes-7:12"}},
        {"/usr/bin/gedit", "/home/u/notes:7", true, {"+12", "/home/u/notes:7"}},
        {"/usr/bin/kate", "/home/u/notes:7", true, {"--line", "12", "/home/u/notes:7"}},
    };
    for (const auto& r : rows) {
        auto command = Os::CommandAtLine({r.program, {r.path}}, r.path, 12);
        ASSERT_EQ(command.has_value(), r.given) << r.program << " " << r.path;
        if (!command) continue;
        EXPECT_EQ(command->Args, r.args) << r.program << " " << r.path;
    }
}

// A terminal program runs in the terminal emulator with that emulator's own option for a
// command given as separate arguments.
TEST(DesktopEntry, TerminalProgramsRunInTheTerminalEmulator) {
    using Args = std::vector<AnsiString>;
    const Os::TCommand vim{"/usr/bin/vim", {"+3", Path}, true};
    const struct Row {
        const char* terminal;
        Args args;
    } rows[] = {
        {"/usr/bin/x-terminal-emulator", {"-e", "/usr/bin/vim", "+3", Path}},
        {"xterm", {"-e", "/usr/bin/vim", "+3", Path}},
        {"/usr/bin/konsole", {"-e", "/usr/bin/vim", "+3", Path}},
        {"/usr/bin/gnome-terminal", {"--", "/usr/bin/vim", "+3", Path}},
        {"/usr/bin/xfce4-terminal", {"-x", "/usr/bin/vim", "+3", Path}},
        {"/usr/bin/mate-terminal", {"-x", "/usr/bin/vim", "+3", Path}},
        {"/usr/bin/kitty", {"/usr/bin/vim", "+3", Path}},
        {"/opt/my-term/myterm", {"-e", "/usr/bin/vim", "+3", Path}},
    };
    for (const auto& r : rows) {
        const Os::TCommand command = Os::InTerminal(vim, r.terminal);
        EXPECT_EQ(command.Program, r.terminal);
        EXPECT_EQ(command.Args, r.args) << r.terminal;
        EXPECT_FALSE(command.Terminal);
    }
}
