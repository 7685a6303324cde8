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
