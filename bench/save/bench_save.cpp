// The main window's save of a large result list, offscreen, with a private store: the time of
// each save (the window's end: the state written, the store closed) and the hive's size on disk
// (the file and its write-ahead log) after it.
//
//   bench_save [ROWS]     default 100000
//
// Three ends in a row: the list filled and saved into an empty store, saved again after a
// restart that restored it (the common case), and emptied and saved. Prints one line per end,
// and one for the restore (the window created again, its saved state read).

#include "app/MainUnit.h"
#include "app/Startup.h"
#include "platform/gui/Forms.h"
#include "platform/os/Files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double hiveMegabytes(const fs::path& hive) {
    std::error_code error;
    double bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
        const auto size = fs::file_size(hive.string() + suffix, error);
        if (!error) bytes += static_cast<double>(size);
    }
    return bytes / 1e6;
}

void end(const char* what, const fs::path& hive) {
    const auto start = std::chrono::steady_clock::now();
    Application->FreeForms();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-34s %9.1f ms   hive %8.2f MB\n", what, ms, hiveMegabytes(hive));
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const fs::path home =
        fs::temp_directory_path() / ("zelmora-bench-save-" + std::to_string(::getpid()));
    fs::create_directories(home / "config");
    fs::create_directories(home / "runtime");
    fs::create_directories(home / "bin");
    ::chmod((home / "runtime").c_str(), 0700);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Os::SetExecutablePath((home / "bin" / "zelmora").string());
    const fs::path hive = home / "config" / "registry" / "HKEY_CURRENT_USER.sqlite";

    TApplication app(argc, argv);
    TApplicationSearchHost host;
    CreateModules(host);
    // Rows as a search over a deep tree lists them: a path, a size, a type name, a count.
    std::vector<TListItem> items(static_cast<size_t>(rows));
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].Caption = "/home/user/src/project/module" + std::to_string(i % 97) +
                           "/include/detail/file_" + std::to_string(i) + ".cpp";
        items[i].SubItems = {std::to_string(i % 900 + 1) + "KB", "C++ source code",
                             std::to_string(i % 13 + 1)};
    }
    Form1->ListView->Items().Assign(std::move(items));
    end("save into an empty store", hive);
    const auto start = std::chrono::steady_clock::now();
    CreateModules(host);
    std::printf(
        "%-34s %9.1f ms   rows %d\n", "restore (the window created)",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
        Form1->ListView->Items().Count());
    end("save again after a restore", hive);
    CreateModules(host);
    Form1->ListView->Items().Assign({});
    end("save of the emptied list", hive);
    std::error_code error;
    fs::remove_all(home, error);
    return 0;
}
