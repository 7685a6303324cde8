// An INI file the system refuses to write (here its flush fails as on a full disk, through a
// definition of fsync that the library's calls bind to, so no privilege is needed): the write
// names the file and the system's cause, and the file stays as it was.

#include "tests/common/SettingsFixture.h"

#include "platform/settings/IniFile.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The error every fsync of this test program fails with while it is not 0.
int failingSync = 0;

} // namespace

extern "C" int fsync(int fd) noexcept {
    if (failingSync) {
        errno = failingSync;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

class IniWriteFailureTest : public SettingsTest {
protected:
    void TearDown() override {
        failingSync = 0;
        SettingsTest::TearDown();
    }
};

} // namespace

TEST_F(IniWriteFailureTest, ARefusedWriteNamesTheFileAndTheCause) {
    const std::string before = "[TForm1]\r\nHeight=1\r\n";
    WriteFile(IniPath(), before);
    TIniFile ini(IniPath());
    struct Row {
        int error;
        const char* cause;
    } rows[] = {{ENOSPC, "No space left on device"}, {EIO, "Input/output error"}};
    for (const Row& r : rows) {
        failingSync = r.error;
        try {
            ini.WriteString("TForm1", "Height", "2");
            ADD_FAILURE() << "written despite " << r.cause;
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message(), "Unable to write to " + IniPath());
            EXPECT_EQ(e.Cause, IniPath() + ": " + r.cause);
        }
        failingSync = 0;
        EXPECT_EQ(ReadFile(IniPath()), before) << r.cause;
    }
    // A name the file could not give back is refused by the store itself: no system cause.
    try {
        ini.WriteString("TForm1", "a=b", "2");
        ADD_FAILURE() << "an ident with '=' written";
    } catch (const EIniFileException& e) {
        EXPECT_TRUE(e.Cause.empty()) << e.Cause;
    }
    // Nothing of the refused writes is left beside the file.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir + "/app"))
        ++files;
    EXPECT_EQ(files, 1u);
}
