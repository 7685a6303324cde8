/*
 * Scans candidate files on worker threads while the walk is still listing them, so that the
 * content filter may find results waiting. During the walk, Offer judges each path and Exchange
 * feeds the pool and stores finished results by position. TakeEarly then uses these up, and
 * TakeFromPool goes on feeding where the walk stopped. FFed links the two halves: it counts
 * candidates first and list indexes later, which agree once only candidates are left in the list.
 * TReadAheadSlot keeps the run between phases under a serial, by which a phase tells whether the
 * run is still its own.
 */
#include "search/ReadAhead.h"

#include "platform/core/Contract.h"
#include "platform/os/Cpus.h"
#include "search/MatchRules.h"

#include <algorithm>
#include <climits>
#include <thread>

using namespace ReadAheadLimits;

TReadAhead::TReadAhead(TScanSettings settings, unsigned threads, TStringList exts)
    : FSettings(std::move(settings)), FExts(std::move(exts)) {
    if (threads <= 1) return;
    FPool.emplace(threads, MaxInFlight,
                  [this](const TScanInput& in, TScanOutcome& out, TScanBuffer& buffer,
                         const std::atomic<bool>& stop) {
                      ScanForHit(in, FSettings, &FRoot, buffer, stop, out);
                  });
}

TReadAhead::~TReadAhead() = default;

bool TReadAhead::Fits(const TPhase& phase) const {
    if (phase.Stage != FStage) return false;
    switch (phase.Stage) {
    case TStage::Expected:
        return phase.EmptyList;
    case TStage::Listed:
        return phase.Exts && *phase.Exts == FExts && phase.Lead && *phase.Lead == FSettings.Lead &&
               phase.Options && *phase.Options == FSettings.Options && SameList(phase.List);
    case TStage::Filtered:
        return phase.Search && FSettings.SameSearch(*phase.Search) && SameList(phase.List);
    default: // a phase in progress adopts nothing
        return false;
    }
}

// Adopt moves a waiting stage into its running one, and Finish moves that to the next waiting
// stage. A phase that never reaches Finish leaves a running stage behind, which Fits refuses.
void TReadAhead::Advance() {
    switch (FStage) {
    case TStage::Expected:
        FStage = TStage::Walking;
        return;
    case TStage::Walking:
        FStage = TStage::Listed;
        return;
    case TStage::Listed:
        FStage = TStage::Filtering;
        return;
    case TStage::Filtering:
        FStage = TStage::Filtered;
        return;
    case TStage::Filtered:
    case TStage::Taken:
        FStage = TStage::Taken;
        return;
    }
}

void TReadAhead::StartWalk(const AnsiString& root, const TStringList& files, unsigned walkThreads) {
    ZELMORA_EXPECT(FPool.has_value());
    FList = &files;
    FWalkReader.emplace(files);
    // Before the first file is fed: the workers open files from it after that.
    FRoot.Open(root);
    // The walk keeps a core, and its folder readers one each: they are what the workers wait for.
    const unsigned cores = Os::UsableCpus();
    // Comparing first keeps the unsigned subtraction from wrapping: 8 cores and 2 walk threads
    // leave 5 workers, while 3 cores and 2 walk threads give 1.
    FWalkLimit = cores > 1 + walkThreads ? cores - 1 - walkThreads : 1;
    FPool->SetActiveLimit(FWalkLimit);
}

void TReadAhead::Offer(const AnsiString& path, bool listed) {
    // The path must already be in the list and each one offered once, so that FCandidate[i] is the
    // verdict on path i.
    ZELMORA_EXPECT(static_cast<size_t>(FList->Count()) == FCandidate.size() + 1);
    const bool candidate = FExtTest.Passes(path);
    FCandidate.push_back(candidate);
    if (!candidate) return;
    ++FCandidates;
    FListed.push_back(listed);
    // With the window full the backlog stays at FeedRun or more, so each further candidate tries
    // an exchange again.
    if (FCandidates - FFed >= FeedRun) Exchange();
}

void TReadAhead::WalkFromStorage(bool cold) {
    if (cold == FColdWalk || !FPool) return;
    FColdWalk = cold;
    FPool->SetActiveLimit(cold ? std::min(ColdWalkWorkers, FWalkLimit) : FWalkLimit);
}

void TReadAhead::EndWalk() {
    // Hands over the last run, which may be shorter than FeedRun. Candidates that find no room
    // stay unfed, and FeedFrom takes them up later from FFed.
    Exchange();
    FWalkReader.reset();
    FPool->SetActiveLimit(~0u);
    FListStamp = FList->Stamp();
    FListCount = FList->Count();
}

void TReadAhead::Filtered() {
    FListStamp = FList->Stamp();
    FListCount = FList->Count();
    // The extension filter kept exactly the candidates, or the list is not the walk's any more.
    if (static_cast<size_t>(FListCount) != FCandidates) FList = nullptr;
}

void TReadAhead::Exchange() {
    ZELMORA_EXPECT(FPool.has_value() && FWalkReader);
    FPool->FeedSome(FCandidates - FFed, [this](size_t) {
        // FFed counts candidates and FFeedAt list paths: with verdicts no, yes, no, yes the feeds
        // read indexes 1 and 3. The loop ends because no more items are asked for than there are
        // unfed candidates.
        while (!FCandidate[FFeedAt])
            ++FFeedAt;
        const bool listed = FListed[FFed++];
        return TScanInput{FWalkReader->At(static_cast<int>(FFeedAt++)), listed};
    });
    // A timeout of 0 never holds up the walk, and the slots freed here make room for the next run.
    FPool->TakeSome(std::chrono::milliseconds(0), SIZE_MAX,
                    [this](TScanInput&&, TScanOutcome&& r) { KeepEarly(std::move(r)); });
}

// Counts and errors lie in side lists with cursors of their own: after Hit, Miss, Hit the third
// path uses FEarlyKept[1].
void TReadAhead::KeepEarly(TScanOutcome&& r) {
    if (r.NoDescriptors) {
        FEarly.push_back(Retry);
    } else if (r.NoBudget) {
        FEarly.push_back(HandBack);
    } else if (r.Error) {
        FEarly.push_back(Failed);
        FEarlyErrors.push_back(std::move(r.Error));
    } else if (r.Hit) {
        FEarly.push_back(Hit);
        FEarlyKept.push_back(r.Kept);
    } else {
        FEarly.push_back(Miss);
    }
}

TReadAhead::TStep TReadAhead::TakeEarly(const TStringList& files, int i, TKeptSink& kept) {
    if (!FPool || FEarlyTaken >= FEarly.size()) return TStep::NotMine;
    if (!SameList(&files) || static_cast<size_t>(i) != FEarlyTaken) {
        DropWorkers(); // not the walk's list, or changed under a pump
        return TStep::NotMine;
    }
    // The cursor moves before the result is acted on, so a path whose error is raised here is not
    // met again.
    switch (FEarly[FEarlyTaken++]) {
    case Failed:
        std::rethrow_exception(FEarlyErrors[FErrorsTaken++]);
    case Hit:
        kept.Add(ReaderOf(FStepReader, files).At(i), FEarlyKept[FHitsTaken++]);
        return TStep::Decided;
    case Miss:
        return TStep::Decided;
    case HandBack:
        return TStep::HandedBack;
    case Retry:
        break;
    }
    // Short of descriptors: the workers give theirs back, and the calling thread goes on alone.
    DropWorkers();
    // Without a pool both sources now answer NotMine for every later path, even if early results
    // are left.
    return TStep::NotMine;
}

void TReadAhead::FeedFrom(const TStringList& files) {
    const size_t count = static_cast<size_t>(files.Count());
    TStringList::TReader& reader = ReaderOf(FFeedReader, files);
    // FFed carries over from the walk: with 500 candidates fed, this starts at path 500. The test
    // keeps the subtraction from wrapping when the list is shorter than FFed.
    FPool->FeedSome(FFed < count ? count - FFed : 0, [&](size_t) {
        const AnsiString& path = reader.At(static_cast<int>(FFed));
        // The folder read's word on the file's type holds only for the walk's path.
        const bool listed = FFed < FCandidates && SameList(&files) && FListed[FFed];
        ++FFed;
        return TScanInput{path, listed};
    });
}

TReadAhead::TStep TReadAhead::TakeFromPool(const TStringList& files, int i, TKeptSink& kept,
                                           const std::function<bool()>& pump) {
    if (!FPool) return TStep::NotMine;
    if (FReady.empty()) {
        FeedFrom(files);
        auto sink = [this](TScanInput&& in, TScanOutcome&& r) {
            FReady.emplace_back(std::move(in), std::move(r));
        };
        // The pump runs only after a wait that brought nothing. The loop also ends with FReady
        // empty when nothing is pending, which the test for an empty queue below catches.
        while (!FPool->TakeSome(WaitSlice, MaxTakenAtOnce, sink) && FPool->Pending() > 0)
            if (!pump()) return TStep::Stopped;
    }
    // The list changed under a pump (a search started inside it failed and left the dialog
    // running), or the workers ran short of descriptors: the rest is the calling thread's, from
    // the list as it is now.
    TStringList::TReader& reader = ReaderOf(FStepReader, files);
    if (FReady.empty() || FReady.front().first.Path != reader.At(i) ||
        FReady.front().second.NoDescriptors) {
        DropWorkers();
        return TStep::NotMine;
    }
    TScanOutcome r = std::move(FReady.front().second);
    // Removed before an error is raised, so that the next call finds the next path's result at the
    // front.
    FReady.pop_front();
    if (r.NoBudget) return TStep::HandedBack;
    if (r.Error) std::rethrow_exception(r.Error);
    if (r.Hit) kept.Add(reader.At(i), r.Kept);
    return TStep::Decided;
}

TStringList::TReader& TReadAhead::ReaderOf(std::optional<TStringList::TReader>& reader,
                                           const TStringList& files) {
    if (!reader || &reader->List() != &files) reader.emplace(files);
    return *reader;
}

void TReadAhead::DropWorkers() {
    FReady.clear();
    // Joins the workers, which must come before the root closes because their jobs read files
    // through it.
    FPool.reset();
    FRoot.Close();
}

void TReadAheadSlot::Start(std::unique_ptr<TReadAhead> run) {
    ZELMORA_EXPECT(run && run->HasWorkers());
    FRun = std::move(run);
    // The first run gets 1, which leaves 0 free to mean no run, and a serial from an earlier run
    // no longer matches.
    ++FSerial;
}

uint64_t TReadAheadSlot::Adopt(const TReadAhead::TPhase& phase) {
    if (!FRun || !FRun->Fits(phase)) {
        FRun.reset();
        return 0;
    }
    ZELMORA_EXPECT(FRun->HasWorkers());
    FRun->Advance();
    return FSerial;
}

TReadAhead* TReadAheadSlot::Get(uint64_t serial) const {
    if (!serial || serial != FSerial || !FRun) return nullptr;
    ZELMORA_EXPECT(FRun->HasWorkers());
    return FRun.get();
}

void TReadAheadSlot::Finish(uint64_t serial) {
    if (TReadAhead* run = Get(serial)) run->Advance();
}

std::unique_ptr<TReadAhead> TReadAheadSlot::Take(uint64_t serial) {
    if (!Get(serial)) return nullptr;
    // The slot is empty from here on, so Get returns null for this serial and Drop can't end the
    // run the caller now owns.
    return std::move(FRun);
}
