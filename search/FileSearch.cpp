#include "search/FileSearch.h"

#include "platform/core/CodePage.h"
#include "platform/os/FileReader.h"
#include "platform/os/Files.h"
#include "platform/os/Memory.h"
#include "search/LineScanner.h"
#include "search/MatchRules.h"
#include "search/OrderedPool.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>
#include <thread>

TdmFileSearch* dmFileSearch = nullptr;

namespace {

// Paths handed to the workers and not yet taken: bounds the memory of the read-ahead (a path and
// a small result each) while leaving the workers room to get past a large file.
constexpr size_t MaxInFlight = 1024;
// How long the calling thread waits for the next result before it pumps again: short enough that
// the window repaints and a cancel is felt at once while a large file is scanned.
constexpr auto WaitSlice = std::chrono::milliseconds(10);

// What a scan needs, as values: a worker reads no process-wide state.
struct TScanSettings {
    AnsiString Needle;
    CodePage::LeadByteTable Lead;
    size_t BlockSize;
};

// One file as a content filter's worker saw it.
struct TScanOutcome {
    bool Hit = false;
    TdmFileSearch::TKeptCount Kept;
    std::exception_ptr Error; // raised by the calling thread at this path's place in the list
};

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

// The content filter's test of one file, run on a worker: whether some line holds the needle, and
// on a hit the count of all such lines, kept with the identity of the file that was read.
void scanForHit(const AnsiString& path, const TScanSettings& s, TScanBuffer& buffer,
                const std::atomic<bool>& stop, TScanOutcome& out) {
    try {
        Os::TFileReader file;
        switch (file.Open(path)) {
        case Os::TFileReader::TOpenResult::NotAFile:
            return;
        case Os::TFileReader::TOpenResult::Denied:
            out.Error = openError(path);
            return;
        case Os::TFileReader::TOpenResult::Opened:
            break;
        }
        TLineScanner scanner(s.Needle, s.Lead);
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
        TLineScanner scanner(s.Needle, s.Lead);
        bool stopped = false;
        out.Count = clampCount(countToEnd(file, scanner, s, buffer, stop, stopped));
    } catch (...) {
        // Carried to the GUI thread, which raises it at this row's place in list order.
        out.Error = std::current_exception();
    }
}

} // namespace

unsigned TdmFileSearch::DefaultThreads() {
    // Twice the hardware's threads: a worker waits in the kernel for part of every file (the page
    // cache, the disk when cold) and the calling thread mostly sleeps, so one worker per core
    // leaves cores idle (measured on 2 cores: 4 workers 20 % faster than 2 on a source tree).
    return std::clamp(2 * std::thread::hardware_concurrency(), 2u, 32u);
}

TdmFileSearch::TdmFileSearch(TComponent* owner, TSearchHost* host)
    : TComponent(owner), FHost(host) {}

bool TdmFileSearch::Pump() {
    if (!FHost) return true;
    FHost->ProcessMessages();
    return FHost->Running();
}

void TdmFileSearch::ListFiles(AnsiString folder, TStringList& files) {
    if (folder.empty()) throw ERangeError(AnsiString(Messages::RangeError));
    if (!MatchRules::EndsWithDelimiter(folder, CodePage::LeadBytes())) folder += Os::PathDelim;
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
        if (entry.IsFolder)
            ListFiles(std::move(path), files);
        else
            files.Add(std::move(path));
    }
}

void TdmFileSearch::FilterByExtension(TStringList& files, const TStringList& exts) {
    const CodePage::LeadByteTable& lead = CodePage::LeadBytes();
    TStringList kept;
    kept.Items().reserve(static_cast<size_t>(files.Count()));
    for (int i = 0; i < files.Count(); ++i) {
        if (!Pump()) return;
        if ((i & 255) == 0) Os::PrefaultHeap(); // the kept copies grow the heap
        const AnsiString ext = MatchRules::ExtractFileExt(files[i], lead);
        for (const AnsiString& item : exts)
            if (MatchRules::TextMatches(ext, item, lead)) {
                kept.Add(files[i]);
                break;
            }
    }
    files.Items() = std::move(kept.Items());
}

void TdmFileSearch::FilterByContent(TStringList& files, AnsiString text) {
    const TScanSettings settings{text, CodePage::LeadBytes(), FBlockSize};
    TStringList kept;
    std::vector<TKeptCount> counts;
    std::optional<TOrderedPool<AnsiString, TScanOutcome, TScanBuffer>> pool;
    if (FThreads > 1)
        pool.emplace(FThreads, MaxInFlight,
                     [&settings](const AnsiString& path, TScanOutcome& out, TScanBuffer& buffer,
                                 const std::atomic<bool>& stop) {
                         scanForHit(path, settings, buffer, stop, out);
                     });
    int fed = 0;
    for (int i = 0; i < files.Count(); ++i) {
        if (!Pump()) return; // the pool, if any, stops its workers on the way out
        if (pool) {
            while (fed < files.Count() && pool->CanFeed())
                pool->Feed(files[fed++]);
            AnsiString path;
            TScanOutcome r;
            bool took;
            while (!(took = pool->TryTake(WaitSlice, path, r)) && pool->Pending() > 0)
                if (!Pump()) return;
            if (took && path == files[i]) {
                if (r.Error) std::rethrow_exception(r.Error);
                if (r.Hit) {
                    kept.Add(files[i]);
                    counts.push_back(r.Kept);
                }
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
    FKeptText = text;
    FKeptLead = settings.Lead;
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
    const TScanSettings settings{text, CodePage::LeadBytes(), FBlockSize};
    const bool keptUsable = text == FKeptText && settings.Lead == FKeptLead;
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
    TLineScanner scanner(text, CodePage::LeadBytes());
    auto read = [&file](char* dst, size_t max) { return file.Read(dst, max); };
    return scanner.Run(read, FBuffer, FBlockSize, stopAtFirst);
}
