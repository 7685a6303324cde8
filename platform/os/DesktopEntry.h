#pragma once
// The command a desktop entry (a .desktop file) gives for opening one file.

#include "platform/core/SysUtils.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Os {

struct TCommand {
    AnsiString Program;
    std::vector<AnsiString> Args;
    bool Terminal = false; // the entry asks to run in a terminal
};

// The [Desktop Entry] group's Exec line with `path` as one argument: a whole-argument field code
// (%f %F %u %U) becomes the path, other field codes go, and the path is appended when the line
// names none. A file code inside a larger argument (sh -c "edit %f") would hand the path to a
// shell or the like: no command is given then, nor for an entry without an Exec line.
std::optional<TCommand> DesktopEntryCommand(std::string_view entry, const AnsiString& path);

// `command`, which opens `path` in a text editor (as DesktopEntryCommand gives it, or run in a
// terminal as "x-terminal-emulator -e editor ..."), made to open it at line `line` (from 1), for
// the editors whose command line takes a line number: "+N" before the path for gedit,
// gnome-text-editor, pluma, xed, geany, vi, vim, gvim, nvim, nano, emacs and emacsclient;
// "--line N" before it for kate, kwrite and mousepad; "--goto path:N" in its place for code,
// code-oss and codium. Nothing for any other program, or when no argument is the path. The path
// stays an argument of its own (or, after --goto, the whole of one with ":N" added). A path that
// holds a ':' gets nothing from the --goto editors, whose parser would take its first numeric
// segment for the line.
std::optional<TCommand> CommandAtLine(const TCommand& command, const AnsiString& path,
                                      int64_t line);

// The terminal emulators looked for, in order, when the user's $TERMINAL names none that exists.
inline constexpr std::string_view KnownTerminals[] = {
    "x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal",
    "terminator",          "alacritty",      "kitty",   "foot",           "xterm",
};

// `command` (a program that needs a terminal) run in the terminal emulator `terminal` (a path or
// a name), as desktop launchers do: the emulator's option for "run this program with these
// arguments" ("--" for gnome-terminal, "-x" for xfce4-terminal, mate-terminal and terminator,
// none for kitty and foot, "-e" for the others), then the program and its arguments.
TCommand InTerminal(const TCommand& command, const AnsiString& terminal);

} // namespace Os
