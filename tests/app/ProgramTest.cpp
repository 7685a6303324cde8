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
    int Run(const std::vector<std::string>& args = {}, const fs::path& errors = {}) {
        const pid_t pid = Start(args, {}, errors);
        if (pid < 0) return -1;
        // The INI file goes once its values are in the hive, while the main window is created.
        for (int i = 0; i < 200 && fs::exists(Ini()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(pid, SIGTERM); // closes the main window as its close box would
        return WaitAtMost(pid, 600);
    }

    // Starts the program and waits (10 s at most) for it to end by itself, its standard output and
    // error written to Out() and Err(); the wait status, or -1 when it had to be killed.
    int RunToEnd(const std::vector<std::string>& args) {
        const pid_t pid = Start(args, Out(), Err());
        if (pid < 0) return -1;
        return WaitAtMost(pid, 200);
    }
    fs::path Out() const { return Dir / "stdout.txt"; }
    fs::path Err() const { return Dir / "stderr.txt"; }

    fs::path Ini() const { return Dir / "bin" / "zelmora.ini"; }
    fs::path Hive() const { return Dir / "config" / "registry" / "HKEY_CURRENT_USER.sqlite"; }

private:
    // Forks and execs the program with a private environment, its standard output and error to
    // the files named (the test's own otherwise); the child's pid, or -1.
    pid_t Start(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
        // Everything is made before the fork: the child only redirects and calls exec.
        std::vector<std::string> env = {"HOME=" + Dir.string(),
                                        "XDG_CONFIG_HOME=" + (Dir / "config").string(),
                                        "XDG_RUNTIME_DIR=" + (Dir / "runtime").string(),
                                        "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = (Dir / "bin" / "zelmora").string();
        std::vector<std::string> words = args;
        std::vector<char*> argv = {exe.data()};
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        auto openOut = [](const fs::path& p) {
            return p.empty() ? -1
                             : ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        };
        const int outFd = openOut(out), errFd = openOut(err);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if ((outFd >= 0 && ::dup2(outFd, 1) < 0) || (errFd >= 0 && ::dup2(errFd, 2) < 0))
                ::_exit(126);
            ::execve(exe.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        if (outFd >= 0) ::close(outFd);
        if (errFd >= 0) ::close(errFd);
        return pid;
    }
    // Waits for the child `ticks` times 50 ms at most; its wait status, or -1 once killed.
    static int WaitAtMost(pid_t pid, int ticks) {
        int status = 0;
        for (int i = 0; i < ticks; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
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

namespace {
std::string FileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

// A command line the program can't take ends it with status 2 and one line on standard error
// before the store is opened: the INI file beside it is not taken over and no hive is made. The
// answers to --help and --version end it with status 0, and Qt's own options pass.
TEST(Program, ACommandLineItCannotTakeEndsItBeforeTheStoreIsOpened) {
    const std::string ini = "[TForm1]\r\nHeight=500\r\n";
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* out; // what standard output begins with
        const char* err; // what the one line on standard error begins with
    } rows[] = {
        {{"--unknown"}, 2, "", "zelmora: unknown option --unknown"},
        {{"/", "/tmp"}, 2, "", "zelmora: one folder at most"},
        {{"/no/such/folder/at/all"}, 2, "", "zelmora: no such file or folder: /no/such"},
        {{"--help"}, 0, "Usage: zelmora [FOLDER]", ""},
        {{"-platform", "offscreen", "--version"}, 0, "zelmora 0.1.0", ""},
        {{"--", "--help"}, 2, "", "zelmora: no such file or folder: --help"},
    };
    for (const Row& r : rows) {
        ProgramHome home(ini);
        const int status = home.RunToEnd(r.args);
        const std::string name = r.args.front() + (r.args.size() > 1 ? " " + r.args[1] : "");
        ASSERT_TRUE(WIFEXITED(status)) << name;
        EXPECT_EQ(WEXITSTATUS(status), r.status) << name;
        EXPECT_EQ(FileText(home.Out()).rfind(r.out, 0), 0u) << name << ": " << FileText(home.Out());
        const std::string err = FileText(home.Err());
        if (*r.err) {
            EXPECT_EQ(err.rfind(r.err, 0), 0u) << name << ": " << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << name << ": " << err;
        } else {
            EXPECT_EQ(err, "") << name;
        }
        EXPECT_EQ(FileText(home.Ini()), ini) << name;
        EXPECT_FALSE(fs::exists(home.Hive())) << name;
    }
}

// A folder on the command line is the one chosen at start, over the one the store names; a
// file's path chooses its folder. The saved state shows it.
TEST(Program, StartsWithTheFolderItIsGiven) {
    for (const bool file : {false, true}) {
        ProgramHome home("[TForm1]\r\nShellTreeView1->Path=/\r\n");
        const fs::path folder = home.Dir / "chosen";
        fs::create_directories(folder);
        std::ofstream(folder / "a.txt") << "x";
        const int status = home.Run({file ? (folder / "a.txt").string() : folder.string()});
        ASSERT_TRUE(WIFEXITED(status)) << file;
        EXPECT_EQ(WEXITSTATUS(status), 0) << file;
        EXPECT_EQ(HiveValue(home.Hive(), "Software\\zelmora\\TForm1", "ShellTreeView1->Path"),
                  (std::pair<int, std::string>{1, folder.string() + std::string(1, '\0')}))
            << file;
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
    const int status = home.Run({}, errors);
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
