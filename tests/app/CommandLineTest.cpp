// The program's own arguments: which folder a path chooses, and what is refused.

#include "app/CommandLine.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// A folder with a file and a sub-folder, and a cwd inside it, so that relative paths, "..", a
// final delimiter and a file's path each have something real to name.
TEST(CommandLine, APathChoosesAnAbsoluteFolderAndAnythingElseIsRefused) {
    TempDir temp;
    const fs::path root = temp.Path();
    fs::create_directories(root / "sub");
    std::ofstream(root / "a.txt") << "x";
    const std::string r = root.lexically_normal().string();
    using A = TCommandLine::TAction;
    struct Row {
        std::vector<std::string> args;
        A action;
        std::string folder;
    } rows[] = {
        {{}, A::Run, ""},
        {{r}, A::Run, r},
        {{r + "/"}, A::Run, r},
        {{r + "/sub/.."}, A::Run, r},
        {{"../sub"}, A::Run, r + "/sub"},
        {{"."}, A::Run, r + "/sub"},
        {{".."}, A::Run, r},
        {{"../a.txt"}, A::Run, r},
        {{r + "/a.txt"}, A::Run, r},
        {{"/"}, A::Run, "/"},
        {{"--help"}, A::Help, ""},
        {{r, "--version"}, A::Version, ""},
        {{"--", "-x"}, A::Refused, ""},
        {{"-x"}, A::Refused, ""},
        {{r, r}, A::Refused, ""},
        {{""}, A::Refused, ""},
        {{r + "/missing"}, A::Refused, ""},
    };
    for (const Row& row : rows) {
        std::string name;
        for (const std::string& a : row.args)
            name += "[" + a + "]";
        const TCommandLine got = ParseCommandLine(row.args, r + "/sub");
        EXPECT_EQ(got.Action, row.action) << name;
        EXPECT_EQ(got.Folder, row.folder) << name;
        EXPECT_EQ(got.Message.empty(), row.action != A::Refused) << name << ": " << got.Message;
        EXPECT_EQ(got.Message.find('\n'), std::string::npos) << name;
    }
}
