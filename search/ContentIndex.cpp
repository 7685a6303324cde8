/*
 * Reads, checks and writes a folder's stored trigram filters, and runs one search's session over
 * them. Bind picks the index file, locks it and starts a thread that loads the entries; scanning
 * threads then ask PassesBy and Takes and hand new filters to Keep, each waiting for that load
 * before it looks at an entry. Loaded entries point into the mapped file, so the mapping must
 * outlive them. New entries gather under FLockFresh, and Save merges them with the old ones still
 * valid, writes one file and releases the lock. FActive gates the session: once it is false,
 * lookups find nothing.
 */
#include "search/ContentIndex.h"

#include "search/FileScan.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>

// Integers are copied and filter words pointed at without swapping bytes, so the host's order must
// be the stored one.
static_assert(std::endian::native == std::endian::little, "the index is read in place");

namespace ContentIndex {
namespace {

constexpr char Magic[8] = {'Z', 'L', 'M', 'I', 'N', 'D', 'E', 'X'};
// Five 8-byte identity fields, then the 4-byte log2 and the 4-byte zero.
constexpr size_t IdentityBytes = 5 * 8 + 8;

template <class T> void put(std::string& out, T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.append(b, sizeof(T));
}

// Pads to a multiple of 8 counted from the start of `out`. The outer % 8 turns a full 8 into 0:
// size 13 gets 3 bytes, size 16 none.
void pad(std::string& out) {
    out.append((8 - out.size() % 8) % 8, '\0');
}

// A bounded cursor over the stored bytes: every read checks the bytes left first.
struct TCursor {
    std::string_view Bytes;
    size_t At = 0;
    bool Take(size_t n) {
        // Compares with what is left instead of adding n to At, which could overflow on a corrupt
        // length. At never passes the end, so the subtraction cannot wrap.
        if (n > Bytes.size() - At) return false;
        At += n;
        return true;
    }
    template <class T> bool Get(T& v) {
        if (sizeof(T) > Bytes.size() - At) return false;
        std::memcpy(&v, Bytes.data() + At, sizeof(T));
        At += sizeof(T);
        return true;
    }
    // Reads a length, the text and its padding. The view points into the stored bytes. With At at
    // 32 and 5 characters, the text ends at 41 and the padding moves At to 48.
    bool Text(std::string_view& s) {
        uint32_t n = 0;
        if (!Get(n) || n > Bytes.size() - At) return false;
        s = Bytes.substr(At, n);
        At += n;
        return Take((8 - At % 8) % 8);
    }
};

uint64_t mix(uint64_t h, uint64_t w) {
    h ^= w * 0xFF51AFD7ED558CCDull;
    return std::rotl(h, 29) * 0xC4CEB9FE1A85EC53ull;
}

} // namespace

// Whole 32-byte blocks feed the lanes, and the remainder goes in 8 bytes at a time: 70 bytes make
// two blocks and one 6-byte tail filled up with zeros. Seeding with the length keeps "a" distinct
// from "a" followed by a zero byte. A change to this function makes existing index files fail
// their check.
uint64_t Checksum(std::string_view bytes) {
    // Four lanes, so that the multiplications of one do not wait for another's.
    uint64_t h[4] = {0x9E3779B97F4A7C15ull ^ bytes.size(), 0xC2B2AE3D27D4EB4Full,
                     0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, bytes.data() + i + 8 * k, 8);
            h[k] = mix(h[k], w);
        }
    uint64_t r = h[0] ^ std::rotl(h[1], 17) ^ std::rotl(h[2], 31) ^ std::rotl(h[3], 47);
    for (; i < bytes.size(); i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, bytes.data() + i, std::min<size_t>(8, bytes.size() - i));
        r = mix(r, w);
    }
    return r ^ (r >> 31);
}

// Checks go from cheap to costly, and each later step relies on the earlier ones. On a result
// other than Ok, `entries` may hold those read so far, so the caller must discard them.
TReadResult Read(std::string_view bytes, std::string_view folder, std::vector<TEntry>& entries) {
    entries.clear();
    if (bytes.size() < HeaderBytes || std::memcmp(bytes.data(), Magic, 8) != 0)
        return TReadResult::Damaged;
    TCursor c{bytes, 8};
    uint32_t version = 0, count = 0;
    uint64_t payload = 0, sum = 0;
    // These reads cannot fail: the size check above guarantees the 32 header bytes (8 + 4 + 4 + 8
    // + 8).
    c.Get(version);
    c.Get(count);
    c.Get(payload);
    c.Get(sum);
    // Tested before size and checksum, since a newer layout need not follow this version's rules
    // for them.
    if (version > Version) return TReadResult::Newer;
    if (version != Version || payload != bytes.size() - HeaderBytes) return TReadResult::Damaged;
    if (Checksum(bytes.substr(HeaderBytes)) != sum) return TReadResult::Damaged;
    std::string_view root;
    if (!c.Text(root)) return TReadResult::Damaged;
    // File names come from a hash of the folder, so two folders could share one; the stored name
    // settles whose index it is.
    if (root != folder) return TReadResult::Foreign;
    // Each entry takes at least its length, identity and one word: a count beyond that is damage,
    // found before anything is allocated for it.
    if (count > (bytes.size() - c.At) / (8 + IdentityBytes + 8)) return TReadResult::Damaged;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        TEntry e;
        uint32_t log2 = 0, zero = 0;
        if (!c.Text(e.Path) || !c.Get(e.Identity.Device) || !c.Get(e.Identity.Inode) ||
            !c.Get(e.Identity.Size) || !c.Get(e.Identity.ModifiedNs) ||
            !c.Get(e.Identity.ChangedNs) || !c.Get(log2) || !c.Get(zero))
            return TReadResult::Damaged;
        // The range must be known before the shift below: a log2 under 6 would wrap the shift
        // count, and a huge one would overflow it.
        if (zero != 0 || log2 < Trigrams::MinLog2Bits || log2 > Trigrams::MaxLog2Bits)
            return TReadResult::Damaged;
        e.Log2Bits = log2;
        const size_t at = c.At;
        // The filter has 2^log2 bits in 64-bit words: log2 10 gives 2^4 = 16 words, 128 bytes.
        if (!c.Take((size_t{1} << (log2 - 6)) * 8)) return TReadResult::Damaged;
        // The padding after the path and the 48 fixed bytes keep this offset a multiple of 8, so
        // the words can be used where they lie if the buffer itself is aligned.
        e.Words = reinterpret_cast<const uint64_t*>(bytes.data() + at);
        entries.push_back(e);
    }
    // Bytes left after the last entry mean that the count and the payload disagree.
    if (c.At != bytes.size()) return TReadResult::Damaged;
    return TReadResult::Ok;
}

void BeginWrite(std::string& out, std::string_view folder) {
    // Reserves zeroed room for the header, whose count, size and checksum are known only at the
    // end; EndWrite fills it in.
    out.assign(HeaderBytes, '\0');
    put<uint32_t>(out, static_cast<uint32_t>(folder.size()));
    out.append(folder);
    pad(out);
}

// Padding is counted from the start of `out`, so an entry built in an empty string can be appended
// at any offset that is a multiple of 8. Its total length is such a multiple too, which lets
// entries be strung together.
void WriteEntry(std::string& out, std::string_view path, const Os::TFileIdentity& identity,
                unsigned log2Bits, const uint64_t* words) {
    put<uint32_t>(out, static_cast<uint32_t>(path.size()));
    out.append(path);
    pad(out);
    put(out, identity.Device);
    put(out, identity.Inode);
    put(out, identity.Size);
    put(out, identity.ModifiedNs);
    put(out, identity.ChangedNs);
    put<uint32_t>(out, log2Bits);
    put<uint32_t>(out, 0);
    out.append(reinterpret_cast<const char*>(words), (size_t{1} << (log2Bits - 6)) * 8);
}

// Call it last: it takes the payload size and checksum from what `out` holds now. The header built
// here is exactly HeaderBytes long, so the replacement shifts nothing.
void EndWrite(std::string& out, uint32_t entries) {
    std::string header(Magic, 8);
    put<uint32_t>(header, Version);
    put<uint32_t>(header, entries);
    put<uint64_t>(header, out.size() - HeaderBytes);
    put<uint64_t>(header, Checksum(std::string_view(out).substr(HeaderBytes)));
    out.replace(0, HeaderBytes, header);
}

// Names the file by 16 hex digits, with leading zeros, of the folder's hash. `indexFolder` must
// end in its delimiter, since the name is simply appended.
AnsiString IndexFileOf(const AnsiString& indexFolder, std::string_view folder) {
    uint64_t h = 0xCBF29CE484222325ull; // FNV-1a
    for (const char ch : folder)
        h = (h ^ static_cast<unsigned char>(ch)) * 0x100000001B3ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.idx", static_cast<unsigned long long>(h));
    return indexFolder + name;
}

AnsiString DefaultIndexFolder() {
    return Os::CacheFolder() + "/zelmora/index/";
}

namespace {
std::optional<int64_t> roomForTest;
int writeErrorForTest = 0;
} // namespace

void SetDiskForTest(std::optional<int64_t> room, int writeError) {
    roomForTest = room;
    writeErrorForTest = writeError;
}

namespace {

int64_t freeSpace(const AnsiString& folder) {
    return roomForTest ? *roomForTest : Os::FreeSpace(folder);
}

bool replace(const AnsiString& file, std::string_view bytes) {
    if (writeErrorForTest) {
        // Sets errno as a real failure would, because writeFault reads the cause from there.
        errno = writeErrorForTest;
        return false;
    }
    return Os::ReplacePrivateFile(file, bytes);
}

} // namespace

} // namespace ContentIndex

const char* IndexFaultText(TIndexFault fault) {
    switch (fault) {
    case TIndexFault::None:
        return "";
    case TIndexFault::Locked:
        return "索引正由另一個執行中的 Zelmora 使用";
    case TIndexFault::CannotWrite:
        return "快取資料夾無法寫入";
    case TIndexFault::DiskFull:
        return "磁碟已滿";
    }
    return "";
}

TIndexSession::TIndexSession(AnsiString indexFolder) : FIndexFolder(std::move(indexFolder)) {}

// The loading thread writes to this object's members, so it must finish before they are destroyed.
TIndexSession::~TIndexSession() {
    Loaded();
}

void TIndexSession::Fail(TIndexFault fault) {
    FReport.Fault = fault;
    FActive = false;
}

bool TIndexSession::Load(const AnsiString& file, const AnsiString& folder) {
    if (!FBytes.Map(file)) return false;
    if (ContentIndex::Read(FBytes.Bytes(), folder, FEntries) == ContentIndex::TReadResult::Ok) {
        FByPath.reserve(FEntries.size());
        bool unique = true;
        // Stops at the first path that occurs twice: emplace then reports false, and the whole
        // index is rejected.
        for (uint32_t i = 0; i < FEntries.size() && unique; ++i)
            unique = FByPath.emplace(FEntries[i].Path, i).second;
        if (unique) {
            // Both arrays start out false, one flag per entry, at the same positions as FEntries.
            FSeen = std::make_unique<std::atomic<bool>[]>(FEntries.size());
            FReplaced = std::make_unique<std::atomic<bool>[]>(FEntries.size());
            return true;
        }
    }
    // The entries and map keys are views into the mapping, so they go before it is unmapped.
    FEntries.clear();
    FByPath.clear();
    FBytes.Unmap();
    Os::RenameFile(file, file + ".bad");
    FSetAside = true;
    return false;
}

namespace {

// The folder above `folder` (both with their final delimiter); empty above the root.
AnsiString parentOf(const AnsiString& folder) {
    if (folder.size() <= 1) return {};
    // The search starts before the final delimiter: for "/a/b/" it finds the slash at 2 and
    // returns "/a/".
    const size_t up = folder.rfind('/', folder.size() - 2);
    return up == AnsiString::npos ? AnsiString() : folder.substr(0, up + 1);
}

// Reads errno, so call it straight after the failing operation, before another call can change it.
TIndexFault writeFault() {
    return errno == ENOSPC || errno == EDQUOT ? TIndexFault::DiskFull : TIndexFault::CannotWrite;
}

} // namespace

// A failure at any step leaves the session inactive with a fault in the report, and the search
// runs without an index.
void TIndexSession::Bind(const AnsiString& folder) {
    FBound = true;
    FReport.On = true;
    FWalked = folder;
    FStartedNs = Os::WallClockNs();
    if (!Os::MakeFolders(FIndexFolder.substr(0, FIndexFolder.size() - 1)) ||
        !Os::CanWriteFolder(FIndexFolder))
        return Fail(writeFault());
    // The folder's own index; without one, the nearest above it; else a new one of its own.
    const AnsiString own = ContentIndex::IndexFileOf(FIndexFolder, folder);
    // Ordered from the folder itself up to the root, so the first index file found is the nearest.
    std::vector<AnsiString> candidates{folder};
    for (AnsiString up = parentOf(folder); !up.empty(); up = parentOf(up))
        candidates.push_back(up);
    FFile = own;
    FFolder = folder;
    Os::TFileIdentity stored;
    for (const AnsiString& candidate : candidates) {
        const AnsiString file = ContentIndex::IndexFileOf(FIndexFolder, candidate);
        if (Os::FileIdentity(file, stored)) {
            FFile = file;
            FFolder = candidate;
            break;
        }
    }
    const Os::TFileLock::TResult locked = FLock.TryLock(FFile + ".lock");
    if (locked == Os::TFileLock::TResult::Held) return Fail(TIndexFault::Locked);
    if (locked == Os::TFileLock::TResult::Failed) return Fail(writeFault());
    // Room for the index as it is and as much again, or the search runs without it.
    const int64_t room = ContentIndex::freeSpace(FIndexFolder);
    // A 10 MiB index needs 21 MiB free: twice its size plus 1 MiB. A negative figure skips the
    // test. The lock is released here because Save does nothing for an inactive session.
    if (room >= 0 && static_cast<uint64_t>(room) < 2 * stored.Size + (1u << 20)) {
        FLock.Release();
        return Fail(TIndexFault::DiskFull);
    }
    FActive = true;
    // Read and checked on a thread of its own while the tree is walked; whoever needs the
    // entries waits for them (Loaded).
    if (stored.Size > 0 || Os::IsFile(FFile))
        FLoaded = std::async(std::launch::async, [this] {
                      try {
                          Load(FFile, FFolder);
                      } catch (...) {
                          // No memory for the entries: the search goes on as with none.
                          FEntries.clear();
                          FByPath.clear();
                      }
                  }).share();
}

// Returns at once if no load was started. The wait also makes the loader's writes visible to the
// calling thread.
void TIndexSession::Loaded() const {
    if (FLoaded.valid()) FLoaded.wait();
}

// For folder "/a/", path "/a/b/c.txt" gives "b/c.txt"; the folder itself gives false. The key is a
// view into `path`, so `path` must outlive it.
bool TIndexSession::KeyOf(const AnsiString& path, std::string_view& key) const {
    if (!FActive || path.size() <= FFolder.size() || path.compare(0, FFolder.size(), FFolder) != 0)
        return false;
    key = std::string_view(path).substr(FFolder.size());
    return true;
}

bool TIndexSession::PassesBy(const TScanInput& in, const Os::TFolder* root,
                             const Trigrams::TQuery& query, Os::TFileIdentity& identity) {
    std::string_view key;
    if (!KeyOf(in.Path, key)) return false;
    Loaded();
    const auto found = FByPath.find(key);
    if (found == FByPath.end()) return false;
    // Marked before the other tests, even if the file must be read after all, so that Save does
    // not have to check whether it still exists.
    FSeen[found->second].store(true, std::memory_order_relaxed);
    if (query.Everything) return false;
    const ContentIndex::TEntry& e = FEntries[found->second];
    // The filter first: a file it may hold the text in is read without a look at it here.
    const std::span<const uint64_t> words(e.Words, size_t{1} << (e.Log2Bits - 6));
    if (Trigrams::MayHold(words, e.Log2Bits, query)) return false;
    // The identity is taken now, not from the walk, so a change since the entry was kept sends the
    // file to be read.
    Os::TFileIdentity now;
    const bool file =
        in.Listed ? Os::ListedFileIdentity(in.Path, root, now) : Os::FileIdentity(in.Path, now);
    if (!file || now != e.Identity) return false;
    identity = now;
    FPassedBy.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool TIndexSession::Takes(const AnsiString& path, const Os::TFileIdentity& identity) const {
    std::string_view key;
    if (identity.Size > ContentIndex::MaxIndexedBytes || !KeyOf(path, key)) return false;
    Loaded();
    const auto found = FByPath.find(key);
    return found == FByPath.end() || FEntries[found->second].Identity != identity;
}

void TIndexSession::Keep(const AnsiString& path, const Os::TFileIdentity& identity,
                         Trigrams::TBuilder& filter, const Os::TFileReader& file) {
    std::string_view key;
    if (!KeyOf(path, key)) return;
    // Entries are kept only for files whose times were settled when this run started: a file
    // changed within one tick of the file system's clock may change again unseen.
    if (!SettledBefore(identity, FStartedNs)) return Forget(key);
    try {
        char block[64 * 1024];
        while (!filter.Done()) {
            // Starts where the search stopped reading, so text already fed is not read again. A
            // read of 0 bytes marks the end of the text there.
            const uint64_t at = filter.Position();
            const size_t n = file.ReadAt(at, block, sizeof block);
            if (n == 0)
                filter.EndAt(at);
            else
                filter.Feed(at, block, n);
        }
        const std::vector<uint64_t> words = filter.Take();
        // In the stored form here, on the worker; the save only strings the entries together.
        thread_local std::string entry;
        entry.clear();
        ContentIndex::WriteEntry(entry, key, identity, filter.Log2Bits(), words.data());
        // Marks the old entry so that Save does not write the path twice, which Load would reject.
        // It may wait for the loader, so it runs before the lock is taken.
        Replace(key);
        std::string path(key);
        std::lock_guard<std::mutex> hold(FLockFresh);
        if (FFreshBytes.empty() ||
            FFreshBytes.back().capacity() - FFreshBytes.back().size() < entry.size()) {
            constexpr size_t ChunkBytes = 1 << 20;
            // Room is reserved up front, so appending an entry does not reallocate the chunk.
            // FFresh keeps a chunk's index and offset, not a pointer, as the vector may move its
            // strings when it grows.
            FFreshBytes.emplace_back().reserve(std::max(ChunkBytes, entry.size()));
        }
        std::string& chunk = FFreshBytes.back();
        FFresh[std::move(path)] = {FFreshBytes.size() - 1, chunk.size(), entry.size()};
        chunk += entry;
    } catch (...) {
        // A read error or a failed allocation: the file's result stands, and no entry is kept.
        Forget(key);
    }
}

void TIndexSession::Replace(std::string_view key) {
    Loaded();
    if (const auto found = FByPath.find(key); found != FByPath.end())
        FReplaced[found->second].store(true, std::memory_order_relaxed);
}

void TIndexSession::Forget(std::string_view key) {
    Replace(key);
    std::lock_guard<std::mutex> hold(FLockFresh);
    try {
        const std::string path(key);
        // An empty record tells Save that the entry leaves, and counts as a change to write. A
        // path that neither the index nor this search holds needs none.
        if (FByPath.count(key) || FFresh.count(path)) FFresh[path] = {};
    } catch (const std::bad_alloc&) {
        // Then the stale entry stays: its identity no longer matches, so it is never trusted.
    }
}

void TIndexSession::Save() {
    // The exchange lets one call through; later ones return here.
    if (!FActive.exchange(false)) return;
    Loaded();
    std::lock_guard<std::mutex> hold(FLockFresh);
    // With nothing learned or dropped, the file stays as it is, including entries for files that
    // have since gone.
    if (!FFresh.empty()) {
        // The walked folder relative to the index's own: "/src/lib/" under "/src/" gives "lib/".
        // Entries outside it were not walked, so they are kept unchecked.
        const std::string_view walked = std::string_view(FWalked).substr(FFolder.size());
        auto gone = [&](uint32_t i) {
            const ContentIndex::TEntry& e = FEntries[i];
            if (FSeen[i].load(std::memory_order_relaxed) || !e.Path.starts_with(walked))
                return false;
            return Os::EntryKind(FFolder + AnsiString(e.Path)) != Os::TEntryKind::FileOrLink;
        };
        // An entry read is copied as it was stored: from its path's length to its last word.
        auto stored = [](const ContentIndex::TEntry& e) {
            // Steps back over the 4-byte length that lies just before the path in the mapping.
            const char* from = e.Path.data() - sizeof(uint32_t);
            const char* to =
                reinterpret_cast<const char*>(e.Words + (size_t{1} << (e.Log2Bits - 6)));
            return std::string_view(from, static_cast<size_t>(to - from));
        };
        std::vector<uint32_t> kept;
        size_t bytes = 0;
        for (uint32_t i = 0; i < FEntries.size(); ++i)
            if (!FReplaced[i].load(std::memory_order_relaxed) && !gone(i)) {
                kept.push_back(i);
                bytes += stored(FEntries[i]).size();
            }
        uint32_t count = static_cast<uint32_t>(kept.size());
        // Records of length 0 add nothing to the count. With 10 old entries, 2 replaced, 1 gone
        // and 3 fresh, 7 are kept and the count is 10.
        for (const auto& [path, f] : FFresh) {
            bytes += f.Length;
            count += f.Length > 0;
        }
        std::string out;
        ContentIndex::BeginWrite(out, FFolder);
        out.reserve(out.size() + bytes);
        for (const uint32_t i : kept)
            out += stored(FEntries[i]);
        for (const auto& [path, f] : FFresh)
            if (f.Length) out.append(FFreshBytes[f.Chunk], f.At, f.Length);
        ContentIndex::EndWrite(out, count);
        if (!ContentIndex::replace(FFile, out)) FReport.Fault = writeFault();
    }
    FFresh.clear();
    FFreshBytes.clear();
    // The entries stay until the session goes: a worker may still look one up.
    FLock.Release();
}

// Does not wait for the loader, so SetAside is final only once the load has ended, as it has after
// Save on an active session.
TIndexReport TIndexSession::Report() const {
    TIndexReport r = FReport;
    r.SetAside = FSetAside.load();
    r.PassedBy = FPassedBy.load(std::memory_order_relaxed);
    return r;
}
