/*
 * Checks how an ini-style settings store maps onto a hive kept in an SQLite file, and how it
 * reports a hive it can't use. The first fixture holds the store under test and a second, raw
 * connection to the same file, so a test can write through one and check through the other. That
 * second connection also plants odd values and triggers that refuse inserts, to reach the error
 * paths. The second fixture opens nothing in advance: its tests put a file, folder or lock in
 * place first, then construct the store and compare the error message and the file's bytes.
 */
#include "tests/common/SettingsFixture.h"

#include "platform/settings/RegistryIniFile.h"
#include "tests/common/Unprivileged.h"

#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// The backslash separates key levels, so opening this path gives the hive two key rows, "Software"
// and the full path.
const std::string AppKey = "Software\\zelmora";

// Lays the number out as four bytes, lowest first: 500 is 0x1F4 and becomes F4 01 00 00. Negative
// numbers are passed in as their two's complement pattern.
std::string dword(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return out;
}

// Turns an expected failure into text that can be compared. A call that doesn't throw yields "<no
// error>", so the comparison fails with a readable value; exceptions not derived from Exception
// pass through and fail the test.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<no error>";
}

class RegistryTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The store is opened first because its constructor creates the file, the tables and the
        // application key that the raw connection then works on.
        Reg = std::make_unique<TRegistryIniFile>(AppKey);
        Raw = std::make_unique<RawHive>(HivePath());
    }
    void TearDown() override {
        // Both connections are closed, the later one first, before the base fixture cleans up.
        Raw.reset();
        Reg.reset();
        SettingsTest::TearDown();
    }
    // Looks a value up through the second connection, so it sees only what has been committed. The
    // result is empty when there is no such value.
    std::optional<RawHive::Value> Stored(const std::string& section, const std::string& ident) {
        return Raw->Get(AppKey + "\\" + section, ident);
    }
    std::unique_ptr<TRegistryIniFile> Reg;
    std::unique_ptr<RawHive> Raw;
};

TEST_F(RegistryTest, HiveHasTheDocumentedSchemaAndTheApplicationKey) {
    // SQLite keeps the text of each CREATE statement, so this compares the schema literally: even
    // a change of spacing would fail. The filter on tables leaves out the indexes SQLite makes for
    // the primary keys.
    EXPECT_EQ(Raw->Column("SELECT sql FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{
                  "CREATE TABLE keys(path TEXT PRIMARY KEY COLLATE NOCASE)",
                  "CREATE TABLE vals(key TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE "
                  "NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name))"}));
    EXPECT_EQ(Raw->Column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // The parent key has a row of its own; it isn't merely implied by the longer path.
    EXPECT_EQ(Raw->Column("SELECT path FROM keys ORDER BY path"),
              (std::vector<std::string>{"Software", AppKey}));
}

TEST_F(RegistryTest, WritesUseTheValueTypes) {
    Reg->WriteString("TForm1", "Caption", "abc");
    Reg->WriteInteger("TForm1", "Height", 500);
    Reg->WriteInteger("TForm1", "Neg", -2);
    Reg->WriteBool("TForm1", "On", true);
    Reg->WriteBool("TForm1", "Off", false);
    Reg->WriteFloat("TForm1", "Ratio", 1.5);
    TMemoryStream bytes;
    // The length is given because the data starts with a zero byte, where a plain literal would be
    // cut to nothing.
    bytes.WriteBytes(std::string("\x00\xAB\x10", 3));
    bytes.SetPosition(0);
    Reg->WriteBinaryStream("TForm1", "Bin", bytes);
    TMemoryStream empty;
    Reg->WriteBinaryStream("TForm1", "Empty", empty);

    double ratio = 1.5;
    std::string ratioBytes(8, '\0');
    std::memcpy(ratioBytes.data(), &ratio, 8); // little-endian host
    // Expected bytes by write method: text carries its closing zero byte, so "abc" takes 4 bytes;
    // -2 is stored as 0xFFFFFFFE; booleans are the texts "1" and "0"; a float is the 8 raw bytes
    // of the double. An empty stream still creates a value, with no data.
    struct Row {
        const char* ident;
        int type;
        std::string data;
    } rows[] = {
        {"Caption", REG_SZ, std::string("abc\0", 4)},
        {"Height", REG_DWORD, dword(500)},
        {"Neg", REG_DWORD, dword(0xFFFFFFFE)},
        {"On", REG_SZ, std::string("1\0", 2)},
        {"Off", REG_SZ, std::string("0\0", 2)},
        {"Ratio", REG_BINARY, ratioBytes},
        {"Bin", REG_BINARY, std::string("\x00\xAB\x10", 3)},
        {"Empty", REG_BINARY, ""},
    };
    for (const auto& r : rows) {
        auto v = Stored("TForm1", r.ident);
        // Must stop the test here, since the next lines dereference the optional.
        ASSERT_TRUE(v) << r.ident;
        EXPECT_EQ(v->Type, r.type) << r.ident;
        EXPECT_EQ(v->Data, r.data) << r.ident;
    }
    EXPECT_EQ(Reg->ReadString("TForm1", "Caption", ""), "abc");
    EXPECT_EQ(Reg->ReadInteger("TForm1", "Height", 0), 500);
    EXPECT_EQ(Reg->ReadInteger("TForm1", "Neg", 0), -2);
    EXPECT_TRUE(Reg->ReadBool("TForm1", "On", false));
    EXPECT_FALSE(Reg->ReadBool("TForm1", "Off", true));
    EXPECT_EQ(Reg->ReadFloat("TForm1", "Ratio", 0), 1.5);
}

TEST_F(RegistryTest, IntegerKeepsAnExistingTextType) {
    Reg->WriteString("TForm1", "Width", "700");
    // The type already stored decides the format: over a text value the integer goes in as "701"
    // with its zero byte, not as four binary bytes.
    Reg->WriteInteger("TForm1", "Width", 701);
    EXPECT_EQ(Stored("TForm1", "Width")->Type, REG_SZ);
    EXPECT_EQ(Stored("TForm1", "Width")->Data, std::string("701\0", 4));
    EXPECT_EQ(Reg->ReadInteger("TForm1", "Width", 0), 701);
}

// Values of every type as another tool may have left them, read each way.
TEST_F(RegistryTest, ReadsByStoredType) {
    const std::string key = AppKey + "\\S";
    // The key row is inserted by hand because these values bypass the store, which otherwise
    // creates the key when it writes.
    Raw->Exec("INSERT INTO keys VALUES('" + key + "')");
    Raw->Put(key, "sz", REG_SZ, std::string("0x10\0", 5));
    Raw->Put(key, "szNoNul", REG_SZ, "plain");
    Raw->Put(key, "szNul", REG_SZ, std::string("ab\0cd\0", 6));
    Raw->Put(key, "szBad", REG_SZ, std::string("abc\0", 4));
    Raw->Put(key, "expand", REG_EXPAND_SZ, std::string("%HOME%\0", 7));
    Raw->Put(key, "dword", REG_DWORD, dword(42));
    // The two sizes bracket an integer's 4 bytes: 2 is too short for it and 8 too long.
    Raw->Put(key, "bin2", REG_BINARY, "\x01\x02");
    Raw->Put(key, "bin8", REG_BINARY, "12345678");
    Raw->Put(key, "multi", 7, std::string("a\0b\0\0", 5));

    // The closing zero byte is optional when reading, and text ends at the first zero byte, so
    // "ab\0cd" reads as "ab". Environment references such as %HOME% come back unexpanded.
    EXPECT_EQ(Reg->ReadString("S", "szNoNul", ""), "plain");
    EXPECT_EQ(Reg->ReadString("S", "szNul", ""), "ab");
    EXPECT_EQ(Reg->ReadString("S", "expand", ""), "%HOME%");
    EXPECT_EQ(Reg->ReadString("S", "missing", "def"), "def");
    // Text is parsed as a number, hexadecimal included: "0x10" gives 16. Text that is no number,
    // such as "abc", gives the default instead of an error.
    EXPECT_EQ(Reg->ReadInteger("S", "sz", 0), 16);
    EXPECT_EQ(Reg->ReadInteger("S", "szBad", 9), 9);
    EXPECT_EQ(Reg->ReadInteger("S", "dword", 0), 42);
    EXPECT_EQ(Reg->ReadInteger("S", "missing", 9), 9);
    EXPECT_EQ(Reg->ReadFloat("S", "missing", 2.5), 2.5);
    // A missing section behaves like a missing value: the default comes back.
    EXPECT_EQ(Reg->ReadInteger("Nope", "x", 3), 3);

    // A value that exists with an unsuitable type throws, unlike a missing one. The wording
    // depends on size too: as an integer, the 2-byte binary value is an invalid type, while the
    // 8-byte one fails to be fetched.
    struct Row {
        const char* what;
        std::function<void()> read;
        std::string message;
    } rows[] = {
        {"text of dword", [&] { Reg->ReadString("S", "dword", ""); },
         "Invalid data type for 'dword'"},
        {"text of binary", [&] { Reg->ReadString("S", "bin2", ""); },
         "Invalid data type for 'bin2'"},
        {"int of expand", [&] { Reg->ReadInteger("S", "expand", 0); },
         "Failed to get data for 'expand'"},
        {"int of short binary", [&] { Reg->ReadInteger("S", "bin2", 0); },
         "Invalid data type for 'bin2'"},
        {"int of long binary", [&] { Reg->ReadInteger("S", "bin8", 0); },
         "Failed to get data for 'bin8'"},
        {"bool of binary", [&] { Reg->ReadBool("S", "bin2", false); },
         "Invalid data type for 'bin2'"},
        {"double of text", [&] { Reg->ReadFloat("S", "sz", 0); }, "Invalid data type for 'sz'"},
        {"double of short binary", [&] { Reg->ReadFloat("S", "bin2", 0); },
         "Invalid data type for 'bin2'"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(messageOf(r.read), r.message) << r.what;

    // Reading as binary doesn't throw on a wrong type: text and integer values leave the stream
    // empty and return 0, as a missing value does. The "multi" value is handed over with its bytes
    // unchanged.
    struct Bin {
        const char* ident;
        std::string bytes;
    } bins[] = {{"sz", ""},
                {"expand", ""},
                {"dword", ""},
                {"bin2", "\x01\x02"},
                {"multi", std::string("a\0b\0\0", 5)},
                {"missing", ""}};
    for (const auto& b : bins) {
        // A new stream for each row keeps one row's bytes out of the next comparison.
        TMemoryStream s;
        EXPECT_EQ(Reg->ReadBinaryStream("S", b.ident, s), static_cast<int64_t>(b.bytes.size()));
        EXPECT_EQ(s.Bytes(), b.bytes) << b.ident;
    }
    EXPECT_TRUE(Reg->ValueIsInteger("S", "dword"));
    EXPECT_FALSE(Reg->ValueIsInteger("S", "sz"));
}

TEST_F(RegistryTest, SubkeysInNameOrderValuesInCreationOrder) {
    for (const char* section : {"b", "A", "c"})
        Reg->WriteString(section, "x", "1");
    // A deeper key must not show up in the section list, which holds direct subkeys only.
    Reg->WriteString("A\\Nested", "x", "1");
    for (const char* ident : {"z", "a", "m"})
        Reg->WriteString("b", ident, "1");
    Reg->WriteString("B", "A", "2"); // same value in another letter case: keeps name and place
    TStringList sections, idents;
    Reg->ReadSections(sections);
    // Sorting ignores case: "A" comes before "b" although "b" was created first and a plain byte
    // order would also put capitals ahead.
    EXPECT_EQ(sections.Items(), (std::vector<std::string>{"A", "b", "c"}));
    Reg->ReadSection("b", idents);
    // "x" leads because the first loop wrote it when it created the section. The later write to
    // "A" replaced the data of "a" in third place and added no fifth entry.
    EXPECT_EQ(idents.Items(), (std::vector<std::string>{"x", "z", "a", "m"}));
    EXPECT_EQ(Reg->ReadString("B", "a", ""), "2");
}

TEST_F(RegistryTest, DeleteKeepsTheSubkey) {
    Reg->WriteString("TForm1", "Height", "1");
    // Names match without regard to case, so this call already deletes the value. The next two
    // find nothing to delete and must pass silently, and the missing section must not be created
    // by the attempt.
    Reg->DeleteKey("tform1", "HEIGHT");
    Reg->DeleteKey("TForm1", "Height");
    Reg->DeleteKey("Missing", "Height");
    EXPECT_FALSE(Stored("TForm1", "Height"));
    TStringList sections;
    Reg->ReadSections(sections);
    EXPECT_EQ(sections.Items(), std::vector<std::string>{"TForm1"});
}

TEST_F(RegistryTest, RefusedWritesNameTheSectionOrTheIdent) {
    // The key insert succeeds and the value insert is refused, so the new key has to be rolled
    // back along with it.
    Raw->Exec("CREATE TRIGGER no_vals BEFORE INSERT ON vals BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(messageOf([&] { Reg->WriteString("TForm1", "Height", "1"); }),
              "Failed to set data for 'Height'");
    // With key inserts refused as well, the write fails earlier and the message names the section
    // instead of the value.
    Raw->Exec("CREATE TRIGGER no_keys BEFORE INSERT ON keys BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(messageOf([&] { Reg->WriteInteger("TForm1", "Height", 1); }),
              "Failed to create key TForm1");
    // Neither left anything behind.
    EXPECT_EQ(Raw->Column("SELECT path FROM keys WHERE path LIKE '%TForm1'").size(), 0u);
    // The constructor creates the application key itself, so it can fail in the same way, here
    // naming the whole path.
    EXPECT_EQ(messageOf([&] { TRegistryIniFile other("Software\\other"); }),
              "Failed to create key Software\\other");
}

// A batch's writes land together when it ends and not at all when it is cancelled; a refused
// write inside it undoes only itself.
TEST_F(RegistryTest, ABatchLandsWholeOrNotAtAll) {
    Raw->Exec("CREATE TRIGGER no_bad BEFORE INSERT ON vals WHEN NEW.name = 'bad' "
              "BEGIN SELECT RAISE(ABORT, 'no'); END");
    TRegistry& hive = Reg->Registry();
    // The cancelled pass must run first: after a committed pass, A and B would already hold their
    // values and the check for the defaults would fail.
    for (bool commit : {false, true}) {
        ASSERT_TRUE(hive.BeginBatch());
        Reg->WriteString("A", "x", "1");
        // The refusal must undo this write alone; the batch stays open, with "x" kept and "y"
        // still to come.
        EXPECT_EQ(messageOf([&] { Reg->WriteString("A", "bad", "2"); }),
                  "Failed to set data for 'bad'");
        Reg->WriteInteger("B", "y", 3);
        EXPECT_EQ(Reg->ReadString("A", "x", ""), "1"); // the batch sees its own writes
        EXPECT_FALSE(Stored("A", "x"));                // nobody else does yet
        if (commit)
            hive.EndBatch();
        else
            hive.CancelBatch();
        EXPECT_EQ(Reg->ReadString("A", "x", "-"), commit ? "1" : "-") << commit;
        EXPECT_EQ(Reg->ReadInteger("B", "y", 0), commit ? 3 : 0) << commit;
        EXPECT_FALSE(Stored("A", "bad"));
        // Keys created inside the batch go with it too. SQLite's LIKE has no default escape
        // character, so the backslash in the pattern stands for itself.
        EXPECT_EQ(Raw->Column("SELECT path FROM keys WHERE path LIKE '%\\B'").size(),
                  commit ? 1u : 0u);
    }
}

// Names are stored as UTF-8: two Big5 characters that differ only in a trail byte that is an
// ASCII letter stay two names, and a trail byte 0x5C is no key separator.
TEST_F(RegistryTest, DoubleByteNamesStayDistinct) {
    CodePageScope page(CodePage::Big5);
    Reg->WriteString("\xA4\x61", "\xA5\x5C", "first");
    // The trail bytes 0x61 and 0x41 are "a" and "A". Stored as raw Big5, the two sections would be
    // merged by the NOCASE columns, which fold ASCII letters, and the second write would replace
    // the first.
    Reg->WriteString("\xA4\x41", "\xA5\x5C", "second");
    EXPECT_EQ(Reg->ReadString("\xA4\x61", "\xA5\x5C", ""), "first");
    EXPECT_EQ(Reg->ReadString("\xA4\x41", "\xA5\x5C", ""), "second");
    TStringList sections;
    Reg->ReadSections(sections);
    EXPECT_EQ(sections.Count(), 2);
}

// Unlike the fixture above, no hive is opened during setup, so each test decides what the store
// finds on disk.
class HiveFileTest : public SettingsTest {};

TEST_F(HiveFileTest, UnusableHiveIsReportedAndLeftAlone) {
    std::filesystem::create_directories(Dir + "/config/registry");
    struct Row {
        const char* name;
        std::function<void()> make;
    } rows[] = {
        {"text file", [&] { WriteFile(HivePath(), std::string(4096, 'x')); }},
        {"short garbage", [&] { WriteFile(HivePath(), "not a database"); }},
        {"other database",
         [&] {
             // The connection is local to the lambda, so it is closed before the file's bytes are
             // recorded below.
             RawHive other(HivePath());
             other.Exec("CREATE TABLE settings(k, v)");
         }},
        {"one table only",
         [&] {
             // This table has the exact text of the real schema; only the absence of the second
             // one makes the file unusable.
             RawHive other(HivePath());
             other.Exec("CREATE TABLE keys(path TEXT PRIMARY KEY COLLATE NOCASE)");
         }},
        {"tables of another shape",
         [&] {
             // Right table names aren't enough: the columns have to match as well.
             RawHive other(HivePath());
             other.Exec("CREATE TABLE keys(k); CREATE TABLE vals(v)");
         }},
    };
    for (const auto& r : rows) {
        // Each row starts without the previous row's file; on the first pass there is nothing to
        // remove, which is no error.
        std::filesystem::remove(HivePath());
        r.make();
        std::string before = ReadFile(HivePath());
        std::string message;
        try {
            TRegistryIniFile reg(AppKey);
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << r.name;
        } catch (const ERegistryException& e) {
            message = e.Message();
        }
        EXPECT_NE(message.find(HivePath()), std::string::npos) << r.name << ": " << message;
        EXPECT_EQ(ReadFile(HivePath()), before) << r.name;
    }
}

// A sound hive that can't be used names the real cause, with its path, and is left as it is.
TEST_F(HiveFileTest, AHiveThatCannotBeUsedNamesTheCause) {
    { TRegistryIniFile(AppKey).WriteString("TForm1", "Height", "500"); }
    // The store above was a temporary and is closed by now. SQLite folds the journal into the main
    // file when the last connection closes, so these bytes are the complete hive.
    const std::string hive = HivePath(), before = ReadFile(hive);

    // In a read-only folder the journal files can't be made.
    const std::string folder = Dir + "/config/registry";
    ::chmod(Dir.c_str(), 0777);
    ::chmod((Dir + "/config").c_str(), 0777);
    ::chmod(hive.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    // Needs an unprivileged user because root ignores permission bits. The hive itself is writable
    // and the folders above it are open, so the read-only folder is the one obstacle. The callback
    // returns 0 for the expected message; otherwise it prints what it got and returns 1.
    runUnprivileged([hive] {
        std::string m = messageOf([&] { TRegistryIniFile reg(AppKey, hive); });
        return m == "The registry hive " + hive + " cannot be used: its journal files " + hive +
                           "-wal and " + hive + "-shm cannot be created or written beside it " +
                           "(its folder is read-only)"
                   ? 0
                   : (std::fprintf(stderr, "%s\n", m.c_str()), 1);
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(ReadFile(hive) == before);

    // Another program holds the file in rollback-journal mode (waited for, then reported).
    RawHive other(hive);
    // In write-ahead mode an exclusive transaction would still let others read; in
    // rollback-journal mode it shuts them out entirely.
    other.Exec("PRAGMA journal_mode = DELETE");
    // Taken after the mode change, because that change is itself written into the file.
    const std::string unlocked = ReadFile(hive);
    other.Exec("BEGIN EXCLUSIVE; INSERT INTO keys VALUES('Software\\other')");
    EXPECT_EQ(messageOf([&] { TRegistryIniFile reg(AppKey); }),
              "The registry hive " + hive + " is locked by another program");
    other.Exec("ROLLBACK");
    EXPECT_TRUE(ReadFile(hive) == unlocked);
}

// On a full disk a hive whose journal files are gone can't be opened: the disk is named. The
// disk is a small memory file system, mounted where only a child process sees it.
TEST_F(HiveFileTest, AFullDiskIsNamed) {
    const std::string small = Dir + "/small", hive = small + "/hive.sqlite";
    std::filesystem::create_directories(small);
    // The child must leave through _Exit on each path, so that it never runs the parent's
    // remaining tests or fixture cleanup.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The new mount namespace is made private before mounting, or the small disk could
        // propagate back to the parent's view. Where any of this isn't permitted, exit code 77
        // tells the parent to skip.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
            std::_Exit(77);
        { TRegistryIniFile(AppKey, hive).WriteString("TForm1", "Height", "500"); }
        std::string before = ReadFile(hive);
        { std::ofstream(small + "/filler", std::ios::binary) << std::string(1 << 20, 'x'); }
        // By now the filler has tried to put 1 MiB on a 256 KiB disk, so no room is left for the
        // journal files that opening the hive needs. The stream doesn't throw when its write falls
        // short.
        std::string m = messageOf([&] { TRegistryIniFile reg(AppKey, hive); });
        bool named = m == "The registry hive " + hive + " cannot be used: the disk is full";
        if (!named) std::fprintf(stderr, "%s\n", m.c_str());
        std::_Exit(named && ReadFile(hive) == before ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so that case fails here before the code is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    // Has to come before the comparison with 0, which would report a skipped setup as a failure.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private memory file system here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HiveFileTest, EmptyFileGetsTheSchema) {
    std::filesystem::create_directories(Dir + "/config/registry");
    // A file of zero length counts as a new hive and gets its tables, in contrast to the short
    // garbage above, which is refused.
    WriteFile(HivePath(), "");
    TRegistryIniFile reg(AppKey);
    reg.WriteInteger("A", "b", 1);
    EXPECT_EQ(reg.ReadInteger("A", "b", 0), 1);
}

TEST_F(HiveFileTest, FolderThatCannotBeMadeIsReported) {
    std::filesystem::create_directories(Dir + "/config");
    // A plain file occupies the folder's name, so the folder can't be created; the message must
    // still give the full path of the hive.
    WriteFile(Dir + "/config/registry", "a file where the folder belongs");
    std::string message = messageOf([&] { TRegistryIniFile reg(AppKey); });
    EXPECT_NE(message.find(HivePath()), std::string::npos) << message;
}

TEST_F(HiveFileTest, HomeConfigWhenXdgIsUnset) {
    ::unsetenv("XDG_CONFIG_HOME");
    // Without the variable the path falls back to .config in the home directory, which lies in the
    // test's own folder here.
    EXPECT_EQ(TRegistry::DefaultHivePath(), Dir + "/.config/registry/HKEY_CURRENT_USER.sqlite");
    // Asking for the default path is one thing; constructing the store must also create the
    // missing folders and the file there.
    TRegistryIniFile reg(AppKey);
    EXPECT_TRUE(Os::IsFile(Dir + "/.config/registry/HKEY_CURRENT_USER.sqlite"));
}

} // namespace
