#pragma once
// The current user's registry hive, kept in one SQLite database per user.
//
// Schema (other tools may read and edit it):
//   keys(path TEXT PRIMARY KEY COLLATE NOCASE)  -- below HKEY_CURRENT_USER: Software\zelmora\TForm1
//   vals(key TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,
//        type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name))
// Key paths and value names are stored as UTF-8, converted from the ANSI code page; data holds
// the value's bytes as they are.

#include "platform/core/SysUtils.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Value types, with their codes in the hive's type column.
enum TRegDataType : int {
    REG_NONE = 0,
    REG_SZ = 1,        // the text's bytes and a terminating NUL
    REG_EXPAND_SZ = 2, // as REG_SZ
    REG_BINARY = 3,
    REG_DWORD = 4, // 4 bytes, little-endian
};

struct TRegValue {
    int Type = REG_NONE;
    std::string Data;
};

// One connection to the hive. Writes run in transactions, so a crash never leaves half a value;
// the journal is a write-ahead log with a busy timeout, so that several running programs share
// the hive, cut back to JournalSizeLimit once its content is in the hive. Errors of the database
// itself raise ERegistryException naming the hive file.
class TRegistry {
public:
    // The size the write-ahead log is cut back to after a transaction larger than it.
    static constexpr int64_t JournalSizeLimit = 4 << 20;

    // $XDG_CONFIG_HOME/registry/HKEY_CURRENT_USER.sqlite, $HOME/.config/... when it is unset.
    static std::string DefaultHivePath();

    // Opens the hive, creating the file and its tables when the file is missing or empty. A file
    // that is not a database, or a database without the two tables, raises ERegistryException
    // naming the file and is left as it is; so does a hive that is locked by another program, on a
    // full disk, or whose journal files can't be created, each named as such.
    explicit TRegistry(std::string hivePath = DefaultHivePath());
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    const std::string& HivePath() const { return FHivePath; }

    bool KeyExists(const AnsiString& key);
    // Creates the key and every key above it; false when the database refused.
    bool CreateKey(const AnsiString& key);
    // The value, or nothing when the key or the value is missing.
    std::optional<TRegValue> ReadValue(const AnsiString& key, const AnsiString& name);

    enum class WriteResult { Ok, KeyFailed, ValueFailed };
    // Creates the key when missing, then creates or replaces the value, all in one transaction.
    // A replaced value keeps its place in the creation order.
    WriteResult WriteValue(const AnsiString& key, const AnsiString& name, int type,
                           std::string_view data);
    // Removes the value; a missing key or value is no error.
    void DeleteValue(const AnsiString& key, const AnsiString& name);
    // Groups the writes up to EndBatch into one transaction: they land together, at the cost of
    // one, or not at all. False when the hive is busy; the writes then land one by one.
    bool BeginBatch();
    // Commits the batch's writes; raises ERegistryException naming the cause when they can't be
    // committed, and they are then gone.
    void EndBatch();
    // Drops the batch's writes.
    void CancelBatch();
    // The names of the keys directly below `key`, in name order.
    std::vector<AnsiString> SubKeys(const AnsiString& key);
    // The value names of `key`, in the order the values were created.
    std::vector<AnsiString> ValueNames(const AnsiString& key);

    // Where and why the last write that failed failed: "<hive file>: <cause>", the cause being
    // the system's (the disk is full, the hive is read-only, locked by another program, an I/O
    // error). Empty while every write landed.
    const std::string& LastWriteFailure() const { return FLastWriteFailure; }
    // That write failed because SQLite could not allocate memory.
    bool LastWriteOutOfMemory() const { return FWriteOutOfMemory; }
    // That write failed for want of space on the hive's disk.
    bool LastWriteDiskFull() const { return FWriteDiskFull; }

    enum class CompactResult { Done, NotNeeded, NoRoom, Shared, AfterFailure, Failed };
    // Gives the space of removed and shrunk values back to the file system (a VACUUM), for the
    // program's end: only when at least a quarter of the file, and 256 KiB, lies unused; only
    // when the hive's file system has room for a second copy of what is used; never while
    // another connection holds the hive (another copy of the program), and never after a write
    // of this connection failed (the disk may be full, the hive damaged). The connection is of no
    // further use afterwards but to be destroyed.
    CompactResult CompactAtEnd();

private:
    class Statement;
    void Open();
    void CheckTables();
    void UseWriteAheadLog();
    void CreateTables();
    bool Execute(Statement& statement);
    // Runs a statement that is part of a write; a failure is noted as the write's cause.
    bool ExecuteWrite(Statement& statement);
    void NoteWriteFailure();
    int64_t PragmaInt(const char* sql);
    std::string PragmaText(const char* sql);
    WriteResult Write(const std::string& path, const AnsiString& name, int type,
                      std::string_view data);
    bool BeginWrite();
    bool EndWrite(bool ok);
    bool InsertKeyPath(const std::string& path);
    [[noreturn]] void Fail(std::string_view what);
    [[noreturn]] void FailOpen();
    [[noreturn]] void FailAfter(Statement& statement);
    // The first column of every row the bound query gives, from the hive's UTF-8.
    std::vector<AnsiString> Names(Statement& query);

    std::string FHivePath;
    struct sqlite3* FDb = nullptr;
    std::unique_ptr<Statement> FBegin, FCommit, FRollback, FSavepoint, FRelease, FRollbackTo,
        FKeyExists, FInsertKey, FReadValue, FWriteValue, FDeleteValue, FSubKeys, FValueNames;
    bool FInBatch = false;
    // The error that ended the batch's transaction early (SQLite rolls back on a full disk, for
    // one); every later write of the batch fails, and so does EndBatch.
    std::optional<std::string> FBatchLost;
    std::string FBatchKey; // the key path the batch's last write made sure of
    std::string FLastWriteFailure;
    bool FFailureNoted = false;     // the current write's cause is noted (a rollback changes none)
    bool FWriteFailed = false;      // some write of this connection failed
    bool FWriteOutOfMemory = false; // the noted cause is a failed allocation
    bool FWriteDiskFull = false;    // the noted cause is a full disk
};
