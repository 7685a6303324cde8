// GUI tests run on the offscreen platform with a private home, so no real settings are touched.

#include "app/Startup.h"
#include "platform/gui/Forms.h"
#include "platform/os/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path home = fs::temp_directory_path() / ("zelmora-app-test-" + std::to_string(::getpid()));
    fs::create_directories(home / "config");
    fs::create_directories(home / "runtime");
    fs::create_directories(home / "bin");
    ::chmod((home / "runtime").c_str(), 0700);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No INI file lies beside this executable path, so the store runs on the registry.
    Os::SetExecutablePath((home / "bin" / "zelmora").string());

    TApplication app(argc, argv);
    SetUpLookAndFeel();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(home, ec);
    return rc;
}
