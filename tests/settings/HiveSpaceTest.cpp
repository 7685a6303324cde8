// The hive on a disk that fills up (through a file layer that grants a number of bytes, so no
// privilege is needed): a write that does not fit fails naming the hive and the cause and leaves
// the hive as it was, smaller ones still land; a save goes on past a value that fails; the space
// of removed values is given back at the end where that is safe; the write-ahead log is bounded.

#include "tests/common/FullDisk.h"
#include "tests/common/SettingsFixture.h"

#include "components/Ini.h"
#include "platform/core/Classes.h"
#include "platform/settings/RegistryIniFile.h"

#include "platform/os/Files.h"

#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

namespace {

// When set, the file systems report no free space (the hive's compaction asks before it starts).
bool noFreeSpace = false;

} // namespace

// Every statvfs of this test program comes here (the executable's definition is the one the
// library's calls bind to).
extern "C" int statvfs(const char* path, struct statvfs* out) noexcept {
    using Real = int (*)(const char*, struct statvfs*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "statvfs"));
    const int rc = real(path, out);
    if (rc == 0 && noFreeSpace) out->f_bavail = 0;
    return rc;
}

namespace {

const AnsiString AppKey = "Software\\zelmora";
constexpr int64_t Plenty = int64_t(1) << 40;

void writeBytes(TRegistryIniFile& reg, const AnsiString& ident, size_t size) {
    TMemoryStream stream;
    const std::string bytes(size, 'r');
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    reg.WriteBinaryStream("TForm1", ident, stream);
}

int64_t fileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

class HiveSpaceTest : public SettingsTest {
protected:
    void TearDown() override {
        noFreeSpace = false;
        SettingsTest::TearDown();
    }
    FullDisk Disk{Plenty};
};

} // namespace

// A value larger than the room left fails with the back-end's message, its cause naming the
// hive and the full disk, and leaves the value stored before; a small value written after it
// still lands.
TEST_F(HiveSpaceTest, AWriteThatDoesNotFitNamesTheHiveAndLeavesTheOldValue) {
    TRegistryIniFile reg(AppKey);
    writeBytes(reg, "ListView", 1000);
    FullDisk::Room() = 64 << 10;
    try {
        writeBytes(reg, "ListView", 1 << 20);
        ADD_FAILURE() << "the write fitted";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to set data for 'ListView'");
        EXPECT_EQ(e.Cause, HivePath() + ": the disk is full");
    }
    EXPECT_EQ(reg.Registry().LastWriteFailure(), HivePath() + ": the disk is full");
    reg.WriteInteger("TForm1", "Height", 480);
    EXPECT_EQ(reg.ReadInteger("TForm1", "Height", 0), 480);
    TMemoryStream back;
    EXPECT_EQ(reg.ReadBinaryStream("TForm1", "ListView", back), 1000);
}

// A save goes on past a value that fails, in its order: the values before and after it land;
// the first failure is raised once, its message the first line and where and why on the second;
// a later failure goes to standard error.
TEST_F(HiveSpaceTest, ASaveGoesOnPastAValueThatFails) {
    TIni ini;
    auto& reg = dynamic_cast<TRegistryIniFile&>(ini.IniFile());
    FullDisk::Room() = 64 << 10;
    TSaveAll save;
    testing::internal::CaptureStderr();
    save([&] { ini.Put("TForm1::Width", 640); });
    save([&] { writeBytes(reg, "ListView", 1 << 20); });
    save([&] { ini.Put("TForm1::Height", 480); });
    save([&] { writeBytes(reg, "Big", 1 << 20); });
    save([&] { ini.Put("Read .txt", true); });
    std::string raised;
    try {
        save.Finish();
    } catch (const Exception& e) {
        raised = e.Message();
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string cause = HivePath() + ": the disk is full";
    EXPECT_EQ(raised, "Failed to set data for 'ListView'\n" + cause);
    EXPECT_EQ(errors, "Failed to set data for 'Big': " + cause + "\n");
    EXPECT_EQ(ini.Get("TForm1::Width", 0), 640);
    EXPECT_EQ(ini.Get("TForm1::Height", 0), 480);
    EXPECT_TRUE(ini.Get("Read .txt", false));
    EXPECT_NO_THROW(save.Finish()); // raised once
}

// The space of a removed value is given back at the end, and only where that is safe.
TEST_F(HiveSpaceTest, TheEndGivesBackTheSpaceOfRemovedValuesWhereItIsSafe) {
    using Result = TRegistry::CompactResult;
    struct Row {
        const char* name;
        bool removed, otherCopy, noRoom, failedWrite;
        Result result;
    } rows[] = {
        {"removed", true, false, false, false, Result::Done},
        {"nothing removed", false, false, false, false, Result::NotNeeded},
        {"another copy holds it", true, true, false, false, Result::Shared},
        {"no room", true, false, true, false, Result::NoRoom},
        {"a write failed", true, false, false, true, Result::AfterFailure},
    };
    for (const Row& r : rows) {
        std::filesystem::remove_all(Dir + "/config");
        int64_t before = 0;
        {
            TRegistryIniFile reg(AppKey);
            writeBytes(reg, "ListView", 4 << 20);
            writeBytes(reg, "ListView", r.removed ? 10 : 4 << 20);
            std::optional<TRegistryIniFile> other;
            if (r.otherCopy) other.emplace(AppKey);
            if (r.failedWrite) {
                FullDisk::Room() = 0;
                EXPECT_THROW(writeBytes(reg, "More", 16 << 20), ERegistryException) << r.name;
                FullDisk::Room() = Plenty;
            }
            noFreeSpace = r.noRoom;
            before = fileSize(HivePath()) + fileSize(HivePath() + "-wal");
            EXPECT_EQ(reg.Registry().CompactAtEnd(), r.result) << r.name;
            noFreeSpace = false;
        }
        const int64_t after = fileSize(HivePath()) + fileSize(HivePath() + "-wal");
        if (r.result == Result::Done)
            EXPECT_LT(after, 256 << 10) << r.name << ": " << before << " -> " << after;
        else
            EXPECT_GT(after, 4 << 20) << r.name;
        // Whatever it did, the hive holds the values it held.
        TRegistryIniFile reg(AppKey);
        TMemoryStream back;
        EXPECT_EQ(reg.ReadBinaryStream("TForm1", "ListView", back), r.removed ? 10 : 4 << 20)
            << r.name;
    }
}

// The write-ahead log is cut back after a transaction larger than its limit, even while another
// copy of the program keeps it from being removed.
TEST_F(HiveSpaceTest, TheWriteAheadLogIsBounded) {
    TRegistryIniFile reg(AppKey);
    TRegistryIniFile other(AppKey);
    writeBytes(reg, "ListView", 16 << 20);
    reg.WriteInteger("TForm1", "Height", 480);
    writeBytes(reg, "ListView", 10);
    reg.WriteInteger("TForm1", "Height", 481);
    EXPECT_LE(fileSize(HivePath() + "-wal"), TRegistry::JournalSizeLimit + (64 << 10));
}

// On a real small file system (a memory one, mounted where only a child process sees it; skipped
// where that needs a privilege this run lacks), a file beside the hive that a save removes for a
// value that failed for want of space gives its room back at once, and the value written again
// lands: what the window does with its earlier result sets.
TEST(HiveOnASmallDisk, RemovingAFileBesideTheHiveLetsTheValueLand) {
    TempDir temp;
    const std::string small = temp.Path() + "/small", hive = small + "/hive.sqlite";
    std::filesystem::create_directories(small);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0)
            std::_Exit(77);
        TRegistryIniFile reg(AppKey, hive);
        reg.WriteInteger("TForm1", "Height", 480);
        // Two files beside the hive take most of the disk.
        const std::vector<std::string> sets = {small + "/set1", small + "/set2"};
        for (const std::string& set : sets)
            if (!Os::ReplaceFile(set, std::string(700 << 10, 's'))) std::_Exit(2);
        size_t removed = 0;
        TSaveAll save([&] { return removed < sets.size() && Os::DeleteFile(sets[removed++]); });
        save([&] { writeBytes(reg, "ListView", 600 << 10); });
        save([&] { reg.WriteInteger("TForm1", "Width", 640); });
        bool ok = true;
        try {
            save.Finish();
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.Message().c_str());
            ok = false;
        }
        TMemoryStream back;
        ok = ok && reg.ReadBinaryStream("TForm1", "ListView", back) == (600 << 10);
        ok = ok && reg.ReadInteger("TForm1", "Width", 0) == 640 && removed >= 1;
        // The newer file stays when the older one made room enough.
        ok = ok && (removed == 2 || Os::IsFile(sets[1]));
        std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private memory file system here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
