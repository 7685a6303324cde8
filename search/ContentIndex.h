#pragma once
// The index a search of a folder keeps for the next one: for each file the content filter read,
// the file's identity (device, inode, size, modification and change time) and the trigram filter
// of its text (search/TrigramFilter.h). A later search passes a file by, unread, only when its
// identity is the one kept, the kept identity's times were older than the start of the run that
// read it by more than the file system's time granularity (SettledBefore: "racily clean" files
// are read again), and the filter rules the text out. So a stale index costs time, never a result.
//
// One index per searched folder, in $XDG_CACHE_HOME/zelmora/index/<hash of the folder>.idx
// (0600, beside it its lock and at most one index set aside as damaged); a search of a folder
// below an indexed one uses the nearest such index above it when it has none of its own.
//
// The stored form, little-endian, every length checked against the bytes left before use:
//
//   header (32 bytes)  "ZLMINDEX" | u32 version (2) | u32 entry count | u64 payload bytes |
//                      u64 checksum of the payload (Checksum)
//   payload            u32 folder length | the folder (with its final delimiter) | zero bytes to
//                      the next multiple of 8 (counted from the file's start), then per entry:
//                      u32 path length | the path below the folder | zero bytes to a multiple of
//                      8 | u64 device | u64 inode | u64 size | i64 modified ns | i64 changed ns |
//                      u32 log2 of the filter's bits (6..22) | u32 0 | the filter's words (u64)
//
// A file shorter than it says, with a bad checksum, another folder or an unknown version, or an
// entry that breaks a rule above (a path twice among them), is no index: it is set aside (one at
// most is kept, as .bad) and a new one built.

#include "platform/core/SysUtils.h"
#include "platform/os/FileReader.h"
#include "platform/os/Files.h"
#include "search/TrigramFilter.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TScanInput;

namespace ContentIndex {

inline constexpr uint32_t Version = 2;
// A file larger than this is read as without the index, and never kept in it: its filter would
// cost more to build (a few CPU cycles a byte) than its read costs the next search.
inline constexpr uint64_t MaxIndexedBytes = 8 << 20;
inline constexpr size_t HeaderBytes = 32;

struct TEntry {
    std::string_view Path; // below the folder
    Os::TFileIdentity Identity;
    unsigned Log2Bits = 0;
    const uint64_t* Words = nullptr; // 2^(Log2Bits - 6) of them, in the bytes read
};

enum class TReadResult { Ok, Damaged, Foreign, Newer };
// Reads a stored index of `folder` from `bytes` (their data aligned to 8, as a string's is);
// the entries point into `bytes`.
TReadResult Read(std::string_view bytes, std::string_view folder, std::vector<TEntry>& entries);

// Appends the stored form's pieces to `out`: the header is written last, over its place.
void BeginWrite(std::string& out, std::string_view folder);
void WriteEntry(std::string& out, std::string_view path, const Os::TFileIdentity& identity,
                unsigned log2Bits, const uint64_t* words);
void EndWrite(std::string& out, uint32_t entries);

uint64_t Checksum(std::string_view bytes);

// The file that holds `folder`'s index in `indexFolder` (with its final delimiter).
AnsiString IndexFileOf(const AnsiString& indexFolder, std::string_view folder);
// $XDG_CACHE_HOME/zelmora/index/
AnsiString DefaultIndexFolder();

// Tests stand in for a full disk: the room the cache folder has (nullopt: as the file system
// says), and the error every write of an index then fails with (0: none).
void SetDiskForTest(std::optional<int64_t> room, int writeError);

} // namespace ContentIndex

// Why a search with the index on ran without it, or could not keep what it learned.
enum class TIndexFault {
    None,
    Locked,      // a second running copy holds the folder's index
    CannotWrite, // the cache folder can't be written (read only, no permission)
    DiskFull,    // no room left for the index
};

// Why, as the user reads it (UTF-8); empty for None.
const char* IndexFaultText(TIndexFault fault);

struct TIndexReport {
    bool On = false; // the search had the option set
    TIndexFault Fault = TIndexFault::None;
    int64_t PassedBy = 0;  // files the index let the search pass by unread
    bool SetAside = false; // a damaged, foreign or newer index was set aside and rebuilt
};

// One search's use of an index: bound to the walked folder once, then asked from any thread
// while files are scanned, saved once on the calling thread when the content filter is done.
class TIndexSession {
public:
    explicit TIndexSession(AnsiString indexFolder = ContentIndex::DefaultIndexFolder());
    ~TIndexSession();
    TIndexSession(const TIndexSession&) = delete;
    TIndexSession& operator=(const TIndexSession&) = delete;

    // Finds or starts the index for a walk of `folder` (with its final delimiter) and takes its
    // lock. The clock read here is the run's start. On the calling thread, before any scan.
    void Bind(const AnsiString& folder);
    bool Bound() const { return FBound; }
    bool Active() const { return FActive; }

    // From any thread. Whether the file `in` names may be passed by unread for a search that
    // needs `query`: its identity now (taken without opening it; into `identity`) is the kept
    // one and the kept filter rules the text out.
    bool PassesBy(const TScanInput& in, const Os::TFolder* root, const Trigrams::TQuery& query,
                  Os::TFileIdentity& identity);
    // Whether a read of `path`, opened with `identity`, is to be kept in the index: it lies below
    // the index's folder, is no larger than MaxIndexedBytes, and the index holds no entry of that
    // identity for it.
    bool Takes(const AnsiString& path, const Os::TFileIdentity& identity) const;
    // The file was read, from an open with `identity`, through `filter`: the rest of its text is
    // read from `file` into the filter, and the entry kept (or, for a file whose times are too
    // recent to trust, dropped).
    void Keep(const AnsiString& path, const Os::TFileIdentity& identity, Trigrams::TBuilder& filter,
              const Os::TFileReader& file);

    // On the calling thread, when the content filter ran to its end: writes what changed (an entry
    // of a file below the walked folder that no candidate named and that is no longer there leaves
    // the index with it) and lets the lock go. Later calls, and scans, find the session closed.
    void Save();
    TIndexReport Report() const;

private:
    void Forget(std::string_view key);
    // The entry read for `key` is replaced by one of this search (or leaves).
    void Replace(std::string_view key);
    bool KeyOf(const AnsiString& path, std::string_view& key) const;
    // Loads the index file `file` for `folder`; false when there is none to trust (one there is
    // set aside, and the search goes on with no entries).
    bool Load(const AnsiString& file, const AnsiString& folder);
    void Fail(TIndexFault fault);
    // Waits for the index's entries, read on a thread of their own from Bind on.
    void Loaded() const;

    AnsiString FIndexFolder;
    AnsiString FFile;   // the index file
    AnsiString FFolder; // the folder the index is of, with its final delimiter
    bool FBound = false;
    std::atomic<bool> FActive{false};
    int64_t FStartedNs = 0;
    Os::TFileLock FLock;
    Os::TMappedFile FBytes; // the index as read
    std::vector<ContentIndex::TEntry> FEntries;
    std::unordered_map<std::string_view, uint32_t> FByPath; // into FEntries
    // Each entry's file was among this search's candidates (set from any thread).
    std::unique_ptr<std::atomic<bool>[]> FSeen;
    AnsiString FWalked; // the folder walked, with its final delimiter
    // What this search learned: per path, its entry in the stored form (in FFreshBytes[Chunk]),
    // or none (Length 0: the entry leaves the index).
    struct TFresh {
        size_t Chunk = 0, At = 0, Length = 0;
    };
    mutable std::mutex FLockFresh; // guards FFresh, FFreshBytes
    std::unordered_map<std::string, TFresh> FFresh;
    // Chunks that are never moved once reserved: an entry is copied in while the lock is held.
    std::vector<std::string> FFreshBytes;
    // Each entry read was replaced by, or left for, one in FFresh (set from any thread).
    std::unique_ptr<std::atomic<bool>[]> FReplaced;
    std::atomic<int64_t> FPassedBy{0};
    std::atomic<bool> FSetAside{false};
    TIndexReport FReport;
    // The read of the entries (FBytes, FEntries, FByPath, FSeen, FReplaced, FSetAside), from Bind
    // on.
    std::shared_future<void> FLoaded;
};
