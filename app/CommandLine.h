#pragma once
// The program's own command line, once Qt has taken its options out of it: no argument starts the
// window as it always starts; one path starts it with that folder chosen (a file's path: its
// folder); --help and --version print and end. Anything else is refused before the settings store
// is opened, so nothing is saved.

#include "platform/core/SysUtils.h"

#include <string>
#include <vector>

struct TCommandLine {
    enum class TAction { Run, Help, Version, Refused };
    TAction Action = TAction::Run;
    AnsiString Folder;   // Run: the folder to choose, absolute; empty for the one the store names
    std::string Message; // Refused: one line for standard error, without its line end
};

// `args` are the arguments after the program's name; `cwd` is what a relative path is taken from.
TCommandLine ParseCommandLine(const std::vector<std::string>& args, const AnsiString& cwd);

// The text --help prints, and the one --version prints, each ending in a line end.
std::string CommandLineUsage();
std::string CommandLineVersion();

// The process's exit status for a refused command line, as command-line tools use it.
inline constexpr int RefusedCommandLineStatus = 2;
