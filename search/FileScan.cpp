#include "search/FileScan.h"

#include "platform/os/Files.h"
#include "search/ContentIndex.h"
#include "search/TextMatcher.h"
#include "search/TrigramFilter.h"

#include <new>

bool SettledBefore(const Os::TFileIdentity& identity, int64_t startedNs) {
    const int64_t settled = startedNs - Os::FileTimeGranularityNs;
    return identity.ModifiedNs < settled && identity.ChangedNs < settled;
}

namespace {

// `filter`, when given, sees every byte the scan reads, where it read it.
int64_t scanOpenFile(Os::TFileReader& file, TFileScanner& scanner, const TScanSettings& s,
                     TScanBuffer& buffer, const std::atomic<bool>& stop, bool& stopped,
                     bool stopAtFirst, Trigrams::TBuilder* filter = nullptr) {
    auto stopping = [&] {
        stopped = stopped || stop.load(std::memory_order_relaxed);
        return stopped;
    };
    auto seen = [filter](uint64_t at, const char* b, size_t n) {
        if (!filter) return;
        if (n)
            filter->Feed(at, b, n);
        else
            filter->EndAt(at);
    };
    uint64_t at = 0;
    auto read = [&](char* dst, size_t max) -> size_t {
        if (stopping()) return 0;
        const size_t n = file.Read(dst, max);
        seen(at, dst, n);
        at += n;
        return n;
    };
    auto readAt = [&](uint64_t offset, char* dst, size_t max) -> size_t {
        if (stopping()) return 0;
        const size_t n = file.ReadAt(offset, dst, max);
        seen(offset, dst, n);
        return n;
    };
    return scanner.Run(read, readAt, buffer, s.BlockSize, stopAtFirst);
}

} // namespace

int64_t CountToEnd(Os::TFileReader& file, TFileScanner& scanner, const TScanSettings& s,
                   TScanBuffer& buffer, const std::atomic<bool>& stop, bool& stopped) {
    return scanOpenFile(file, scanner, s, buffer, stop, stopped, false);
}

std::exception_ptr OpenFailure(Os::TFileReader::TOpenResult result, const AnsiString& path) {
    using R = Os::TFileReader::TOpenResult;
    const AnsiString cannotOpen = FileOpenError(path).Message();
    switch (result) {
    case R::Opened:
        return nullptr;
    case R::Missing:
        return std::make_exception_ptr(EFileGoneError(cannotOpen));
    case R::NotAFile:
        return std::make_exception_ptr(ENotRegularError(cannotOpen));
    case R::Denied:
        return std::make_exception_ptr(FileOpenError(path));
    case R::NoDescriptors:
        return std::make_exception_ptr(TooManyOpenFilesError(path));
    }
    return nullptr;
}

std::exception_ptr ScanFailure(const AnsiString& path) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return std::make_exception_ptr(OutOfMemoryError(path));
    } catch (const EOutOfMemory&) {
        return std::make_exception_ptr(OutOfMemoryError(path));
    } catch (const ELineTooLongError&) {
        return std::make_exception_ptr(ELineTooLongError(FormatMessage(LineTooLongFor, {path})));
    } catch (const ERegexTooComplexError&) {
        return std::make_exception_ptr(
            ERegexTooComplexError(FormatMessage(RegexTooComplexFor, {path})));
    } catch (...) {
        return std::current_exception();
    }
}

TFileScan OpenAndScan(const TScanInput& in, const TScanSettings& s, const Os::TFolder* root,
                      TScanBuffer& buffer, const std::atomic<bool>& stop, TScanGoal goal) {
    TFileScan scan;
    try {
        // Passed by: the index proves the text is not there (the range can only say the same).
        if (s.Index && s.Index->PassesBy(in, root, *s.IndexQuery, scan.Identity)) return scan;
        Os::TFileReader file;
        scan.Opened = in.Listed ? file.OpenListedFile(in.Path, root) : file.Open(in.Path);
        if (scan.Opened != Os::TFileReader::TOpenResult::Opened) {
            scan.Error = OpenFailure(scan.Opened, in.Path);
            return scan;
        }
        scan.Identity = file.Identity();
        // Outside the size and date range: no hit, and nothing read.
        if (!s.Range.Passes(scan.Identity)) return scan;
        TFileScanner scanner(s);
        scan.ToEnd = goal == TScanGoal::Count ||
                     (goal == TScanGoal::CountInOneBlock && scan.Identity.Size <= s.BlockSize);
        std::optional<Trigrams::TBuilder> filter;
        if (s.Index && s.Index->Takes(in.Path, scan.Identity)) try {
                filter.emplace(scan.Identity.Size);
            } catch (const std::bad_alloc&) {
                // Without room for the filter the file is read as without the index.
            }
        try {
            scan.Count = scanOpenFile(file, scanner, s, buffer, stop, scan.Stopped, !scan.ToEnd,
                                      filter ? &*filter : nullptr);
            if (filter && !scan.Stopped) s.Index->Keep(in.Path, scan.Identity, *filter, file);
        } catch (const ENoBudgetError&) {
            scan.NoBudget = true;
            scan.Count = 0;
            buffer.Trim();
            return scan;
        } catch (...) {
            scan.Count = scanner.Count();
            scan.FailedAfterOpen = true;
            throw;
        }
    } catch (...) {
        // Carried to the caller, who raises it at this file's place.
        scan.Error = ScanFailure(in.Path);
    }
    // What a long line took of the budget is given back with its file.
    buffer.Trim();
    return scan;
}

void ScanForHit(const TScanInput& in, const TScanSettings& s, const Os::TFolder* root,
                TScanBuffer& buffer, const std::atomic<bool>& stop, TScanOutcome& out,
                TScanGoal goal) {
    TFileScan scan = OpenAndScan(in, s, root, buffer, stop, goal);
    if (scan.NoFile()) {
        if (SkippedAsNoFile(in.Path, in.Listed, s.Options)) out.Error = std::move(scan.Error);
        return;
    }
    out.NoDescriptors = scan.Opened == Os::TFileReader::TOpenResult::NoDescriptors;
    out.NoBudget = scan.NoBudget;
    if (out.NoBudget) return;
    // The test itself ends at the first matching line: a read error (or a limit of the scan)
    // after one while counting is no error of the test, only of the count, which the fill then
    // takes afresh, so that the workers and the calling thread fail at the same place.
    if (scan.ToEnd && scan.FailedAfterOpen && scan.Count > 0) {
        out.Hit = true;
        return;
    }
    if (scan.Error) {
        out.Error = std::move(scan.Error);
        return;
    }
    out.Hit = scan.Count > 0;
    if (scan.ToEnd)
        out.Kept = {scan.Identity, scan.Count,
                    !scan.Stopped && SettledBefore(scan.Identity, s.StartedNs)};
}

bool SkippedAsNoFile(const AnsiString& path, bool listed, const TSearchOptions& options) {
    if (!options.SkipUnreadable) return false;
    return listed || Os::EntryKind(path) != Os::TEntryKind::FileOrLink;
}
