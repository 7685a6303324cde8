/*
 * Turns the argument list into one action: run, print help, print the version, or refuse. Parsing
 * prints nothing itself; the text goes back in the result or comes from the two functions at the
 * end. The loop first sorts arguments into options and paths, and the file system is asked only
 * once exactly one non-empty path is left.
 */
#include "app/CommandLine.h"

#include "platform/os/FileReader.h"
#include "platform/os/Files.h"

#include <filesystem>

namespace {

TCommandLine refused(std::string message) {
    return {TCommandLine::TAction::Refused, {}, "zelmora: " + std::move(message)};
}

// The absolute, lexically normal form of `path`, without a final delimiter (the root stays "/").
AnsiString absoluteFolder(const std::filesystem::path& path) {
    std::string s = path.lexically_normal().string();
    // Normalizing "/a/b/" keeps the last delimiter, so it is cut here to give "/a/b"; the size
    // test leaves "/" whole.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args, const AnsiString& cwd) {
    std::vector<std::string> paths;
    // Cleared by the first "--", after which everything counts as a path: "-- -x" names a folder
    // called -x.
    bool options = true;
    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--help") {
            return {TCommandLine::TAction::Help, {}, {}};
        } else if (options && a == "--version") {
            return {TCommandLine::TAction::Version, {}, {}};
        } else if (options && a.size() > 1 && a[0] == '-') {
            return refused("unknown option " + a + " (try --help)");
        } else {
            // A lone "-" lands here too, as the option test asks for more than one character.
            paths.push_back(a);
        }
    }
    if (paths.empty()) return {};
    if (paths.size() > 1) return refused("one folder at most, not " + std::to_string(paths.size()));
    const std::string& given = paths.front();
    if (given.empty()) return refused("an empty path names no folder");
    std::filesystem::path path(given);
    if (path.is_relative()) path = std::filesystem::path(cwd) / path;
    const AnsiString absolute = path.string();
    if (Os::IsFolder(absolute)) return {TCommandLine::TAction::Run, absoluteFolder(path), {}};
    Os::TFileIdentity identity;
    // With cwd /home/a, "notes.txt" becomes /home/a/notes.txt: no folder, yet not missing, so the
    // result is /home/a.
    if (Os::PathKind(absolute, identity) == Os::TPathKind::Missing)
        return refused("no such file or folder: " + given);
    // A file's path chooses the folder it is in.
    return {TCommandLine::TAction::Run, absoluteFolder(path.lexically_normal().parent_path()), {}};
}

std::string CommandLineUsage() {
    return "Usage: zelmora [FOLDER]\n"
           "Finds the text files below a folder that contain a string.\n"
           "\n"
           "  FOLDER     start with this folder chosen (a file's path: its folder)\n"
           "  --help     show this text and end\n"
           "  --version  show the version and end\n"
           "\n"
           "Qt's own options (-platform, -display, ...) are taken as Qt takes them.\n";
}

std::string CommandLineVersion() {
    return "zelmora " ZELMORA_VERSION "\n";
}
