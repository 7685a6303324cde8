#pragma once
// The walk's folders: which entries of a folder the walk keeps (the one place that decides it),
// and the workers that read folders ahead of the walk, in the order the walk will need them.
//
// The walk stays on the calling thread and makes exactly the serial sequence: it takes each
// folder's entries from TFolderPrefetch::Take at the moment the serial walk would read the folder,
// pumps before each entry, and goes down into each kept folder as it meets it. What the workers
// do is only to have read the folders by then. Every folder the walk goes down into was announced
// by the walk itself (Announce, with its parent's entries), so the workers read folders in walk
// order: a folder's sub-folders come before its later siblings, as depth first, pre-order says.

#include "platform/core/Classes.h"
#include "platform/core/CodePage.h"
#include "platform/os/Files.h"
#include "search/IgnoreRules.h"
#include "search/SearchOptions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What the walk does with one entry of a folder.
enum class TEntryKind : uint8_t {
    Skipped, // left out: "." and "..", a hidden name, an excluded folder, an ignored entry
    File,    // listed
    Folder,  // walked into (a folder, or under the options a link to one)
};

// The walk's options as values, for any thread.
struct TWalkRule {
    TSearchOptions Options;
    CodePage::LeadByteTable Lead{};
    // With the ignore files followed: what the search read once for them; null otherwise.
    std::shared_ptr<const IgnoreRules::TIgnoreSetup> Ignore;
};

// The seam where a folder's entries are decided: from the folder (with its final delimiter), the
// entries its read gave, in order, and the ignore rules in force in it (null: none), what the
// walk does with each. Pure but for the look at a link's target when links are followed.
std::vector<TEntryKind> DecideEntries(const TWalkRule& rule, const AnsiString& folder,
                                      const std::vector<Os::DirEntry>& entries,
                                      const IgnoreRules::TIgnoreScope* ignore = nullptr);

// A folder's read as the walk uses it.
struct TWalkedFolder {
    Os::TFolderRead Read = Os::TFolderRead::Unlistable;
    std::exception_ptr Error; // the read raised it (Read is then Failed)
    // What the read gave, until PrepareFolder has taken what the walk needs from it (a reader
    // frees it on its own thread, the walk keeps its room for its next folder).
    std::vector<Os::DirEntry> Entries;
    std::vector<TEntryKind> Kinds; // one per entry, when Read
    // One per entry, when Read: the name of a file (the walk lists the folder's path and it) or
    // the path of a folder the walk goes down into, with its final delimiter; empty for a skipped
    // entry.
    std::vector<AnsiString> Paths;
    std::vector<bool> RegularFile; // one per entry: the read reported a regular file
    // One per entry: the read reported neither a regular file nor a link nor a folder (a FIFO, a
    // socket, a device), which never was a file to search.
    std::vector<bool> NeverFile;
    // The ignore rules in force in the folder, its own files read, for the folders below it;
    // null outside a repository or without the option.
    IgnoreRules::TScopePtr Ignore;
};

// Fills in the ignore rules, kinds, paths and file types of a folder read whole (Read), by
// DecideEntries under the rules in force in the folder it is in (`outer`), and empties its entries
// (keeping their room for the next read).
void PrepareFolder(const TWalkRule& rule, const AnsiString& folder,
                   const IgnoreRules::TScopePtr& outer, TWalkedFolder& f);

// Reads a folder for the walk: Os::ReadFolder, or what a test puts in its place.
using TFolderReadFn = std::function<Os::TFolderRead(const AnsiString&, std::vector<Os::DirEntry>&)>;

// How the folder readers grow when folders come from storage (TFolderPrefetch).
struct TReaderGrowth {
    unsigned MaxThreads = 0;    // the readers at most; fewer than the start: no growth
    size_t AheadPerReader = 16; // the reach with n readers: at least n times this
    // A read counts as waiting for storage when it took longer than this and its thread had
    // blocks read from storage since it last looked; without CountBlocks (tests), every read
    // that took longer counts.
    std::chrono::microseconds Slow{1000};
    bool CountBlocks = true;
};

// The folders the walk will go down into, in its order as far as it is known (the plan), and the
// workers that read them. A worker reads the first unread folder among the plan's first `ahead`
// and puts the sub-folders it finds right after it, so that the plan stays in the walk's order
// and the workers keep ahead of the walk at every depth. The walk takes the first folder of the
// plan: read by a worker (waited for while one reads it), or not yet, and then the walk reads it
// itself and hands its entries back (Read) for the plan to go on from.
//
// Folders that come from storage (a cold cache) take a disk's round trip each, and then more
// readers at once, reaching further ahead, are what keeps the walk fed: a read that waited for
// storage lets the walk add a reader, up to `TReaderGrowth::MaxThreads`, and each reader lets the
// plan's reach grow by `TReaderGrowth::AheadPerReader` folders. From the cache, the readers stay as
// many as they started (past 4 they only contend for the kernel's locks).
class TFolderPrefetch {
public:
    // `threads` workers read folders with `read` and decide their entries with `rule`, at most
    // `ahead` folders past the one the walk is in, from `root` (with its final delimiter, under
    // the ignore rules `outer`) on. One thread, the walk, calls the rest.
    TFolderPrefetch(unsigned threads, size_t ahead, TWalkRule rule, TFolderReadFn read,
                    const AnsiString& root, IgnoreRules::TScopePtr outer = nullptr,
                    TReaderGrowth growth = {});
    // Stops the workers and waits for them (a read under way is finished).
    ~TFolderPrefetch();
    TFolderPrefetch(const TFolderPrefetch&) = delete;
    TFolderPrefetch& operator=(const TFolderPrefetch&) = delete;

    // The next folder the walk goes down into, which is the first of the plan: its read, or false
    // when no worker read it. Either way it leaves the plan.
    bool Take(const AnsiString& folder, TWalkedFolder& out);
    // The walk read the folder it took last itself, whole: its sub-folders come next.
    void Read(const TWalkedFolder& f);
    // The walk passes over the next folder (a link loop): it leaves the plan with all below it.
    void Pass();
    // The reads that waited for storage so far: while it grows, the walk's folders come from
    // the disk.
    unsigned StorageReads() const { return FStorageReads.load(std::memory_order_relaxed); }

private:
    struct TNode {
        AnsiString Folder;
        unsigned Depth = 0; // below the root
        IgnoreRules::TScopePtr Outer; // the rules in force in the folder it is in
        enum TState : uint8_t { Waiting, Reading, Done };
        // Written under FMutex; read without it only by the walk, waiting for Done.
        std::atomic<TState> State{Waiting};
        bool InPlan = true;                             // false once taken or passed; under FMutex
        std::list<std::shared_ptr<TNode>>::iterator At; // its place in the plan while InPlan
        TWalkedFolder Result;
    };
    using TPlan = std::list<std::shared_ptr<TNode>>;
    // Puts `nodes` into the plan before `at`, in order. Under FMutex.
    void Insert(TPlan::iterator at, std::vector<std::shared_ptr<TNode>>& nodes);
    // Takes the first node out of the plan. Under FMutex.
    void PopFront();
    void Work();
    // The first waiting node among the first FAhead of the plan; null when none. Under FMutex.
    std::shared_ptr<TNode> NextToRead();
    // A node for each sub-folder of `f`, a level below `depth`.
    static std::vector<std::shared_ptr<TNode>> NodesBelow(const TWalkedFolder& f, unsigned depth);
    // Wakes a worker for each of `folders` new folders in reach, as many as there are. Called
    // without FMutex, so that a woken worker does not wait for it.
    void WakeFor(size_t folders);
    // Folders that came into reach as the walk took one: a worker is woken once WakeRun of them
    // wait and a worker sleeps.
    static constexpr size_t WakeRun = 8;
    // Reads the node's folder on a worker into its result; true when it waited for storage.
    bool ReadOnWorker(TNode& node, uint64_t& blocks);
    // The walk adds a reader when a read waited for storage since it last looked.
    void Grow();

    const TWalkRule FRule;
    const TFolderReadFn FRead;
    const TReaderGrowth FGrowth;
    size_t FAhead;                          // under FMutex; grows with the readers
    std::atomic<unsigned> FThreads;         // the workers' count, read by the workers themselves
    std::atomic<unsigned> FStorageReads{0}; // reads that waited for storage, counted by workers
    unsigned FStorageReadsSeen = 0;         // the walk's own: those it grew for
    size_t FMaxThreads;                     // the walk's own: FGrowth's, or as many as it got
    std::mutex FMutex;
    std::condition_variable FWork; // a node to read, or stop
    std::condition_variable FDone; // a node was read
    // The folders the walk will go down into, in its order as far as known; under FMutex. A
    // node's sub-folders, once a worker read it, follow it (deeper), then its later siblings.
    TPlan FPlan;
    bool FStop = false;
    // Workers asleep for want of a folder in reach, and folders that came into reach since one
    // was woken for them; under FMutex. A worker is woken for a run of them, not for each.
    unsigned FSleeping = 0;
    size_t FCameIntoReach = 0;
    bool FWalkWaits = false;           // the walk sleeps on FDone; under FMutex
    unsigned FTakenDepth = 0;          // of the folder taken last; the walk's own
    std::vector<std::thread> FWorkers; // the walk's own: made, added to and joined by it
};
