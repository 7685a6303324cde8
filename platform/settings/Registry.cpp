#include "platform/settings/Registry.h"

#include "platform/core/Bytes.h"
#include "platform/core/CodePage.h"
#include "platform/os/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sqlite3.h>

namespace {

constexpr int BusyTimeoutMs = 5000;

// Key paths and names are UTF-8 in the hive, so that NOCASE never folds the trail byte of a
// double-byte character and a trail byte 0x5C is never taken for a backslash.
std::string toHive(std::string_view ansi) {
    return Bytes::IsAscii(ansi) ? std::string(ansi) : CodePage::ToUtf8(ansi);
}
AnsiString fromHive(std::string_view utf8) {
    return Bytes::IsAscii(utf8) ? std::string(utf8) : CodePage::FromUtf8(utf8);
}

// Creates the folders above the file, each private to the user.
bool makeParents(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos || slash == 0 || Os::MakeFolders(file.substr(0, slash));
}

} // namespace

// A prepared statement; every use starts from a reset with no bindings.
class TRegistry::Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr); }
    ~Statement() { sqlite3_finalize(FStmt); }
    bool Ok() const { return FStmt != nullptr; }
    Statement& Start() {
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
        FBound = SQLITE_OK;
        return *this;
    }
    Statement& Text(int i, std::string_view s) {
        Bound(sqlite3_bind_text(FStmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Blob(int i, std::string_view s) {
        Bound(sqlite3_bind_blob(FStmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT));
        return *this;
    }
    sqlite3_stmt* Raw() const { return FStmt; }
    Statement& Int(int i, int v) {
        sqlite3_bind_int(FStmt, i, v);
        return *this;
    }
    // A binding that failed (its copy could not be allocated) fails the step: the statement
    // never runs with that parameter left NULL.
    int Step() { return FBound != SQLITE_OK ? FBound : sqlite3_step(FStmt); }
    int ColumnInt(int i) { return sqlite3_column_int(FStmt, i); }
    std::string ColumnBytes(int i) {
        const void* p = sqlite3_column_blob(FStmt, i);
        int n = sqlite3_column_bytes(FStmt, i);
        // No bytes for want of memory to read them into: never an empty value.
        if (!p && sqlite3_errcode(sqlite3_db_handle(FStmt)) == SQLITE_NOMEM) throw std::bad_alloc();
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }
    std::string ColumnText(int i) {
        const unsigned char* p = sqlite3_column_text(FStmt, i);
        int n = sqlite3_column_bytes(FStmt, i);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
                 : std::string();
    }
    // Ends the use, so that no read transaction stays open.
    void Finish() { sqlite3_reset(FStmt); }

private:
    sqlite3_stmt* FStmt = nullptr;
    void Bound(int rc) {
        if (FBound == SQLITE_OK) FBound = rc;
    }
    int FBound = SQLITE_OK; // the first binding's failure since Start
};

std::string TRegistry::DefaultHivePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/registry/HKEY_CURRENT_USER.sqlite";
}

TRegistry::TRegistry(std::string hivePath) : FHivePath(std::move(hivePath)) {
    try {
        Open();
    } catch (...) {
        sqlite3_close_v2(FDb);
        throw;
    }
}

// close_v2 lets the statements, finalized after it as members, close the connection for good.
TRegistry::~TRegistry() {
    sqlite3_close_v2(FDb);
}

void TRegistry::Fail(std::string_view what) {
    // SQLite could not allocate: the platform's allocation failure, which the store names with
    // its file.
    if ((sqlite3_errcode(FDb) & 0xFF) == SQLITE_NOMEM) throw std::bad_alloc();
    throw ERegistryException(FormatMessage(Messages::HiveError, {FHivePath, what}));
}

// Why the hive could not be opened, from the last error of the connection: what the user can act
// on, always with the file's path.
void TRegistry::FailOpen() {
    int code = sqlite3_extended_errcode(FDb);
    int primary = code & 0xFF;
    int system = sqlite3_system_errno(FDb);
    std::string message = sqlite3_errmsg(FDb);
    const std::string& path = FHivePath;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        throw ERegistryException(FormatMessage(Messages::NotAHive, {path}));
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw ERegistryException(FormatMessage(Messages::HiveLocked, {path}));
    if (primary == SQLITE_FULL || system == ENOSPC || system == EDQUOT)
        throw ERegistryException(FormatMessage(Messages::HiveDiskFull, {path}));
    bool journal = primary == SQLITE_CANTOPEN || code == SQLITE_READONLY_DIRECTORY ||
                   code == SQLITE_READONLY_CANTINIT || code == SQLITE_READONLY_CANTLOCK ||
                   code == SQLITE_IOERR_SHMOPEN || code == SQLITE_IOERR_SHMSIZE ||
                   code == SQLITE_IOERR_SHMMAP;
    if (journal) {
        std::string cause = system                              ? std::strerror(system)
                            : code == SQLITE_READONLY_DIRECTORY ? "its folder is read-only"
                                                                : message;
        throw ERegistryException(FormatMessage(Messages::HiveJournal, {path, path, path, cause}));
    }
    Fail(message);
}

void TRegistry::Open() {
    if (!makeParents(FHivePath)) Fail(std::strerror(errno));
    int rc = sqlite3_open_v2(FHivePath.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    if (rc != SQLITE_OK) Fail(FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc));
    sqlite3_busy_timeout(FDb, BusyTimeoutMs);
    CheckTables();
    // Without a limit the log keeps the size of the largest transaction it ever held (the whole
    // result list) for as long as any copy of the program has the hive open.
    PragmaInt(("PRAGMA journal_size_limit = " + std::to_string(JournalSizeLimit)).c_str());
    FBegin = std::make_unique<Statement>(FDb, "BEGIN IMMEDIATE");
    FCommit = std::make_unique<Statement>(FDb, "COMMIT");
    FRollback = std::make_unique<Statement>(FDb, "ROLLBACK");
    FSavepoint = std::make_unique<Statement>(FDb, "SAVEPOINT one_write");
    FRelease = std::make_unique<Statement>(FDb, "RELEASE one_write");
    FRollbackTo = std::make_unique<Statement>(FDb, "ROLLBACK TO one_write");
    FKeyExists = std::make_unique<Statement>(FDb, "SELECT 1 FROM keys WHERE path = ?1");
    FInsertKey = std::make_unique<Statement>(FDb, "INSERT OR IGNORE INTO keys(path) VALUES(?1)");
    FReadValue = std::make_unique<Statement>(
        FDb, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
    FWriteValue = std::make_unique<Statement>(
        FDb, "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
             "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    FDeleteValue =
        std::make_unique<Statement>(FDb, "DELETE FROM vals WHERE key = ?1 AND name = ?2");
    // ?1 is the parent's path with a trailing backslash; a child has no backslash after it.
    FSubKeys = std::make_unique<Statement>(
        FDb, "SELECT substr(path, length(?1) + 1) FROM keys "
             "WHERE length(path) > length(?1) AND substr(path, 1, length(?1)) = ?1 COLLATE NOCASE "
             "AND instr(substr(path, length(?1) + 1), '\\') = 0 ORDER BY path COLLATE NOCASE");
    FValueNames =
        std::make_unique<Statement>(FDb, "SELECT name FROM vals WHERE key = ?1 ORDER BY rowid");
    for (Statement* s :
         {FBegin.get(), FCommit.get(), FRollback.get(), FSavepoint.get(), FRelease.get(),
          FRollbackTo.get(), FKeyExists.get(), FInsertKey.get(), FReadValue.get(),
          FWriteValue.get(), FDeleteValue.get(), FSubKeys.get(), FValueNames.get()})
        if (!s->Ok()) FailOpen();
}

// Reads the table list before anything is written, so a file that is not a hive stays untouched.
void TRegistry::CheckTables() {
    // Reading the schema is the first look at the file: a busy, full or read-only place fails here
    // as well as a file that is no database.
    Statement tables(FDb, "SELECT name FROM sqlite_schema WHERE type = 'table'");
    if (!tables.Ok()) FailOpen();
    std::vector<std::string> names;
    int rc;
    while ((rc = tables.Step()) == SQLITE_ROW)
        names.push_back(tables.ColumnText(0));
    if (rc != SQLITE_DONE) FailOpen();
    tables.Finish();
    auto has = [&](std::string_view n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    if (!names.empty() && !(has("keys") && has("vals")))
        throw ERegistryException(FormatMessage(Messages::NotAHive, {FHivePath}));
    if (!names.empty()) {
        Statement keys(FDb, "SELECT path FROM keys LIMIT 0");
        Statement vals(FDb, "SELECT key, name, type, data FROM vals LIMIT 0");
        if ((!keys.Ok() || !vals.Ok()) && sqlite3_errcode(FDb) != SQLITE_ERROR) FailOpen();
        if (!keys.Ok() || !vals.Ok())
            throw ERegistryException(FormatMessage(Messages::NotAHive, {FHivePath}));
    }
    UseWriteAheadLog();
    if (names.empty()) CreateTables();
}

void TRegistry::UseWriteAheadLog() {
    Statement mode(FDb, "PRAGMA journal_mode");
    if (mode.Ok() && mode.Step() == SQLITE_ROW && mode.ColumnText(0) == "wal") return;
    mode.Finish();
    Statement wal(FDb, "PRAGMA journal_mode = WAL");
    // Switching needs the file to itself for a moment; another program opening it at once is
    // waited for.
    if (!wal.Ok()) FailOpen();
    for (int tries = 0;; ++tries) {
        int rc = wal.Start().Step();
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return wal.Finish();
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries == 100) FailOpen();
        wal.Finish();
        Os::Sleep(50);
    }
}

void TRegistry::CreateTables() {
    Statement begin(FDb, "BEGIN IMMEDIATE");
    Statement keys(FDb, "CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE)");
    Statement vals(FDb, "CREATE TABLE IF NOT EXISTS vals(key TEXT NOT NULL COLLATE NOCASE, "
                        "name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, "
                        "data BLOB NOT NULL, PRIMARY KEY(key, name))");
    Statement commit(FDb, "COMMIT");
    Statement rollback(FDb, "ROLLBACK");
    if (begin.Step() != SQLITE_DONE) FailOpen();
    if (keys.Step() != SQLITE_DONE || vals.Step() != SQLITE_DONE || commit.Step() != SQLITE_DONE) {
        try {
            FailOpen();
        } catch (...) {
            rollback.Step();
            throw;
        }
    }
}

void TRegistry::FailAfter(Statement& statement) {
    std::string message = sqlite3_errmsg(FDb);
    statement.Finish();
    Fail(message);
}

bool TRegistry::Execute(Statement& statement) {
    int rc = statement.Step();
    statement.Finish();
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

bool TRegistry::ExecuteWrite(Statement& statement) {
    const int rc = statement.Step();
    const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    if (!ok) NoteWriteFailure();
    statement.Finish();
    return ok;
}

// The cause as the user can act on it, from the connection's last error, before a rollback
// replaces it.
void TRegistry::NoteWriteFailure() {
    FWriteFailed = true;
    if (FFailureNoted) return;
    FFailureNoted = true;
    const int primary = sqlite3_extended_errcode(FDb) & 0xFF;
    const int system = sqlite3_system_errno(FDb);
    FWriteOutOfMemory = primary == SQLITE_NOMEM;
    std::string cause;
    FWriteDiskFull = primary == SQLITE_FULL ||
                     (primary == SQLITE_IOERR && (system == ENOSPC || system == EDQUOT));
    if (FWriteDiskFull)
        cause = "the disk is full";
    else if (primary == SQLITE_READONLY || (primary == SQLITE_IOERR && system == EROFS))
        cause = "the hive is read-only";
    else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        cause = "the hive is locked by another program";
    else if (primary == SQLITE_IOERR && system)
        cause = std::strerror(system);
    else
        cause = sqlite3_errmsg(FDb);
    FLastWriteFailure = FHivePath + ": " + cause;
}

std::string TRegistry::PragmaText(const char* sql) {
    Statement pragma(FDb, sql);
    if (!pragma.Ok() || pragma.Step() != SQLITE_ROW) return {};
    return pragma.ColumnText(0);
}

int64_t TRegistry::PragmaInt(const char* sql) {
    Statement pragma(FDb, sql);
    if (!pragma.Ok() || pragma.Step() != SQLITE_ROW) return -1;
    const int64_t value = sqlite3_column_int64(pragma.Raw(), 0);
    pragma.Finish();
    return value;
}

// One write's transaction, or inside a batch its savepoint.
bool TRegistry::BeginWrite() {
    if (!FInBatch) return ExecuteWrite(FBegin->Start());
    return !FBatchLost && ExecuteWrite(FSavepoint->Start());
}

// Keeps the write when `ok`, else undoes it; true when it stays.
bool TRegistry::EndWrite(bool ok) {
    if (!FInBatch) {
        if (ok && ExecuteWrite(FCommit->Start())) return true;
        Execute(FRollback->Start());
        return false;
    }
    std::string error = ok ? std::string() : sqlite3_errmsg(FDb);
    if (!ok) Execute(FRollbackTo->Start());
    Execute(FRelease->Start());
    if (sqlite3_get_autocommit(FDb)) {
        if (!FBatchLost) FBatchLost = ok ? std::string(sqlite3_errmsg(FDb)) : error;
        return false;
    }
    return ok;
}

bool TRegistry::BeginBatch() {
    if (FInBatch) return true;
    FInBatch = Execute(FBegin->Start());
    FBatchLost.reset();
    FBatchKey.clear();
    return FInBatch;
}

void TRegistry::EndBatch() {
    if (!FInBatch) return;
    FInBatch = false;
    std::optional<std::string> lost;
    lost.swap(FBatchLost);
    if (!lost && Execute(FCommit->Start())) return;
    std::string message = lost ? *lost : std::string(sqlite3_errmsg(FDb));
    if (!sqlite3_get_autocommit(FDb)) Execute(FRollback->Start());
    Fail(message);
}

void TRegistry::CancelBatch() {
    if (!FInBatch) return;
    FInBatch = false;
    FBatchLost.reset();
    if (!sqlite3_get_autocommit(FDb)) Execute(FRollback->Start());
}

bool TRegistry::KeyExists(const AnsiString& key) {
    FKeyExists->Start().Text(1, toHive(key));
    int rc = FKeyExists->Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) FailAfter(*FKeyExists);
    FKeyExists->Finish();
    return rc == SQLITE_ROW;
}

bool TRegistry::InsertKeyPath(const std::string& path) {
    for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
        if (!ExecuteWrite(FInsertKey->Start().Text(1, std::string_view(path).substr(0, at))))
            return false;
    return ExecuteWrite(FInsertKey->Start().Text(1, path));
}

bool TRegistry::CreateKey(const AnsiString& key) {
    if (KeyExists(key)) return true;
    FFailureNoted = false;
    FWriteOutOfMemory = FWriteDiskFull = false;
    if (!BeginWrite()) return false;
    if (EndWrite(InsertKeyPath(toHive(key)))) return true;
    NoteWriteFailure();
    return false;
}

std::optional<TRegValue> TRegistry::ReadValue(const AnsiString& key, const AnsiString& name) {
    FReadValue->Start().Text(1, toHive(key)).Text(2, toHive(name));
    int rc = FReadValue->Step();
    std::optional<TRegValue> value;
    try {
        if (rc == SQLITE_ROW)
            value = TRegValue{FReadValue->ColumnInt(0), FReadValue->ColumnBytes(1)};
    } catch (const std::bad_alloc&) {
        FReadValue->Finish();
        throw;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) FailAfter(*FReadValue);
    FReadValue->Finish();
    return value;
}

TRegistry::WriteResult TRegistry::WriteValue(const AnsiString& key, const AnsiString& name,
                                             int type, std::string_view data) {
    std::string path = toHive(key);
    FFailureNoted = false;
    FWriteOutOfMemory = FWriteDiskFull = false;
    const WriteResult result = Write(path, name, type, data);
    if (result != WriteResult::Ok) {
        // A batch lost before this write began left no error of its own on the connection.
        if (!FFailureNoted && FBatchLost) {
            FFailureNoted = true;
            FLastWriteFailure = FHivePath + ": " + *FBatchLost;
        }
        NoteWriteFailure();
    }
    return result;
}

TRegistry::WriteResult TRegistry::Write(const std::string& path, const AnsiString& name, int type,
                                        std::string_view data) {
    auto writeValue = [&] {
        return ExecuteWrite(
            FWriteValue->Start().Text(1, path).Text(2, toHive(name)).Int(3, type).Blob(4, data));
    };
    // Inside a batch, a key an earlier write of the batch made needs no second look: the value's
    // one statement, which SQLite applies whole or not at all, is the whole write.
    if (FInBatch && !FBatchLost && path == FBatchKey) {
        bool ok = writeValue();
        if (sqlite3_get_autocommit(FDb)) FBatchLost = std::string(sqlite3_errmsg(FDb));
        return ok && !FBatchLost ? WriteResult::Ok : WriteResult::ValueFailed;
    }
    if (!BeginWrite()) return WriteResult::KeyFailed;
    if (!InsertKeyPath(path)) {
        EndWrite(false);
        return WriteResult::KeyFailed;
    }
    if (!EndWrite(writeValue())) return WriteResult::ValueFailed;
    if (FInBatch) FBatchKey = path;
    return WriteResult::Ok;
}

void TRegistry::DeleteValue(const AnsiString& key, const AnsiString& name) {
    FFailureNoted = false;
    FWriteOutOfMemory = FWriteDiskFull = false;
    ExecuteWrite(FDeleteValue->Start().Text(1, toHive(key)).Text(2, toHive(name)));
}

TRegistry::CompactResult TRegistry::CompactAtEnd() {
    if (FWriteFailed) return CompactResult::AfterFailure;
    const int64_t pages = PragmaInt("PRAGMA page_count");
    const int64_t unusedPages = PragmaInt("PRAGMA freelist_count");
    const int64_t pageSize = PragmaInt("PRAGMA page_size");
    if (pages < 0 || unusedPages < 0 || pageSize <= 0) return CompactResult::Failed;
    if (unusedPages * pageSize < (256 << 10) || unusedPages * 4 < pages)
        return CompactResult::NotNeeded;
    // VACUUM builds the compacted copy in a temporary file, then writes it whole through the log.
    const int64_t used = (pages - unusedPages) * pageSize;
    const size_t slash = FHivePath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : FHivePath.substr(0, slash + 1);
    if (Os::FreeSpace(folder) < 2 * used + (1 << 20)) return CompactResult::NoRoom;
    // In exclusive locking mode the next transaction takes the hive for this connection alone,
    // and fails at once while any other connection has it open.
    sqlite3_busy_timeout(FDb, 0);
    if (PragmaText("PRAGMA locking_mode = EXCLUSIVE") != "exclusive") return CompactResult::Failed;
    Statement exclusive(FDb, "BEGIN EXCLUSIVE");
    if (!exclusive.Ok() || exclusive.Step() != SQLITE_DONE) return CompactResult::Shared;
    exclusive.Finish();
    if (!Execute(FCommit->Start())) return CompactResult::Failed;
    Statement vacuum(FDb, "VACUUM");
    if (!vacuum.Ok() || vacuum.Step() != SQLITE_DONE) return CompactResult::Failed;
    return CompactResult::Done;
}

std::vector<AnsiString> TRegistry::SubKeys(const AnsiString& key) {
    return Names(FSubKeys->Start().Text(1, toHive(key) + "\\"));
}

std::vector<AnsiString> TRegistry::ValueNames(const AnsiString& key) {
    return Names(FValueNames->Start().Text(1, toHive(key)));
}

std::vector<AnsiString> TRegistry::Names(Statement& query) {
    std::vector<AnsiString> out;
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW)
        out.push_back(fromHive(query.ColumnText(0)));
    if (rc != SQLITE_DONE) FailAfter(query);
    query.Finish();
    return out;
}
