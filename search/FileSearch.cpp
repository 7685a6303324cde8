#include "search/FileSearch.h"

#include "platform/core/CodePage.h"
#include "platform/os/Cpus.h"
#include "platform/os/FileReader.h"
#include "platform/os/Files.h"
#include "platform/os/Memory.h"
#include "search/FolderWalk.h"
#include "search/LineScanner.h"
#include "search/MatchRules.h"
#include "search/OrderedPool.h"
#include "search/ReadAhead.h"
#include "search/TextMatcher.h"
#include "search/TrigramFilter.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <exception>
#include <thread>

TdmFileSearch* dmFileSearch = nullptr;

namespace {

using namespace ReadAheadLimits;

// A count as the result list shows it: the list's counts are ints.
int clampCount(int64_t count) {
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

// The facts of one file as a worker took them; NoDescriptors when it could not open the file
// for want of descriptors (the calling thread then takes it, and the rest, itself).
struct TFactsOutcome {
    TdmFileSearch::TFileFacts Facts;
    bool NoDescriptors = false;
    bool NoBudget = false; // not taken for want of memory budget: the calling thread takes it
};

// The size and count of one file for the result list: from the kept count when it is usable and
// the file still has the identity it was counted at, otherwise from one open of the file.
void factsOf(const AnsiString& path, const TKeptCount& kept, const TScanSettings& s,
             TScanBuffer& buffer, const std::atomic<bool>& stop, TFactsOutcome& outcome) {
    TdmFileSearch::TFileFacts& out = outcome.Facts;
    try {
        Os::TFileIdentity now;
        if (kept.Usable && Os::FileIdentity(path, now) && now == kept.Identity) {
            out.Size = now.Size;
            out.Count = clampCount(kept.Count);
            return;
        }
        TFileScan scan = OpenAndScan({path, false}, s, nullptr, buffer, stop, TScanGoal::Count);
        outcome.NoDescriptors = scan.Opened == Os::TFileReader::TOpenResult::NoDescriptors;
        outcome.NoBudget = scan.NoBudget;
        if (scan.Opened == Os::TFileReader::TOpenResult::Opened) out.Size = scan.Identity.Size;
        out.Error = std::move(scan.Error);
        if (!out.Error) out.Count = clampCount(scan.Count);
    } catch (const std::bad_alloc&) {
        out.Error = std::make_exception_ptr(OutOfMemoryError(path));
    } catch (...) {
        // Carried to the GUI thread, which raises it at this row's place in list order.
        out.Error = std::current_exception();
    }
}

} // namespace

const char* SkipReasonText(TSkipReason reason) {
    switch (reason) {
    case TSkipReason::CannotOpen:
        return "無法開啟（沒有權限或被佔用）";
    case TSkipReason::Gone:
        return "檔案已不存在";
    case TSkipReason::NotRegular:
        return "已不是一般檔案";
    case TSkipReason::ReadError:
        return "讀取時發生錯誤";
    case TSkipReason::FolderUnlisted:
        return "無法列出資料夾內容";
    case TSkipReason::NotAFile:
        return "不是一般檔案";
    case TSkipReason::LineTooLong:
        return "行太長，無法搜尋";
    case TSkipReason::TooComplex:
        return "規則運算式太複雜";
    }
    return "";
}

std::optional<TSkipReason> TdmFileSearch::SkipReason(const std::exception_ptr& error) const {
    if (!FOptions.SkipUnreadable || !error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const EReadError&) {
        return TSkipReason::ReadError;
    } catch (const ELineTooLongError&) {
        return TSkipReason::LineTooLong;
    } catch (const ERegexTooComplexError&) {
        return TSkipReason::TooComplex;
    } catch (const ETooManyOpenFilesError&) {
        // Short of descriptors the search can't go on with any file: never skipped.
        return std::nullopt;
    } catch (const EFileGoneError&) {
        return TSkipReason::Gone;
    } catch (const ENotRegularError&) {
        return TSkipReason::NotRegular;
    } catch (const EFOpenError&) {
        return TSkipReason::CannotOpen;
    } catch (...) {
    }
    return std::nullopt;
}

bool TdmFileSearch::SkipFailed(const AnsiString& path, const std::exception_ptr& error) {
    std::optional<TSkipReason> reason = SkipReason(error);
    if (!reason) return false;
    // No regular file where the walk found a FIFO, a socket or a device: it never was one.
    if (*reason == TSkipReason::NotRegular && FNeverFiles.count(path))
        reason = TSkipReason::NotAFile;
    FSkipped.push_back({path, *reason});
    return true;
}

unsigned TdmFileSearch::DefaultThreads() {
    // One more than the CPUs the process may use (its affinity mask, its control group's quota),
    // not the machine's: a worker waits in the kernel for part of every file (the page cache, the
    // disk when cold), and the extra one keeps a CPU busy meanwhile. On 2 cores, warm, 3 workers
    // took 0.90x the time of 4 on a source tree and 0.92x on the generated corpus (cold, 4 were
    // 5 % faster).
    return std::clamp(Os::UsableCpus() + 1, 2u, 32u);
}

TdmFileSearch::TdmFileSearch(TComponent* owner, TSearchHost* host)
    : TComponent(owner), FHost(host), FBuffer(true), FAheadSlot(std::make_unique<TReadAheadSlot>()),
      FAhead(*FAheadSlot) {}

TdmFileSearch::~TdmFileSearch() = default;

bool TdmFileSearch::Pump() {
    if (!FHost) return true;
    FHost->ProcessMessages();
    return FHost->Running();
}

void TdmFileSearch::SetOptions(const TSearchOptions& options) {
    FOptions = options;
    FRange = FileRange(options, Os::WallClockNs());
}

TScanSettings TdmFileSearch::ScanSettings(const AnsiString& text) {
    return TScanSettings{FPlans.Get(text, FOptions, CodePage::GetACP()), FBlockSize,
                         Os::WallClockNs(), FRange};
}

std::shared_ptr<TIndexSession> TdmFileSearch::NewIndexSession() const {
    return std::make_shared<TIndexSession>(FIndexFolder.empty() ? ContentIndex::DefaultIndexFolder()
                                                                : FIndexFolder);
}

TScanSettings TdmFileSearch::WithIndex(TScanSettings settings) const {
    if (!FIndex) return settings;
    settings.Index = FIndex;
    settings.IndexQuery = std::make_shared<const Trigrams::TQuery>(Trigrams::QueryFor(settings));
    return settings;
}

void TdmFileSearch::ExpectSearch(const TStringList& exts, AnsiString text) {
    FAhead.Drop();
    // A session of its own for this search, bound to its folder by the walk.
    FIndex.reset();
    if (FOptions.UseIndex) FIndex = NewIndexSession();
    if (FThreads <= 1) return;
    FAhead.Start(
        std::make_unique<TReadAhead>(WithIndex(ScanSettings(std::move(text))), FThreads, exts));
}

void TdmFileSearch::ListFiles(AnsiString folder, TStringList& files) {
    // The read-ahead is for the walk it was expected for, into an empty list.
    const uint64_t ahead = FAhead.Adopt(
        {TReadAhead::TStage::Expected, files.Count() == 0 && !folder.empty(), nullptr, nullptr});
    if (folder.empty()) throw ERangeError(AnsiString(Messages::RangeError));
    FSkipped.clear();
    FNeverFiles.clear();
    if (!MatchRules::EndsWithDelimiter(folder, CodePage::LeadBytes())) folder += Os::PathDelim;
    FIndexReport = {};
    if (!FOptions.UseIndex) {
        FIndex.reset();
    } else {
        if (!FIndex || FIndex->Bound()) FIndex = NewIndexSession();
        FIndex->Bind(folder);
        FIndexReport = FIndex->Report();
    }
    const unsigned readers = WalkThreads();
    if (TReadAhead* run = FAhead.Get(ahead)) run->StartWalk(folder, files, readers);
    TWalk walk{files, ahead, {}, {}, TWalkRule{FOptions, CodePage::LeadBytes(), nullptr}};
    // The ignore files: the user's read once, and the rules of a repository above the folder.
    IgnoreRules::TScopePtr outer;
    for (bool retried = false; FOptions.GitIgnore;) {
        try {
            walk.Rule.Ignore = IgnoreRules::TIgnoreSetup::Read();
            outer = IgnoreRules::Above(*walk.Rule.Ignore, folder);
            break;
        } catch (const ETooManyOpenFilesError&) {
            // Short of descriptors: the read-ahead's are given back first, as in the walk.
            if (retried || FAhead.Empty()) throw;
            FAhead.Drop();
            retried = true;
        }
    }
    if (readers) {
        walk.Prefetch = std::make_unique<TFolderPrefetch>(readers, FolderReadAhead, walk.Rule,
                                                          FolderReader(), folder, outer,
                                                          WalkGrowth(readers));
    }
    Walk(folder, walk, outer);
    walk.Prefetch.reset();
    TReadAhead* run = FAhead.Get(ahead);
    if (!run) return;
    run->EndWalk();
    // An interrupted walk ends the search: what was read ahead is of no use.
    if (FHost && !FHost->Running())
        FAhead.Drop();
    else
        FAhead.Finish(ahead);
}

unsigned TdmFileSearch::WalkThreads() const {
    if (FWalkThreads) return *FWalkThreads;
    // Reading a folder is a few system calls; a few readers keep ahead of the walk, where there
    // are CPUs to spare for them. On a real tree of 62,000 files, 4 readers took 0.9x the time of
    // none on 15 CPUs, 2 the same on 8, and 1 took 1.05x to 1.27x on 6, 4 and 2.
    const unsigned cpus = std::min(FThreads, Os::UsableCpus());
    if (FThreads <= 1 || cpus < 8) return 0;
    return std::clamp(cpus / 4, 1u, 4u);
}

TReaderGrowth TdmFileSearch::WalkGrowth(unsigned readers) const {
    if (FWalkGrowth) return *FWalkGrowth;
    TReaderGrowth growth;
    // Folders from storage wait for the disk, not for a CPU: cold, on 15 CPUs, the walk of a real
    // tree of 62,000 files took 0.7x the time of 3 readers when they grew up to 15. From the
    // cache they never grow.
    growth.MaxThreads = FWalkThreads ? readers : std::min(Os::UsableCpus(), 16u);
    return growth;
}

TFolderReadFn TdmFileSearch::FolderReader() const {
    if (FFolderReader) return FFolderReader;
    return [](const AnsiString& folder, std::vector<Os::DirEntry>& entries) {
        return Os::ReadFolder(folder, entries);
    };
}

Os::TFolderRead TdmFileSearch::ReadFolderOrSkip(const AnsiString& folder,
                                                std::vector<Os::DirEntry>& entries) {
    try {
        return FFolderReader ? FFolderReader(folder, entries) : Os::ReadFolder(folder, entries);
    } catch (const EInOutError& e) {
        if (!FOptions.SkipUnreadable || !Os::IsOwnIoError(e.ErrorCode)) throw;
        FSkipped.push_back({folder, TSkipReason::ReadError});
        return Os::TFolderRead::Failed;
    }
}

bool TdmFileSearch::ReadWalkedFolder(const AnsiString& folder, TWalk& walk,
                                     std::vector<Os::DirEntry>& entries) {
    Os::TFolderRead read = ReadFolderOrSkip(folder, entries);
    if (read == Os::TFolderRead::NoDescriptors && walk.Prefetch) {
        // The folder readers' descriptors first: the walk goes on reading its folders itself.
        walk.Prefetch.reset();
        read = ReadFolderOrSkip(folder, entries);
    }
    if (read == Os::TFolderRead::NoDescriptors && !FAhead.Empty()) {
        // The workers' open files and the root folder are the search's own: given back, the
        // walk goes on with as few descriptors as the walk on one thread needs.
        FAhead.Drop();
        read = ReadFolderOrSkip(folder, entries);
    }
    if (read == Os::TFolderRead::NoDescriptors) throw TooManyOpenFilesError(folder);
    if (read == Os::TFolderRead::Unlistable && FOptions.SkipUnreadable)
        FSkipped.push_back({folder, TSkipReason::FolderUnlisted});
    return read == Os::TFolderRead::Read;
}

bool TdmFileSearch::FailedRead(const AnsiString& folder, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EInOutError& e) {
        if (!FOptions.SkipUnreadable || !Os::IsOwnIoError(e.ErrorCode)) throw;
        FSkipped.push_back({folder, TSkipReason::ReadError});
        return false;
    }
}

bool TdmFileSearch::TakeFolder(const AnsiString& folder, TWalk& walk,
                               const IgnoreRules::TScopePtr& outer, TWalkedFolder& f) {
    if (walk.Prefetch && walk.Prefetch->Take(folder, f)) {
        if (f.Read == Os::TFolderRead::Read) return true;
        if (f.Read == Os::TFolderRead::Unlistable) {
            if (FOptions.SkipUnreadable) FSkipped.push_back({folder, TSkipReason::FolderUnlisted});
            return false;
        }
        // A read that failed is the folder's read: it goes as it goes on one thread.
        if (f.Read == Os::TFolderRead::Failed) return FailedRead(folder, f.Error);
        // Short of descriptors, the readers give theirs back and the walk reads the folder itself,
        // as on one thread.
        walk.Prefetch.reset();
        f = TWalkedFolder{};
    }
    f.Entries.swap(walk.Entries);
    if (!ReadWalkedFolder(folder, walk, f.Entries)) return false;
    for (;;) {
        try {
            PrepareFolder(walk.Rule, folder, outer, f);
            walk.Entries.swap(f.Entries);
            break;
        } catch (const ETooManyOpenFilesError&) {
            // An ignore file not opened for want of descriptors: the folder readers' and then
            // the read-ahead's are given back, as for a folder's read, before the walk ends.
            if (walk.Prefetch)
                walk.Prefetch.reset();
            else if (!FAhead.Empty())
                FAhead.Drop();
            else
                throw;
        }
    }
    if (walk.Prefetch) walk.Prefetch->Read(f);
    return true;
}

void TdmFileSearch::Walk(const AnsiString& folder, TWalk& walk,
                         const IgnoreRules::TScopePtr& outer) {
    if (!walk.Rule.Options.FollowLinks) return WalkFolder(folder, walk, outer);
    // A folder already on the way down from the root is a link loop: it is not entered again.
    Os::TFolderId id;
    if (!Os::FolderId(folder, id)) return WalkFolder(folder, walk, outer);
    if (std::find(walk.OnPath.begin(), walk.OnPath.end(), id) != walk.OnPath.end()) {
        if (walk.Prefetch) walk.Prefetch->Pass();
        return;
    }
    walk.OnPath.push_back(id);
    try {
        WalkFolder(folder, walk, outer);
    } catch (...) {
        walk.OnPath.pop_back();
        throw;
    }
    walk.OnPath.pop_back();
}

void TdmFileSearch::WalkFolder(const AnsiString& folder, TWalk& walk,
                               const IgnoreRules::TScopePtr& outer) {
    // The folder's entries are read whole and the folder closed before any sub-folder is walked:
    // the order is the same, and the depth of a tree never runs into the open-file limit.
    TWalkedFolder f;
    if (!TakeFolder(folder, walk, outer, f)) return;
    // Folders from storage go before the workers' files, for as long as they come from there.
    if (walk.Prefetch) {
        const unsigned storageReads = walk.Prefetch->StorageReads();
        if (storageReads != walk.StorageReads) {
            walk.StorageReads = storageReads;
            walk.ColdUntil = walk.FoldersTaken + ColdWalkFolders;
        }
        ++walk.FoldersTaken;
        if (TReadAhead* run = FAhead.Get(walk.Ahead))
            run->WalkFromStorage(walk.FoldersTaken <= walk.ColdUntil);
    }
    // The list grows by a path per file: the heap it grows into is faulted in a few MB at a time.
    Os::PrefaultHeap();
    TStringList& files = walk.Files;
    for (size_t i = 0; i < f.Kinds.size(); ++i) {
        if (!Pump()) return;
        if (((i + 1) & 255) == 0) Os::PrefaultHeap();
        switch (f.Kinds[i]) {
        case TEntryKind::Skipped:
            continue;
        case TEntryKind::Folder:
            Walk(f.Paths[i], walk, f.Ignore);
            continue;
        case TEntryKind::File:
            break;
        }
        AnsiString& path = walk.Path;
        path.assign(folder).append(f.Paths[i]);
        if (f.NeverFile[i]) FNeverFiles.insert(path);
        files.Add(path);
        // A search started inside a pump replaced or dropped the read-ahead: then this walk
        // feeds it no more.
        if (TReadAhead* run = FAhead.Get(walk.Ahead)) run->Offer(path, f.RegularFile[i]);
    }
}

void TdmFileSearch::FilterByExtension(TStringList& files, const TStringList& exts) {
    const uint64_t ahead = FAhead.Adopt({TReadAhead::TStage::Listed, false, &exts, nullptr, &files,
                                         &CodePage::LeadBytes(), &FOptions});
    MatchRules::TExtensionTest test(exts, CodePage::LeadBytes(), FOptions);
    // Decided first, with the pumps, so that an interrupted filter leaves the list as it was;
    // then the passing paths are kept (a list whose paths all pass stays as it is).
    std::vector<bool> keep;
    keep.reserve(static_cast<size_t>(files.Count()));
    TStringList::TReader reader(files);
    for (int i = 0; i < files.Count(); ++i) {
        if (!Pump()) {
            if (FAhead.Get(ahead)) FAhead.Drop();
            return;
        }
        // The walk's offer tested each path already; the read-ahead is asked again after every
        // pump, which may have dropped it or changed the list.
        const TReadAhead* run = FAhead.Get(ahead);
        keep.push_back(run && run->KnowsVerdicts(files) ? run->Verdict(i)
                                                        : test.Passes(reader.At(i)));
    }
    files.KeepOnly(keep);
    if (TReadAhead* run = FAhead.Get(ahead)) run->Filtered();
    FAhead.Finish(ahead);
}

void TdmFileSearch::FilterByContent(TStringList& files, AnsiString text) {
    // The read-ahead the walk started, if it read ahead for this very text; otherwise a fresh run.
    TScanSettings settings =
        FIndex && FIndex->Bound() ? WithIndex(ScanSettings(text)) : ScanSettings(text);
    std::unique_ptr<TReadAhead> run =
        FAhead.Take(FAhead.Adopt({TReadAhead::TStage::Filtered, false, nullptr, &settings, &files}));
    if (!run) run = std::make_unique<TReadAhead>(std::move(settings), FThreads);
    const std::function<bool()> pump = [this] { return Pump(); };
    // Each path is decided by the first source that can: what was read during the walk, the
    // workers, the calling thread. A source that can't drops out for the rest of the list.
    TKeptSink kept;
    // Reads path i afresh at each use, as operator[] would: a pump in TakeFromPool may change
    // the list.
    TStringList::TReader reader(files);
    for (int i = 0; i < files.Count(); ++i) {
        if (!Pump()) return; // the workers, if any, stop on the way out
        try {
            TReadAhead::TStep step = run->TakeEarly(files, i, kept);
            if (step == TReadAhead::TStep::NotMine) step = run->TakeFromPool(files, i, kept, pump);
            if (step == TReadAhead::TStep::Stopped) return;
            if (step == TReadAhead::TStep::NotMine || step == TReadAhead::TStep::HandedBack)
                FilterOne(reader.At(i), run->Settings(), kept);
        } catch (...) {
            // Each source has taken the path's result before raising it: the next path is next.
            if (!SkipFailed(files[i], std::current_exception())) throw;
        }
    }
    files = std::move(kept.Paths);
    FKept = std::move(kept.Counts);
    FKeptSearch = run->Settings();
    FKeptSearch->Index.reset();
    FKeptSearch->IndexQuery.reset();
    if (const std::shared_ptr<TIndexSession>& index = run->Settings().Index) {
        index->Save();
        FIndexReport = index->Report();
        if (FIndex == index) FIndex.reset();
    }
}

void TdmFileSearch::FilterOne(const AnsiString& path, const TScanSettings& settings,
                              TKeptSink& kept) {
    const std::atomic<bool> never{false};
    TScanOutcome out;
    ScanForHit({path, false}, settings, nullptr, FBuffer, never, out, TScanGoal::CountInOneBlock);
    if (out.Error) std::rethrow_exception(out.Error);
    if (out.Hit) kept.Add(path, out.Kept);
}

bool TdmFileSearch::FileContains(AnsiString path, AnsiString text) {
    return ScanFile(path, text, TScanGoal::FirstHit) > 0;
}

int TdmFileSearch::CountMatchingLines(AnsiString path, AnsiString text) {
    return clampCount(ScanFile(path, text, TScanGoal::Count));
}

std::vector<TdmFileSearch::TFileFacts> TdmFileSearch::FileFacts(const TStringList& paths,
                                                                const AnsiString& text) {
    const TScanSettings settings = ScanSettings(text);
    const bool keptUsable = FKeptSearch && FKeptSearch->SameSearch(settings);
    struct TInput {
        AnsiString Path;
        TKeptCount Kept;
    };
    // Read in list order: fed to the workers, and taken from where they stopped by this thread.
    TStringList::TReader fedReader(paths), ownReader(paths);
    auto input = [&](int i, TStringList::TReader& reader) {
        const bool have = keptUsable && static_cast<size_t>(i) < FKept.size();
        return TInput{reader.At(i), have ? FKept[static_cast<size_t>(i)] : TKeptCount{}};
    };
    auto job = [&settings](const TInput& in, TFactsOutcome& out, TScanBuffer& buffer,
                           const std::atomic<bool>& stop) {
        factsOf(in.Path, in.Kept, settings, buffer, stop, out);
    };
    std::vector<TFileFacts> facts;
    facts.reserve(static_cast<size_t>(paths.Count()));
    const std::atomic<bool> never{false};
    int i = 0;
    if (FThreads > 1) {
        TOrderedPool<TInput, TFactsOutcome, TScanBuffer> pool(FThreads, MaxInFlight, job);
        int fed = 0;
        std::deque<TFactsOutcome> ready; // taken off the pool, in order
        for (; i < paths.Count(); ++i) {
            if (ready.empty()) {
                // Fed and taken in runs: a worker is woken for a run, not for every file.
                if (pool.Pending() <= MaxInFlight / 2)
                    pool.FeedSome(static_cast<size_t>(paths.Count() - fed),
                                  [&](size_t) { return input(fed++, fedReader); });
                while (pool.TakeSome(WaitSlice, MaxTakenAtOnce, [&](TInput&&, TFactsOutcome&& o) {
                    ready.push_back(std::move(o));
                }) == 0) {
                }
            }
            TFactsOutcome out = std::move(ready.front());
            ready.pop_front();
            // Short of descriptors, the workers give theirs back and this thread goes on alone
            // from this file; short of budget, this thread takes this one file itself.
            if (out.NoDescriptors) break;
            if (out.NoBudget) {
                out = {};
                job(input(i, ownReader), out, FBuffer, never);
            }
            facts.push_back(std::move(out.Facts));
            if (facts.back().Error && !SkipReason(facts.back().Error)) return facts;
        }
    }
    for (; i < paths.Count(); ++i) {
        TFactsOutcome out;
        job(input(i, ownReader), out, FBuffer, never);
        facts.push_back(std::move(out.Facts));
        if (facts.back().Error && !SkipReason(facts.back().Error)) break;
    }
    return facts;
}

int64_t TdmFileSearch::ScanFile(const AnsiString& path, const AnsiString& text, TScanGoal goal) {
    const std::atomic<bool> never{false};
    const TFileScan scan =
        OpenAndScan({path, false}, ScanSettings(text), nullptr, FBuffer, never, goal);
    if (scan.NoFile()) return 0;
    if (scan.Error) std::rethrow_exception(scan.Error);
    return scan.Count;
}

TdmFileSearch::TSearchResult TdmFileSearch::Search(const AnsiString& folder,
                                                   const TStringList& exts, const AnsiString& text,
                                                   bool readAhead) {
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    TSearchResult r;
    TStringList files;
    if (readAhead) ExpectSearch(exts, text);
    auto t = Clock::now();
    ListFiles(folder, files);
    r.WalkMs = since(t);
    r.Listed = files.Count();
    t = Clock::now();
    FilterByExtension(files, exts);
    r.ExtensionMs = since(t);
    r.Candidates = files.Count();
    t = Clock::now();
    FilterByContent(files, text);
    r.ContentMs = since(t);
    r.Kept = files.Count();
    t = Clock::now();
    const std::vector<TFileFacts> facts = FileFacts(files, text);
    r.Files.reserve(facts.size());
    TStringList::TReader reader(files);
    for (size_t i = 0; i < facts.size(); ++i) {
        const AnsiString& path = reader.At(static_cast<int>(i));
        if (facts[i].Error && SkipFailed(path, facts[i].Error)) continue;
        if (facts[i].Error) std::rethrow_exception(facts[i].Error);
        r.Files.push_back({path, facts[i].Size, facts[i].Count});
    }
    r.FactsMs = since(t);
    return r;
}
