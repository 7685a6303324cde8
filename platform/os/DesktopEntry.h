#pragma once
// The command a desktop entry (a .desktop file) gives for opening one file.

#include "platform/core/SysUtils.h"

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

} // namespace Os
