#include "app/CommandLine.h"
#include "app/Startup.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"
#include "platform/os/Files.h"
#include "platform/os/Memory.h"

#include <QDir>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// --help and --version answer before the window system is asked for, so they work without a
// display; anything else waits until Qt has taken its own options out.
bool PrintedAnswer(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "--version") {
            std::fputs((a == "--help" ? CommandLineUsage() : CommandLineVersion()).c_str(), stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (PrintedAnswer(std::vector<std::string>(argv + 1, argv + argc))) return 0;
    Os::RaiseOpenFileLimit();
    Os::TuneHeap();
    TApplication app(argc, argv);
    // Qt's own options are gone from argv now; what is left is the program's.
    const TCommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                               PathFromQString(QDir::currentPath()));
    if (line.Action == TCommandLine::TAction::Refused) {
        std::fprintf(stderr, "%s\n", line.Message.c_str());
        return RefusedCommandLineStatus;
    }
    if (line.Action != TCommandLine::TAction::Run) {
        std::fputs(
            (line.Action == TCommandLine::TAction::Help ? CommandLineUsage() : CommandLineVersion())
                .c_str(),
            stdout);
        return 0;
    }
    SetUpLookAndFeel();
    return RunApplication(line.Folder);
}
