#pragma once
// The content filter's read-ahead: the workers that read files ahead of the calling thread, what
// they scan with, the walk's root folder they open files from, and what the walk handed them
// before the filters ran. One type owns all of it, and one rule moves it from phase to phase.
//
// Stages, and the one phase call that may adopt the read-ahead at each (TReadAheadSlot::Adopt);
// a phase adopts it when it brings what the read-ahead was started for:
//
//   stage      adopted by           when                               then
//   Expected   ListFiles            the list is empty, a folder given  Walking (fed by the walk)
//   Walking    (the walk's end)     the flag is still set              Listed
//   Listed     FilterByExtension    the ticks it was told              Filtering
//   Filtering  (that filter's end)  the filter ran to its end          Filtered
//   Filtered   FilterByContent      the same search (text, lead bytes, Taken: that filter owns it
//                                   options) it was told               to its end
//
// Every other phase call, a failed adoption, an interrupted phase and a search started inside a
// pump (ExpectSearch again) drop it: Drop stops the workers, then closes the root folder. Only
// speed depends on it: a dropped read-ahead leaves the filters to read as usual.

#include "platform/core/Classes.h"
#include "platform/os/FileReader.h"
#include "search/FileScan.h"
#include "search/LineScanner.h"
#include "search/MatchRules.h"
#include "search/OrderedPool.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ReadAheadLimits {
// Paths handed to the workers and not yet taken: bounds the memory of the read-ahead (a path and
// a small result each) while leaving the workers room to get past a large file.
inline constexpr size_t MaxInFlight = 1024;
// Candidates the walk collects before it hands them to the workers in one run.
inline constexpr size_t FeedRun = 64;
// Results the calling thread takes off the workers at once.
inline constexpr size_t MaxTakenAtOnce = 64;
// The workers that run at once while the walk's folders come from storage: their file reads
// would otherwise queue before the folder reads the walk waits for. Cold, on 15 CPUs, 2 of them
// took the walk of a real tree from 0.24 s to 0.17 s, and the whole search from 0.67 s to 0.62 s.
inline constexpr unsigned ColdWalkWorkers = 2;
// The folders the walk takes after the last read from storage before the workers run as many
// as before again: a tree mostly in the cache keeps its workers.
inline constexpr unsigned ColdWalkFolders = 64;
// How long the calling thread waits for the next result before it pumps again: short enough that
// the window repaints and a cancel is felt at once while a large file is scanned.
inline constexpr std::chrono::milliseconds WaitSlice{10};
} // namespace ReadAheadLimits

// The paths a content filter keeps, in list order, each with its count.
struct TKeptSink {
    TStringList Paths;
    std::vector<TKeptCount> Counts;
    void Add(const AnsiString& path, const TKeptCount& count) {
        Paths.Add(path);
        Counts.push_back(count);
    }
};

class TReadAhead {
public:
    enum class TStage { Expected, Walking, Listed, Filtering, Filtered, Taken };
    // What a phase call brings; Fits compares it with what the read-ahead was started for.
    struct TPhase {
        TStage Stage;
        bool EmptyList = false;                // ListFiles: the list it appends to is empty
        const TStringList* Exts = nullptr;     // FilterByExtension: the ticks
        const TScanSettings* Search = nullptr; // FilterByContent: what it searches for
        const TStringList* List = nullptr;     // both filters: the list they filter
        // FilterByExtension: what else its test is made of (the candidates must be its verdicts)
        const CodePage::LeadByteTable* Lead = nullptr;
        const TSearchOptions* Options = nullptr;
    };
    // How the content filter's step went with one of the read-ahead's sources. HandedBack: this
    // one file is the calling thread's (a worker had no memory budget for it); the sources stay.
    enum class TStep { Decided, NotMine, Stopped, HandedBack };

    // With more than one thread, a pool of that many workers; otherwise none, and every file is
    // left to the calling thread.
    TReadAhead(TScanSettings settings, unsigned threads, TStringList exts = {});
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    const TScanSettings& Settings() const { return FSettings; }
    TStage Stage() const { return FStage; }
    bool HasWorkers() const { return FPool.has_value(); }
    // True when `phase` may adopt the read-ahead at its stage.
    bool Fits(const TPhase& phase) const;
    // The stage after an adoption at the current one, or at the end of the adopting phase.
    void Advance();

    // The walk into `files`: opens the root folder (given with its final delimiter) and keeps a
    // core for the walk and one for each of its `walkThreads` folder readers; is offered each
    // file just added to `files`; gives the cores back at the end. The candidates are the list's
    // own paths, held nowhere else: the filters adopt the read-ahead only for that list, as the
    // walk left it (its stamp and count), and the extension filter leaves exactly the candidates.
    void StartWalk(const AnsiString& root, const TStringList& files, unsigned walkThreads = 0);
    void Offer(const AnsiString& path, bool listed);
    // Whether the walk's folders come from storage now: while they do, ColdWalkWorkers workers
    // at most run; otherwise as many as StartWalk left room for.
    void WalkFromStorage(bool cold);
    void EndWalk();
    // The extension filter's end: the list now holds the candidates.
    void Filtered();
    // Whether path i of `files` passes the ticks, as the walk's offer found: known while `files`
    // is the walk's list as the walk left it (the filter that adopted this has the same ticks).
    bool KnowsVerdicts(const TStringList& files) const { return SameList(&files); }
    bool Verdict(int i) const { return FCandidate[static_cast<size_t>(i)]; }

    // The content filter's first two sources for path `i` of `files`, asked in this order: what
    // was read while the tree was walked (used only for the very path at its place), then the
    // workers, fed from `files` as the window has room, waiting for the result while `pump`
    // keeps the flag set. NotMine when the source can't decide it (the rest is then left to the
    // calling thread); errors are raised here, at the path's place in list order.
    TStep TakeEarly(const TStringList& files, int i, TKeptSink& kept);
    TStep TakeFromPool(const TStringList& files, int i, TKeptSink& kept,
                       const std::function<bool()>& pump);

private:
    using TPool = TOrderedPool<TScanInput, TScanOutcome, TScanBuffer>;
    enum TEarly : uint8_t { Miss, Hit, Failed, Retry, HandBack };

    // Feeds the workers the walk's candidates not fed yet, as the window has room, and takes off
    // the results that are done, keeping them as early results. In runs: one lock per run.
    void Exchange();
    void KeepEarly(TScanOutcome&& r);
    // Feeds the workers the paths of `files` from the first not fed yet.
    void FeedFrom(const TStringList& files);
    // Stops the workers and closes the root: what is left goes to the calling thread.
    void DropWorkers();
    // `reader`, made again when it reads another list than `files`.
    static TStringList::TReader& ReaderOf(std::optional<TStringList::TReader>& reader,
                                          const TStringList& files);

    const TScanSettings FSettings; // before the root and the pool: the workers read all three
    const TStringList FExts;       // the ticks the candidates are chosen by
    MatchRules::TExtensionTest FExtTest{FExts, FSettings.Lead, FSettings.Options};
    TStage FStage = TStage::Expected;
    bool FColdWalk = false;  // WalkFromStorage limited the workers
    unsigned FWalkLimit = 1; // the workers StartWalk let run
    Os::TFolder FRoot;
    std::optional<TPool> FPool; // stopped and joined before FRoot closes (members go in reverse)

    // The walk's list and, once a phase ended, its stamp and count: a filter given that very list
    // finds candidate k at index k after the extension filter.
    const TStringList* FList = nullptr;
    uint64_t FListStamp = 0;
    int FListCount = -1;
    bool SameList(const TStringList* files) const {
        return files && files == FList && files->Stamp() == FListStamp &&
               files->Count() == FListCount;
    }
    std::vector<bool> FCandidate; // of each path the walk listed, whether it is a candidate
    size_t FCandidates = 0;       // how many are
    std::vector<bool> FListed;    // of each candidate, whether the folder read reported a file
    size_t FFed = 0;              // the first paths (candidates, then the list's) handed over
    size_t FFeedAt = 0;           // during the walk: the list's index after the last candidate fed
    std::optional<TStringList::TReader> FWalkReader; // of the walk's list, at the last one fed
    std::vector<TEarly> FEarly;         // results taken off the workers during the walk, in order
    std::vector<TKeptCount> FEarlyKept; // one per Hit
    std::vector<std::exception_ptr> FEarlyErrors; // one per Failed
    // Where the content filter stands in the early results.
    size_t FEarlyTaken = 0, FHitsTaken = 0, FErrorsTaken = 0;
    std::deque<std::pair<TScanInput, TScanOutcome>> FReady; // taken off the pool, not yet used
    // Readers of the content filter's list: at the last path fed, at the filter's step.
    std::optional<TStringList::TReader> FFeedReader, FStepReader;
};

// The engine's one read-ahead, with the serial that names it: a search started inside a pump
// replaces or drops it, and the phases around that pump then find that it is not theirs.
class TReadAheadSlot {
public:
    // Puts `run` in the slot (dropping the one before) under a new serial.
    void Start(std::unique_ptr<TReadAhead> run);
    // The one adoption rule: a phase that fits the read-ahead at its stage moves it on and gets
    // its serial, to find it again with Get; any other phase drops it and gets 0.
    uint64_t Adopt(const TReadAhead::TPhase& phase);
    // The read-ahead named `serial` while it is still in the slot, else null.
    TReadAhead* Get(uint64_t serial) const;
    // Ends the phase that adopted `serial`: the read-ahead moves on to wait for the next one.
    void Finish(uint64_t serial);
    // Hands the read-ahead named `serial` over to its last phase; null when it is gone.
    std::unique_ptr<TReadAhead> Take(uint64_t serial);
    void Drop() { FRun.reset(); }
    bool Empty() const { return !FRun; }

private:
    std::unique_ptr<TReadAhead> FRun; // has its workers while it is here
    uint64_t FSerial = 0;
};
