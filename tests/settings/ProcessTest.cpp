// Several programs on one store: a writer killed in the middle of a write, and two writers at once.

#include "tests/common/SettingsFixture.h"

#include "platform/settings/IniFile.h"
#include "platform/settings/RegistryIniFile.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string AppKey = "Software\\zelmora";

// Runs `body` in a child process that exits 0 when it returns and 1 when it throws.
template <class F> pid_t spawn(F body) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    try {
        body();
    } catch (...) {
        ::_exit(1);
    }
    ::_exit(0);
}

int exitCode(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a child that writes forever, waits until it has written a few times, then kills it at
// whatever point of a write it has reached.
template <class F> void killMidWrite(F writeOnce, int round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = spawn([&] {
        ::close(ready[0]);
        for (int i = 0;; ++i) {
            writeOnce(i);
            if (i == 2) (void)!::write(ready[1], "x", 1);
        }
    });
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(1000 * (round * 7 % 20)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

class ProcessTest : public SettingsTest {};

TEST_F(ProcessTest, KilledIniWriterLeavesTheFileWhole) {
    const std::string path = Dir + "/app/Zelmora.ini";
    const std::string a(300000, 'a'), b(300000, 'b');
    TIniFile(path).WriteString("S", "v", a);
    TIniFile(path).WriteString("S", "w", "1");
    for (int round = 0; round < 5; ++round) {
        killMidWrite([&](int i) { TIniFile(path).WriteString("S", "v", i % 2 ? a : b); }, round);
        TIniFile ini(path);
        std::string v = ini.ReadString("S", "v", "");
        EXPECT_TRUE(v == a || v == b) << "round " << round << ": " << v.size() << " bytes";
        EXPECT_EQ(ReadFile(path), "[S]\r\nv=" + v + "\r\nw=1\r\n") << "round " << round;
    }
}

TEST_F(ProcessTest, KilledHiveWriterLeavesTheHiveWhole) {
    const std::string a(100000, 'a'), b(100000, 'b');
    {
        TRegistryIniFile reg(AppKey);
        reg.WriteString("S", "v", a);
    }
    for (int round = 0; round < 5; ++round) {
        killMidWrite(
            [&](int i) {
                static TRegistryIniFile reg(AppKey);
                reg.WriteString("S", "v", i % 2 ? a : b);
                reg.WriteInteger("S", "n", i);
            },
            round);
        TRegistryIniFile reg(AppKey);
        std::string v = reg.ReadString("S", "v", "");
        EXPECT_TRUE(v == a || v == b) << "round " << round << ": " << v.size() << " bytes";
        RawHive raw(HivePath());
        EXPECT_EQ(raw.Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
}

// Both start on a hive that does not exist yet, so they also race to create it.
TEST_F(ProcessTest, TwoWritersOnTheHiveBothSucceed) {
    constexpr int Values = 150;
    auto writer = [&](int n) {
        return spawn([n] {
            TRegistryIniFile reg(AppKey);
            for (int i = 0; i < Values; ++i) {
                reg.WriteInteger("P" + std::to_string(n), "v" + std::to_string(i), i);
                reg.WriteString("Shared", "Last", std::to_string(n));
            }
        });
    };
    pid_t first = writer(1), second = writer(2);
    EXPECT_EQ(exitCode(first), 0);
    EXPECT_EQ(exitCode(second), 0);
    TRegistryIniFile reg(AppKey);
    for (const char* section : {"P1", "P2"}) {
        TStringList idents;
        reg.ReadSection(section, idents);
        EXPECT_EQ(idents.Count(), Values) << section;
        EXPECT_EQ(reg.ReadInteger(section, "v149", -1), 149) << section;
    }
    std::string last = reg.ReadString("Shared", "Last", "");
    EXPECT_TRUE(last == "1" || last == "2") << last;
}

} // namespace
