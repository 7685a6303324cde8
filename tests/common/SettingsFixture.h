/*
 * Gives settings tests a clean per-test environment and a second way into the stored data.
 * SettingsTest redirects process-wide state before each test and undoes part of it afterwards,
 * while its path helpers name the INI file and the hive database under the test's folder. A test
 * can then change settings through the code under test and check or plant the stored rows through
 * RawHive, which talks to SQLite directly.
 */
#pragma once
// A private home for each test: HOME and XDG_CONFIG_HOME point into a fresh temporary folder, the
// executable "lives" in its app/ folder, and the ANSI code page and the decimal separator are
// fixed.

#include "platform/core/CodePage.h"
#include "platform/os/Files.h"
#include "platform/settings/Registry.h"
#include "tests/common/CodePageScope.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sqlite3.h>
#include <sstream>
#include <string>

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Temp.emplace();
        Dir = Temp->Path();
        std::filesystem::create_directories(Dir + "/app");
        ::setenv("HOME", Dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (Dir + "/config").c_str(), 1);
        Os::SetExecutablePath(Dir + "/app/Zelmora.exe");
        Page.emplace(CodePage::Latin1);
        // Read before the override below, since TearDown can only put back what was saved here.
        SavedSeparator = DecimalSeparator();
        SetDecimalSeparator(".");
    }
    void TearDown() override {
        SetDecimalSeparator(SavedSeparator);
        // Ends the code page override now rather than when the fixture object is destroyed.
        Page.reset();
        Os::SetExecutablePath("");
        Temp.reset();
    }

    std::string IniPath() const { return Dir + "/app/Zelmora.ini"; }
    std::string HivePath() const { return Dir + "/config/registry/HKEY_CURRENT_USER.sqlite"; }

    // Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty
    // string, just like an empty file.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces any previous content. The temporary stream closes at the end of the statement, so
    // the bytes are written out before this returns. The folder must already exist.
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::optional<TempDir> Temp;
    std::string Dir; // the test's own folder: the executable's app/ and the config/ below it
    std::optional<CodePageScope> Page;
    AnsiString SavedSeparator;
};

// Direct access to the hive's tables, as another tool would have it.
class RawHive {
public:
    explicit RawHive(const std::string& path) { sqlite3_open(path.c_str(), &FDb); }
    ~RawHive() { sqlite3_close(FDb); }

    struct Value {
        int Type;
        std::string Data;
    };
    // Gives nothing when no row matches, but a Value with empty Data when the row exists and its
    // blob is empty.
    std::optional<Value> Get(const std::string& key, const std::string& name) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(FDb, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2", -1, &st,
                           nullptr);
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        std::optional<Value> v;
        if (sqlite3_step(st) == SQLITE_ROW) {
            // SQLite returns a null pointer for a zero-length blob, and std::string must not be
            // built from null.
            const char* p = static_cast<const char*>(sqlite3_column_blob(st, 1));
            v = Value{sqlite3_column_int(st, 0),
                      std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, 1)))};
        }
        sqlite3_finalize(st);
        return v;
    }
    // The values go in by position, so the table must have exactly these four columns in this
    // order.
    void Put(const std::string& key, const std::string& name, int type, const std::string& data) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(FDb, "INSERT OR REPLACE INTO vals VALUES(?1, ?2, ?3, ?4)", -1, &st,
                           nullptr);
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, type);
        // The explicit size keeps embedded zero bytes: "a", zero, "b" is stored as 3 bytes.
        sqlite3_bind_blob(st, 4, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(FDb);
        sqlite3_finalize(st);
    }
    void Exec(const std::string& sql) {
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "");
        sqlite3_free(err);
    }
    // The first column of every row the query gives, as text.
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(FDb, sql.c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        // A statement left open would make sqlite3_close refuse to close the connection.
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* FDb = nullptr;
};
