#include "search/FolderWalk.h"

#include "platform/core/Contract.h"
#include "search/MatchRules.h"

#include <algorithm>

std::vector<TEntryKind> DecideEntries(const TWalkRule& rule, const AnsiString& folder,
                                      const std::vector<Os::DirEntry>& entries,
                                      const IgnoreRules::TIgnoreScope* ignore) {
    const TSearchOptions& o = rule.Options;
    std::vector<TEntryKind> kinds;
    kinds.reserve(entries.size());
    std::string path; // an entry's path for the ignore rules, reused
    for (const Os::DirEntry& entry : entries) {
        const AnsiString& name = entry.Name;
        if (name.empty() || name[0] == '.') {
            if (!o.Hidden || name == "." || name == "..") {
                kinds.push_back(TEntryKind::Skipped);
                continue;
            }
        }
        if (rule.Ignore && name == IgnoreRules::RepositoryName) {
            kinds.push_back(TEntryKind::Skipped);
            continue;
        }
        const bool walked =
            entry.IsFolder || (entry.IsLink && o.FollowLinks && Os::IsFolder(folder + name));
        if (ignore && IgnoreRules::Ignored(*ignore, folder, name, walked, path)) {
            kinds.push_back(TEntryKind::Skipped);
            continue;
        }
        if (!walked) {
            kinds.push_back(TEntryKind::File);
            continue;
        }
        const bool excluded =
            std::any_of(o.ExcludeFolders.begin(), o.ExcludeFolders.end(), [&](const AnsiString& p) {
                return MatchRules::NameMatches(p, name, rule.Lead);
            });
        kinds.push_back(excluded ? TEntryKind::Skipped : TEntryKind::Folder);
    }
    return kinds;
}

void PrepareFolder(const TWalkRule& rule, const AnsiString& folder,
                   const IgnoreRules::TScopePtr& outer, TWalkedFolder& f) {
    if (rule.Ignore) f.Ignore = IgnoreRules::Enter(*rule.Ignore, outer, folder, f.Entries);
    f.Kinds = DecideEntries(rule, folder, f.Entries, f.Ignore.get());
    f.Paths.assign(f.Entries.size(), AnsiString());
    f.RegularFile.assign(f.Entries.size(), false);
    f.NeverFile.assign(f.Entries.size(), false);
    for (size_t i = 0; i < f.Entries.size(); ++i) {
        const Os::DirEntry& e = f.Entries[i];
        f.RegularFile[i] = e.IsFile;
        f.NeverFile[i] = !e.IsFile && !e.IsLink && !e.IsFolder;
        if (f.Kinds[i] == TEntryKind::Skipped) continue;
        AnsiString& name = f.Entries[i].Name;
        // A file's path is made as it is listed, in one buffer: its name is all that is kept.
        if (f.Kinds[i] == TEntryKind::File) {
            f.Paths[i] = std::move(name);
            continue;
        }
        AnsiString& path = f.Paths[i];
        path.reserve(folder.size() + name.size() + 1);
        path.append(folder).append(name);
        if (!MatchRules::EndsWithDelimiter(path, rule.Lead)) path += Os::PathDelim;
    }
    f.Entries.clear();
}

TFolderPrefetch::TFolderPrefetch(unsigned threads, size_t ahead, TWalkRule rule, TFolderReadFn read,
                                 const AnsiString& root, IgnoreRules::TScopePtr outer,
                                 TReaderGrowth growth)
    : FRule(std::move(rule)), FRead(std::move(read)), FGrowth(growth), FAhead(ahead ? ahead : 1),
      FThreads(threads ? threads : 1), FMaxThreads(growth.MaxThreads) {
    auto node = std::make_shared<TNode>();
    node->Folder = root;
    node->Outer = std::move(outer);
    node->At = FPlan.insert(FPlan.end(), node);
    for (unsigned t = 0; t < FThreads.load(); ++t)
        FWorkers.emplace_back([this] { Work(); });
}

TFolderPrefetch::~TFolderPrefetch() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWork.notify_all();
    for (std::thread& t : FWorkers)
        t.join();
}

std::vector<std::shared_ptr<TFolderPrefetch::TNode>>
TFolderPrefetch::NodesBelow(const TWalkedFolder& f, unsigned depth) {
    std::vector<std::shared_ptr<TNode>> nodes;
    for (size_t i = 0; i < f.Kinds.size(); ++i) {
        if (f.Kinds[i] != TEntryKind::Folder) continue;
        auto node = std::make_shared<TNode>();
        node->Folder = f.Paths[i];
        node->Depth = depth + 1;
        node->Outer = f.Ignore;
        nodes.push_back(std::move(node));
    }
    return nodes;
}

void TFolderPrefetch::Read(const TWalkedFolder& f) {
    std::vector<std::shared_ptr<TNode>> nodes = NodesBelow(f, FTakenDepth);
    if (nodes.empty()) return;
    {
        std::lock_guard lock(FMutex);
        Insert(FPlan.begin(), nodes);
    }
    WakeFor(nodes.size());
}

void TFolderPrefetch::Insert(TPlan::iterator at, std::vector<std::shared_ptr<TNode>>& nodes) {
    for (std::shared_ptr<TNode>& node : nodes)
        node->At = FPlan.insert(at, node);
}

void TFolderPrefetch::PopFront() {
    FPlan.front()->InPlan = false;
    FPlan.pop_front();
}

void TFolderPrefetch::WakeFor(size_t folders) {
    if (folders >= FThreads.load(std::memory_order_relaxed)) return FWork.notify_all();
    for (size_t i = 0; i < folders; ++i)
        FWork.notify_one();
}

void TFolderPrefetch::Grow() {
    const unsigned storageReads = FStorageReads.load(std::memory_order_relaxed);
    if (storageReads == FStorageReadsSeen || FWorkers.size() >= FMaxThreads) return;
    FStorageReadsSeen = storageReads;
    // Only speed depends on a reader more: when the system gives no thread, the walk goes on with
    // the readers it has.
    try {
        FWorkers.reserve(FWorkers.size() + 1);
        FThreads.fetch_add(1, std::memory_order_relaxed);
        FWorkers.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
        FThreads.store(static_cast<unsigned>(FWorkers.size()), std::memory_order_relaxed);
        FMaxThreads = FWorkers.size(); // and asks for none again
        return;
    }
    std::lock_guard lock(FMutex);
    FAhead = std::max(FAhead, FGrowth.AheadPerReader * FWorkers.size());
}

bool TFolderPrefetch::Take(const AnsiString& folder, TWalkedFolder& out) {
    Grow();
    std::unique_lock lock(FMutex);
    if (FPlan.empty() || FPlan.front()->Folder != folder) {
        // Not the walk's order: nothing read ahead is of use from here on.
        ZELMORA_EXPECT(false);
        while (!FPlan.empty())
            PopFront();
        return false;
    }
    const std::shared_ptr<TNode> node = FPlan.front();
    FTakenDepth = node->Depth;
    // A worker reading it puts its sub-folders right after it before it is done.
    if (node->State == TNode::Reading) {
        // A folder's read takes some microseconds, less than going to sleep and being woken:
        // the walk looks again a while before it sleeps.
        lock.unlock();
        for (int spin = 0; spin < 200 && node->State != TNode::Done; ++spin)
            std::this_thread::yield();
        lock.lock();
        FWalkWaits = true;
        FDone.wait(lock, [&] { return node->State == TNode::Done; });
        FWalkWaits = false;
    }
    PopFront();
    // A folder came into reach: a sleeping worker is woken for a run of them.
    bool wake = false;
    if (FPlan.size() >= FAhead && FSleeping > 0 && ++FCameIntoReach >= WakeRun) {
        FCameIntoReach = 0;
        wake = true;
    }
    lock.unlock();
    if (wake) FWork.notify_one();
    if (node->State == TNode::Waiting) return false;
    out = std::move(node->Result);
    return true;
}

void TFolderPrefetch::Pass() {
    std::lock_guard lock(FMutex);
    if (FPlan.empty()) return;
    // The folder and what a worker found below it.
    const unsigned depth = FPlan.front()->Depth;
    PopFront();
    while (!FPlan.empty() && FPlan.front()->Depth > depth)
        PopFront();
}

std::shared_ptr<TFolderPrefetch::TNode> TFolderPrefetch::NextToRead() {
    size_t n = 0;
    for (auto it = FPlan.begin(); it != FPlan.end() && n < FAhead; ++it, ++n)
        if ((*it)->State == TNode::Waiting) return *it;
    return nullptr;
}

bool TFolderPrefetch::ReadOnWorker(TNode& node, uint64_t& blocks) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    TWalkedFolder& f = node.Result;
    try {
        f.Read = FRead(node.Folder, f.Entries);
        if (f.Read == Os::TFolderRead::Read) PrepareFolder(FRule, node.Folder, node.Outer, f);
        f.Entries = {}; // freed on the thread that made it
    } catch (const ETooManyOpenFilesError&) {
        // An ignore file not opened: short of descriptors, as a folder not opened.
        f.Read = Os::TFolderRead::NoDescriptors;
        f.Entries.clear();
    } catch (...) {
        f.Read = Os::TFolderRead::Failed;
        f.Error = std::current_exception();
        f.Entries.clear();
    }
    // Only a slow read asks the system, once, whether the thread waited for storage.
    if (Clock::now() - start <= FGrowth.Slow) return false;
    if (!FGrowth.CountBlocks) return true;
    const uint64_t before = blocks;
    blocks = Os::BlocksReadByThisThread();
    return blocks > before;
}

void TFolderPrefetch::Work() {
    uint64_t blocks = Os::BlocksReadByThisThread(); // read from storage by this thread so far
    std::unique_lock lock(FMutex);
    for (;;) {
        std::shared_ptr<TNode> node;
        while (!FStop && (node = NextToRead()) == nullptr) {
            ++FSleeping;
            FWork.wait(lock);
            --FSleeping;
        }
        if (FStop) return;
        node->State = TNode::Reading;
        lock.unlock();
        // The node is this worker's until Done: the walk waits for it, or has passed it by.
        if (ReadOnWorker(*node, blocks)) FStorageReads.fetch_add(1, std::memory_order_relaxed);
        TWalkedFolder& f = node->Result;
        std::vector<std::shared_ptr<TNode>> below;
        if (f.Read == Os::TFolderRead::Read) below = NodesBelow(f, node->Depth);
        lock.lock();
        // Its sub-folders go right after it, as depth first, pre-order has them; unless the walk
        // passed it by meanwhile (the walk takes it only once it is done).
        size_t inPlan = 0;
        if (node->InPlan && !below.empty()) {
            Insert(std::next(node->At), below);
            inPlan = below.size();
        }
        node->State = TNode::Done;
        const bool walkWaits = FWalkWaits;
        if (!walkWaits && FSleeping == 0) continue;
        lock.unlock();
        if (walkWaits) FDone.notify_one();
        // This worker looks for the next folder itself: the others for the rest.
        if (inPlan > 1) WakeFor(inPlan - 1);
        lock.lock();
    }
}
