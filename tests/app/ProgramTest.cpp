// The real program, started as a process on the offscreen platform with a private home.

#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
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

// A private home with a copy of the program in its bin/ folder and the INI file beside it.
class ProgramHome {
public:
    explicit ProgramHome(const std::string& ini) : Dir(FTemp.Path()) {
        fs::create_directories(Dir / "bin");
        fs::create_directories(Dir / "config");
        fs::create_directories(Dir / "runtime");
        fs::permissions(Dir / "runtime", fs::perms::owner_all);
        fs::copy_file(ZELMORA_EXECUTABLE, Dir / "bin" / "zelmora");
        std::ofstream(Dir / "bin" / "zelmora.ini", std::ios::binary) << ini;
    }
    // Starts the program, waits until its INI file is taken over and its window has been up for
    // a moment, closes it with SIGTERM; the wait status. Its standard error goes to `errors` when
    // one is named. A program still running 30 s after the signal is killed (-1).
    int Run(const fs::path& errors = {}) {
        // The environment is made before the fork: the child only calls exec.
        std::vector<std::string> env = {"HOME=" + Dir.string(),
                                        "XDG_CONFIG_HOME=" + (Dir / "config").string(),
                                        "XDG_RUNTIME_DIR=" + (Dir / "runtime").string(),
                                        "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = (Dir / "bin" / "zelmora").string();
        char* argv[] = {exe.data(), nullptr};
        const int errorFd =
            errors.empty() ? -1 : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = ::fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            if (errorFd >= 0) ::dup2(errorFd, 2);
            ::execve(exe.c_str(), argv, envp.data());
            ::_exit(127);
        }
        // The INI file goes once its values are in the hive, while the main window is created.
        for (int i = 0; i < 200 && fs::exists(Ini()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (errorFd >= 0) ::close(errorFd);
        ::kill(pid, SIGTERM); // closes the main window as its close box would
        int status = 0;
        for (int i = 0; i < 600; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }

    fs::path Ini() const { return Dir / "bin" / "zelmora.ini"; }
    fs::path Hive() const { return Dir / "config" / "registry" / "HKEY_CURRENT_USER.sqlite"; }

private:
    TempDir FTemp; // removed after everything the test made below it

public:
    const fs::path Dir;
};

} // namespace

TEST(Program, TakesOverItsIniFileAndSavesItsStateWhenClosed) {
    ProgramHome home("[TForm1]\r\nHeight=500\r\nWidth=700\r\n");
    int status = home.Run();
    EXPECT_FALSE(fs::exists(home.Ini()));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    fs::path hive = home.Hive();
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
}

// A stored size the screen cannot show (here through a one-line INI file, which the hive then
// keeps) is restored within the available desktop area: the program starts, shows its window
// and saves a size that fits. It runs on the same offscreen screen as this test.
TEST(Program, StoredSizesBeyondTheScreenStartAndAreSavedWithinIt) {
    const QSize desk = QGuiApplication::primaryScreen()->availableGeometry().size();
    for (const char* size : {"16777215", "2147483647", "-2147483648", "1000000"}) {
        ProgramHome home(std::string("[TForm1]\r\nHeight=") + size + "\r\nWidth=" + size + "\r\n");
        int status = home.Run();
        ASSERT_TRUE(WIFEXITED(status)) << size << ": signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << size;
        for (const char* name : {"Height", "Width"}) {
            auto [type, data] = HiveValue(home.Hive(), "Software\\zelmora\\TForm1", name);
            ASSERT_EQ(type, 1) << size << " " << name;
            int saved = std::stoi(data);
            EXPECT_GT(saved, 0) << size << " " << name;
            EXPECT_LE(saved, std::string(name) == "Height" ? desk.height() : desk.width())
                << size << " " << name;
        }
    }
}

// Closed by SIGTERM while the hive refuses one value (a trigger stands for a full disk), the
// program writes every other value, names the failure on standard error and ends: no box waits
// for an answer nobody can give.
TEST(Program, AFailedSaveAtAnEndBySignalGoesToStandardError) {
    ProgramHome home("[TForm1]\r\nHeight=500\r\nWidth=700\r\n");
    ASSERT_EQ(home.Run(), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(home.Hive().c_str(), &db), SQLITE_OK);
    for (const char* when : {"INSERT", "UPDATE"})
        ASSERT_EQ(sqlite3_exec(db,
                               (std::string("CREATE TRIGGER no_list_") + when + " BEFORE " + when +
                                " ON vals WHEN NEW.name = 'ListView' "
                                "BEGIN SELECT RAISE(ABORT, 'no room'); END")
                                   .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM vals WHERE name = 'Width'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::ofstream(home.Ini(), std::ios::binary) << "[TForm1]\r\nHeight=510\r\n";

    const fs::path errors = home.Dir / "errors.txt";
    const int status = home.Run(errors);
    ASSERT_TRUE(WIFEXITED(status)) << "still running after the signal, or killed: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(said.find("Failed to set data for 'ListView'\n" + home.Hive().string() + ": no room"),
              std::string::npos)
        << said;
    // The values after the refused one were written.
    EXPECT_EQ(HiveValue(home.Hive(), "Software\\zelmora\\TForm1", "Width").first, 4);
    EXPECT_EQ(HiveValue(home.Hive(), "Software\\zelmora\\TForm1", "Height"),
              (std::pair<int, std::string>{1, std::string("510\0", 4)}));
}
