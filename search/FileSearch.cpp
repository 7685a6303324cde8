#include "search/FileSearch.h"

#include "platform/core/CodePage.h"
#include "platform/os/FileReader.h"
#include "platform/os/Files.h"
#include "platform/os/Memory.h"
#include "search/LineScanner.h"
#include "search/MatchRules.h"
#include "search/OrderedPool.h"
#include "search/PathSequence.h"
#include "search/TextMatcher.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

TdmFileSearch* dmFileSearch = nullptr;

namespace SearchWork {

// What a scan needs, as values: a worker reads no process-wide state.
struct TScanSettings {
    AnsiString Needle;
    CodePage::LeadByteTable Lead;
    size_t BlockSize;
    TSearchOptions Options;
    int Page = 0;                          // the code page a pattern reads its bytes in
    std::shared_ptr<const TTextRule> Rule; // null for the plain search

    // The same search: a result of one is a result of the other.
    bool SameSearch(const TScanSettings& o) const {
        return Needle == o.Needle && Lead == o.Lead && Options == o.Options && Page == o.Page;
    }
};

// One file for a content filter's worker.
struct TScanInput {
    AnsiString Path;
    bool Listed = false; // the walk's folder read reported a regular file under this path
};

// One file as a content filter's worker saw it.
struct TScanOutcome {
    bool Hit = false;
    TdmFileSearch::TKeptCount Kept;
    std::exception_ptr Error; // raised by the calling thread at this path's place in the list
};

} // namespace SearchWork

namespace {

using SearchWork::TScanInput;
using SearchWork::TScanOutcome;
using SearchWork::TScanSettings;

// Paths handed to the workers and not yet taken: bounds the memory of the read-ahead (a path and
// a small result each) while leaving the workers room to get past a large file.
constexpr size_t MaxInFlight = 1024;
// Candidates the walk collects before it hands them to the workers in one run.
constexpr size_t FeedRun = 16;
// Results the calling thread takes off the pool at once.
constexpr size_t MaxTakenAtOnce = 64;
// How long the calling thread waits for the next result before it pumps again: short enough that
// the window repaints and a cancel is felt at once while a large file is scanned.
constexpr auto WaitSlice = std::chrono::milliseconds(10);

// Faults in a list's storage a block ahead of what a loop adds to it, one call per block: a large
// array is a fresh mapping, faulted in page by page otherwise. Only what is about to be filled is
// faulted in, so the list takes no more memory than it would. `to` is the first element not
// faulted in yet, kept by the caller between calls.
template <class V> void faultAhead(V& list, size_t& to) {
    constexpr size_t Block = 256 * 1024;
    if (list.size() == list.capacity()) {
        list.reserve(std::max<size_t>(256, 2 * list.capacity()));
        to = list.size();
    }
    if (list.size() < to) return;
    const size_t n = std::min(list.capacity() - list.size(), Block / sizeof(*list.data()));
    Os::Prefault(list.data() + list.size(), n * sizeof(*list.data()));
    to = list.size() + n;
}

// Whether a path's extension passes the ticked items (the extension filter's test).
bool extensionPasses(const AnsiString& path, const TStringList& exts,
                     const CodePage::LeadByteTable& lead) {
    const AnsiString ext = MatchRules::ExtractFileExt(path, lead);
    return std::any_of(exts.begin(), exts.end(), [&](const AnsiString& item) {
        return MatchRules::TextMatches(ext, item, lead);
    });
}

int clampCount(int64_t count) {
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

std::exception_ptr openError(const AnsiString& path) {
    return std::make_exception_ptr(EFOpenError(FormatMessage(Messages::FOpenError, {path})));
}

// Counts the lines of the open file holding the needle, to its end, unless `stop` turns true
// (then `stopped` is set and the count is partial). Raises EReadError.
int64_t countToEnd(Os::TFileReader& file, TLineScanner& scanner, const TScanSettings& s,
                   TScanBuffer& buffer, const std::atomic<bool>& stop, bool& stopped) {
    auto read = [&](char* dst, size_t max) -> size_t {
        if (stop.load(std::memory_order_relaxed)) {
            stopped = true;
            return 0;
        }
        return file.Read(dst, max);
    };
    return scanner.Run(read, buffer, s.BlockSize, false);
}

// The folder a walk started from, open, so that a worker opens the files below it from there:
// the folder's own part of each path is not walked again for every file.
struct TWalkRoot {
    int Fd = -1;
    AnsiString Path; // with its final delimiter
};

// The content filter's test of one file, run on a worker: whether some line holds the needle, and
// on a hit the count of all such lines, kept with the identity of the file that was read.
void scanForHit(const TScanInput& in, const TScanSettings& s, const TWalkRoot& root,
                TScanBuffer& buffer, const std::atomic<bool>& stop, TScanOutcome& out) {
    const AnsiString& path = in.Path;
    try {
        Os::TFileReader file;
        const bool below = root.Fd >= 0 && path.compare(0, root.Path.size(), root.Path) == 0;
        switch (!in.Listed ? file.Open(path)
                : below    ? file.OpenListedFile(path, root.Fd, root.Path.size())
                           : file.OpenListedFile(path)) {
        case Os::TFileReader::TOpenResult::NotAFile:
            return;
        case Os::TFileReader::TOpenResult::Denied:
            out.Error = openError(path);
            return;
        case Os::TFileReader::TOpenResult::Opened:
            break;
        }
        TLineScanner scanner(s.Needle, s.Lead, s.Rule);
        bool stopped = false;
        try {
            const int64_t count = countToEnd(file, scanner, s, buffer, stop, stopped);
            out.Hit = count > 0;
            out.Kept = {file.Identity(), count, !stopped};
        } catch (const EReadError&) {
            // The test itself ends at the first matching line: a read error after one is no
            // error of the test, only of the count, which the fill then takes afresh.
            if (scanner.Count() == 0) throw;
            out.Hit = true;
        }
    } catch (...) {
        // Carried to the GUI thread, which raises it at this path's place in list order.
        out.Error = std::current_exception();
    }
}

// The size and count of one file for the result list: from the kept count when the file still
// has the identity it was counted at, otherwise from one open of the file.
void factsOf(const AnsiString& path, const TdmFileSearch::TKeptCount& kept, const TScanSettings& s,
             TScanBuffer& buffer, const std::atomic<bool>& stop, TdmFileSearch::TFileFacts& out) {
    try {
        Os::TFileIdentity now;
        if (kept.Counted && Os::FileIdentity(path, now) && now == kept.Identity) {
            out.Size = now.Size;
            out.Count = clampCount(kept.Count);
            return;
        }
        Os::TFileReader file;
        if (file.Open(path) != Os::TFileReader::TOpenResult::Opened) {
            out.Error = openError(path);
            return;
        }
        out.Size = file.Identity().Size;
        TLineScanner scanner(s.Needle, s.Lead, s.Rule);
        bool stopped = false;
        out.Count = clampCount(countToEnd(file, scanner, s, buffer, stop, stopped));
    } catch (...) {
        // Carried to the GUI thread, which raises it at this row's place in list order.
        out.Error = std::current_exception();
    }
}

} // namespace

// A content filter's scan settings and, with several threads, its workers. ExpectSearch starts
// one before the walk: the walk hands the workers each candidate (a file whose extension passes)
// while the window has room and no candidate before it was left out, and takes the results off
// them as they come, to keep the window open; the content filter then goes on from there.
struct TdmFileSearch::TContentRun {
    enum class TStage { Expected, Walking, Listed, Filtered };
    using TPool = TOrderedPool<TScanInput, TScanOutcome, TScanBuffer>;
    enum TEarly : uint8_t { Miss, Hit, Failed };

    TContentRun(TScanSettings settings, unsigned threads) : Settings(std::move(settings)) {
        if (threads > 1)
            Pool.emplace(threads, MaxInFlight,
                         [this](const TScanInput& in, TScanOutcome& out, TScanBuffer& buffer,
                                const std::atomic<bool>& stop) {
                             scanForHit(in, Settings, Root, buffer, stop, out);
                         });
    }

    ~TContentRun() {
        Pool.reset(); // the workers are done with the root before it is closed
        if (Root.Fd >= 0) ::close(Root.Fd);
    }

    // Opens the folder the walk starts from (given with its final delimiter). Before the first
    // file is fed: the workers read it after that.
    void SetRoot(const AnsiString& folder) {
        Root.Fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        Root.Path = folder;
    }

    // A file the walk found.
    void Offer(const AnsiString& path, bool listed) {
        if (!extensionPasses(path, Exts, Settings.Lead)) return;
        Candidates.Add(path);
        Listed.push_back(listed);
        if (Candidates.Count() - Fed >= FeedRun) Exchange();
    }

    // Hands the workers the candidates not fed yet, in order, as far as the window has room,
    // and takes off the results that are done, keeping them as Early. In runs: one lock of the
    // pool for many files.
    void Exchange() {
        Pool->FeedSome(Candidates.Count() - Fed, [this](size_t) {
            Feeder.Next();
            return TScanInput{Feeder.Path(), Listed[Fed++]};
        });
        Pool->TakeSome(std::chrono::milliseconds(0), SIZE_MAX,
                       [this](TScanInput&&, TScanOutcome&& r) {
                           if (r.Error) {
                               Early.push_back(Failed);
                               EarlyErrors.push_back(r.Error);
                           } else if (r.Hit) {
                               Early.push_back(Hit);
                               EarlyKept.push_back(r.Kept);
                           } else {
                               Early.push_back(Miss);
                           }
                       });
    }

    const TScanSettings Settings; // before Pool: the workers read it until the pool is gone
    TWalkRoot Root;
    std::optional<TPool> Pool;

    // What the walk did ahead of the filters.
    TStringList Exts; // the ticks the candidates were chosen by
    TStage Stage = TStage::Expected;
    TPathSequence Candidates;                  // in walk order
    TPathSequence::TReader Feeder{Candidates}; // at the last one fed
    std::vector<bool> Listed;  // of each, whether the folder read reported a regular file
    size_t Fed = 0;            // the first candidates handed to the workers
    std::vector<TEarly> Early; // the results taken off the workers, for the first candidates
    std::vector<TKeptCount> EarlyKept;           // one per Hit
    std::vector<std::exception_ptr> EarlyErrors; // one per Failed
};

unsigned TdmFileSearch::DefaultThreads() {
    // One more than the hardware's threads: a worker waits in the kernel for part of every file
    // (the page cache, the disk when cold), and the extra one keeps a core busy meanwhile. More
    // cost more than they give once the walk overlaps the content: on 2 cores, warm, 3 workers
    // took 0.90x the time of 4 on a source tree and 0.92x on the generated corpus (cold, 4 were
    // 5 % faster).
    return std::clamp(std::thread::hardware_concurrency() + 1, 2u, 32u);
}

TdmFileSearch::TdmFileSearch(TComponent* owner, TSearchHost* host)
    : TComponent(owner), FHost(host) {}

TdmFileSearch::~TdmFileSearch() = default;

bool TdmFileSearch::Pump() {
    if (!FHost) return true;
    FHost->ProcessMessages();
    return FHost->Running();
}

void TdmFileSearch::ExpectSearch(const TStringList& exts, AnsiString text) {
    FAhead.reset();
    ++FAheadSerial;
    if (FThreads <= 1) return;
    FAhead = std::make_unique<TContentRun>(Settings(std::move(text)), FThreads);
    FAhead->Exts = exts;
}

TdmFileSearch::TContentRun* TdmFileSearch::Ahead(uint64_t serial) const {
    return serial && serial == FAheadSerial ? FAhead.get() : nullptr;
}

void TdmFileSearch::ListFiles(AnsiString folder, TStringList& files) {
    // The read-ahead is for the walk it was expected for, into an empty list.
    uint64_t ahead = 0;
    if (FAhead && FAhead->Stage == TContentRun::TStage::Expected && files.Count() == 0 &&
        !folder.empty()) {
        FAhead->Stage = TContentRun::TStage::Walking;
        ahead = FAheadSerial;
        // The walk keeps a core: it is what the workers wait for.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        FAhead->Pool->SetActiveLimit(cores > 1 ? cores - 1 : 1);
    } else {
        FAhead.reset();
    }
    if (folder.empty()) throw ERangeError(AnsiString(Messages::RangeError));
    if (!MatchRules::EndsWithDelimiter(folder, CodePage::LeadBytes())) folder += Os::PathDelim;
    FListFaultedTo = files.Items().size();
    if (TContentRun* run = Ahead(ahead)) run->SetRoot(folder);
    Walk(folder, files, ahead);
    if (TContentRun* run = Ahead(ahead)) {
        run->Exchange();
        run->Pool->SetActiveLimit(~0u);
        // An interrupted walk ends the search: what was read ahead is of no use.
        if (FHost && !FHost->Running())
            FAhead.reset();
        else
            run->Stage = TContentRun::TStage::Listed;
    }
}

void TdmFileSearch::Walk(const AnsiString& folder, TStringList& files, uint64_t ahead) {
    // The folder's entries are read whole and the folder closed before any sub-folder is walked:
    // the order is the same, and the depth of a tree never runs into the open-file limit.
    std::vector<Os::DirEntry> entries;
    if (!Os::ReadFolder(folder, entries)) return;
    // The list grows by a path per file: the heap it grows into is faulted in a few MB at a time.
    Os::PrefaultHeap();
    size_t n = 0;
    for (Os::DirEntry& entry : entries) {
        if (!Pump()) return;
        if ((++n & 255) == 0) Os::PrefaultHeap();
        if (entry.Name.empty() || entry.Name[0] == '.') continue;
        AnsiString path = folder + entry.Name;
        if (entry.IsFolder) {
            if (!MatchRules::EndsWithDelimiter(path, CodePage::LeadBytes())) path += Os::PathDelim;
            Walk(path, files, ahead);
        } else {
            // A search started inside a pump replaced or dropped the read-ahead: then this walk
            // feeds it no more.
            if (TContentRun* run = Ahead(ahead)) run->Offer(path, entry.IsFile);
            faultAhead(files.Items(), FListFaultedTo);
            files.Add(std::move(path));
        }
    }
}

void TdmFileSearch::FilterByExtension(TStringList& files, const TStringList& exts) {
    uint64_t ahead = 0;
    if (FAhead && FAhead->Stage == TContentRun::TStage::Listed && FAhead->Exts == exts)
        ahead = FAheadSerial;
    else
        FAhead.reset();
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes();
    TStringList kept;
    kept.Items().reserve(static_cast<size_t>(files.Count()));
    size_t keptFaultedTo = 0;
    for (int i = 0; i < files.Count(); ++i) {
        if (!Pump()) {
            if (Ahead(ahead)) FAhead.reset();
            return;
        }
        if ((i & 255) == 0) Os::PrefaultHeap(); // the kept copies grow the heap
        if (extensionPasses(files[i], exts, lead)) {
            faultAhead(kept.Items(), keptFaultedTo);
            kept.Add(files[i]);
        }
    }
    files.Items() = std::move(kept.Items());
    if (TContentRun* run = Ahead(ahead)) run->Stage = TContentRun::TStage::Filtered;
}

void TdmFileSearch::FilterByContent(TStringList& files, AnsiString text) {
    // The run the walk started, if it read ahead for this very text; otherwise a fresh one.
    std::unique_ptr<TContentRun> run;
    TScanSettings settings = Settings(text);
    if (FAhead && FAhead->Stage == TContentRun::TStage::Filtered &&
        FAhead->Settings.SameSearch(settings))
        run = std::move(FAhead);
    FAhead.reset();
    if (!run) run = std::make_unique<TContentRun>(std::move(settings), FThreads);
    auto& pool = run->Pool;
    const TPathSequence& candidates = run->Candidates;
    // Two places in the walk's candidates: the one taken next, and the one fed next.
    TPathSequence::TReader taken(candidates), feeding(candidates);
    for (size_t k = 0; k < run->Fed; ++k)
        feeding.Next();
    size_t fed = run->Fed;
    size_t hits = 0, errors = 0;
    std::deque<std::pair<TScanInput, TScanOutcome>> ready; // taken off the pool, not yet used
    TStringList kept;
    std::vector<TKeptCount> counts;
    for (int i = 0; i < files.Count(); ++i) {
        if (!Pump()) return; // the pool, if any, stops its workers on the way out
        const size_t at = static_cast<size_t>(i);
        if (pool && at < run->Early.size()) {
            // Read while the tree was walked: used only for the very path at this place.
            if (taken.Next() && taken.Path() == files[i]) {
                switch (run->Early[at]) {
                case TContentRun::Failed:
                    std::rethrow_exception(run->EarlyErrors[errors++]);
                case TContentRun::Hit:
                    kept.Add(files[i]);
                    counts.push_back(run->EarlyKept[hits++]);
                    break;
                case TContentRun::Miss:
                    break;
                }
                continue;
            }
            pool.reset(); // not the walk's list: the rest is taken on this thread
        }
        if (pool) {
            if (ready.empty()) {
                // Feeds what the window has room for, and takes what is done, in runs: one
                // lock of the pool per run, not per path.
                const size_t count = static_cast<size_t>(files.Count());
                pool->FeedSome(fed < count ? count - fed : 0, [&](size_t) {
                    const AnsiString& path = files[static_cast<int>(fed)];
                    // The folder read's word on the file's type holds only for the walk's path.
                    const bool listed = fed < candidates.Count() && feeding.Next() &&
                                        feeding.Path() == path && run->Listed[fed];
                    ++fed;
                    return TScanInput{path, listed};
                });
                auto sink = [&](TScanInput&& in, TScanOutcome&& r) {
                    ready.emplace_back(std::move(in), std::move(r));
                };
                while (!pool->TakeSome(WaitSlice, MaxTakenAtOnce, sink) && pool->Pending() > 0)
                    if (!Pump()) return;
            }
            if (!ready.empty() && ready.front().first.Path == files[i]) {
                const TScanOutcome& r = ready.front().second;
                if (r.Error) std::rethrow_exception(r.Error);
                if (r.Hit) {
                    kept.Add(files[i]);
                    counts.push_back(r.Kept);
                }
                ready.pop_front();
                continue;
            }
            // The list changed under a pump (a search started inside it failed and left the
            // dialog running): the rest is taken on this thread, from the list as it is now.
            pool.reset();
        }
        if (FileContains(files[i], text)) {
            kept.Add(files[i]);
            counts.emplace_back();
        }
    }
    files.Items() = std::move(kept.Items());
    FKept = std::move(counts);
    FKeptSearch = std::make_unique<TScanSettings>(run->Settings);
}

bool TdmFileSearch::FileContains(AnsiString path, AnsiString text) {
    return ScanFile(path, text, true) > 0;
}

int TdmFileSearch::CountMatchingLines(AnsiString path, AnsiString text) {
    const int64_t count = ScanFile(path, text, false);
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

std::vector<TdmFileSearch::TFileFacts> TdmFileSearch::FileFacts(const TStringList& paths,
                                                                const AnsiString& text) {
    const TScanSettings settings = Settings(text);
    const bool keptUsable = FKeptSearch && FKeptSearch->SameSearch(settings);
    struct TInput {
        AnsiString Path;
        TKeptCount Kept;
    };
    auto input = [&](int i) {
        const bool have = keptUsable && static_cast<size_t>(i) < FKept.size();
        return TInput{paths[i], have ? FKept[static_cast<size_t>(i)] : TKeptCount{}};
    };
    auto job = [&settings](const TInput& in, TFileFacts& out, TScanBuffer& buffer,
                           const std::atomic<bool>& stop) {
        factsOf(in.Path, in.Kept, settings, buffer, stop, out);
    };
    std::vector<TFileFacts> facts;
    facts.reserve(static_cast<size_t>(paths.Count()));
    if (FThreads <= 1) {
        const std::atomic<bool> never{false};
        for (int i = 0; i < paths.Count(); ++i) {
            job(input(i), facts.emplace_back(), FBuffer, never);
            if (facts.back().Error) break;
        }
        return facts;
    }
    TOrderedPool<TInput, TFileFacts, TScanBuffer> pool(FThreads, MaxInFlight, job);
    int fed = 0;
    for (int i = 0; i < paths.Count(); ++i) {
        while (fed < paths.Count() && pool.CanFeed())
            pool.Feed(input(fed++));
        TInput in;
        TFileFacts& f = facts.emplace_back();
        while (!pool.TryTake(WaitSlice, in, f)) {
        }
        if (f.Error) break;
    }
    return facts;
}

int64_t TdmFileSearch::ScanFile(const AnsiString& path, const AnsiString& text, bool stopAtFirst) {
    Os::TFileReader file;
    switch (file.Open(path)) {
    case Os::TFileReader::TOpenResult::NotAFile:
        return 0;
    case Os::TFileReader::TOpenResult::Denied:
        throw EFOpenError(FormatMessage(Messages::FOpenError, {path}));
    case Os::TFileReader::TOpenResult::Opened:
        break;
    }
    TLineScanner scanner(text, CodePage::LeadBytes(), Settings(text).Rule);
    auto read = [&file](char* dst, size_t max) { return file.Read(dst, max); };
    return scanner.Run(read, FBuffer, FBlockSize, stopAtFirst);
}

SearchWork::TScanSettings TdmFileSearch::Settings(const AnsiString& text) {
    TScanSettings s{text, CodePage::LeadBytes(), FBlockSize, FOptions, CodePage::GetACP(), {}};
    if (FOptions.PlainMatch()) return s;
    // One rule per text and options: a pattern is compiled once, not for every file.
    if (!FRule || !FRuleFor->SameSearch(s)) {
        FRule = std::make_shared<const TTextRule>(text, s.Lead, s.Page, FOptions);
        FRuleFor = std::make_unique<TScanSettings>(s);
    }
    s.Rule = FRule;
    return s;
}
