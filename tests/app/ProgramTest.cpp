// The real program, started as a process on the offscreen platform with a private home.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads (type, data) of one value of the hive, or type 0 when it is missing.
std::pair<int, std::string> HiveValue(const fs::path& hive, const char* key, const char* name) {
    sqlite3* db = nullptr;
    std::pair<int, std::string> out{0, {}};
    if (sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT type, data FROM vals WHERE key = ? AND name = ?", -1, &st,
                           nullptr);
        sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, name, -1, SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW) {
            out.first = sqlite3_column_int(st, 0);
            auto* p = static_cast<const char*>(sqlite3_column_blob(st, 1));
            out.second.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, 1)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

} // namespace

TEST(Program, TakesOverItsIniFileAndSavesItsStateWhenClosed) {
    fs::path dir = fs::temp_directory_path() / ("zelmora-program-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    fs::copy_file(ZELMORA_EXECUTABLE, dir / "bin" / "zelmora");
    std::ofstream(dir / "bin" / "zelmora.ini", std::ios::binary)
        << "[TForm1]\r\nHeight=500\r\nWidth=700\r\n";

    // The environment is made before the fork: the child only calls exec.
    std::vector<std::string> env = {"HOME=" + dir.string(),
                                    "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                    "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
                                    "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = (dir / "bin" / "zelmora").string();
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    // The INI file goes once its values are in the hive, while the main window is created.
    for (int i = 0; i < 200 && fs::exists(dir / "bin" / "zelmora.ini"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(dir / "bin" / "zelmora.ini"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGTERM); // closes the main window as its close box would
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    fs::path hive = dir / "config" / "registry" / "HKEY_CURRENT_USER.sqlite";
    // Taken over as text, then saved over the same names: they stay text.
    EXPECT_EQ(HiveValue(hive, "Software\\zelmora\\TForm1", "Height"),
              (std::pair<int, std::string>{1, std::string("500\0", 4)}));
    EXPECT_EQ(HiveValue(hive, "Software\\zelmora\\TForm1", "Width"),
              (std::pair<int, std::string>{1, std::string("700\0", 4)}));
    auto list = HiveValue(hive, "Software\\zelmora\\TForm1", "ListView");
    EXPECT_EQ(list.first, 3);
    EXPECT_EQ(list.second.substr(0, 4), "TPF0");
    EXPECT_EQ(HiveValue(hive, "Software\\zelmora\\Main", "Read .txt"),
              (std::pair<int, std::string>{1, std::string("0\0", 2)}));
    fs::remove_all(dir);
}
