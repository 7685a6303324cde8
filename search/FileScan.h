#pragma once
// The scan of one file: what a scan runs with (TScanSettings), the scanner it calls for, the one
// function that opens a file, scans it and names its failure, and what the content filter's test
// of one file gives. The engine's three ways of reading a file (the workers, the fill, the calling
// thread) all go through OpenAndScan.

#include "platform/core/CodePage.h"
#include "platform/core/SysUtils.h"
#include "platform/os/FileReader.h"
#include "search/EncodingScanner.h"
#include "search/FileRange.h"
#include "search/LineScanner.h"
#include "search/ScanPlan.h"
#include "search/SearchOptions.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

class TIndexSession;
namespace Trigrams {
struct TQuery;
}

// What a worker scans with, as values: a worker reads no process-wide state.
struct TScanSettings : TScanPlan {
    size_t BlockSize = 0;
    // The wall clock before the run opened its first file: a count is kept for the fill only for
    // a file whose times are older than this by more than the file system's time granularity.
    int64_t StartedNs = 0;
    // The files the options let be searched by size and date, resolved with the search's clock.
    TFileRange Range;
    // The content filter's index (null without one) and what a file's filter must hold for the
    // file to be read; only speed depends on them.
    std::shared_ptr<TIndexSession> Index;
    std::shared_ptr<const Trigrams::TQuery> IndexQuery;
    // The same search: a result of one is a result of the other.
    bool SameSearch(const TScanSettings& o) const {
        return TScanPlan::SameSearch(o) && Range == o.Range;
    }
};

// The scanner the settings call for, for one file: the plain one, or, with the automatic
// encoding, the one that reads each file in its own. `s` outlives it.
class TFileScanner {
public:
    explicit TFileScanner(const TScanSettings& s) {
        if (s.Auto)
            FAuto.emplace(*s.Auto);
        else
            FPlain.emplace(s.Needle, s.Lead, s.Rule);
    }
    int64_t Count() const { return FAuto ? FAuto->Count() : FPlain->Count(); }
    // TLineScanner::Run; `readAt(offset, dst, max)` reads the file from any offset.
    template <class ReadFn, class ReadAtFn>
    int64_t Run(ReadFn&& read, ReadAtFn&& readAt, TScanBuffer& buffer, size_t blockSize,
                bool stopAtFirst) {
        if (FAuto) return FAuto->Run(read, readAt, buffer, blockSize, stopAtFirst);
        return FPlain->Run(read, readAt, buffer, blockSize, stopAtFirst);
    }

private:
    std::optional<TLineScanner> FPlain;
    std::optional<TEncodingScanner> FAuto;
};

// A hit's count as the content filter took it, for the fill: used only while the file still has
// this identity.
struct TKeptCount {
    Os::TFileIdentity Identity;
    int64_t Count = 0;
    // The count reached the file's end, and the file's times were older than its read by more
    // than their granularity. A file changed within one clock tick of its read may change again
    // without a change of identity ("racily clean"): its count is taken afresh.
    bool Usable = false;
};

// True when a file with this identity, read from `startedNs` on, can't have changed since
// without a change of its times.
bool SettledBefore(const Os::TFileIdentity& identity, int64_t startedNs);

// Counts the lines of the open file that hold the needle, to its end, unless `stop` turns true
// (then `stopped` is set and the count is partial). Raises EReadError.
int64_t CountToEnd(Os::TFileReader& file, TFileScanner& scanner, const TScanSettings& s,
                   TScanBuffer& buffer, const std::atomic<bool>& stop, bool& stopped);

// The failures of an open, each of its own type and all of them EFOpenError with the text users
// read ("Cannot open file <path>"; "Too many open files: <path>" for ETooManyOpenFilesError): what
// the open saw travels with the error, so that no one looks at the disk again to name it.
// A file there that can't be opened (no permission, held) raises EFOpenError itself.
class EFileGoneError : public EFOpenError { // nothing at the path any more
public:
    using EFOpenError::EFOpenError;
};
class ENotRegularError : public EFOpenError { // something there, but no regular file
public:
    using EFOpenError::EFOpenError;
};

// The error a failed open of `path` raises; null for Opened.
std::exception_ptr OpenFailure(Os::TFileReader::TOpenResult result, const AnsiString& path);

// Called in a handler, the error the scan of `path` that raised the current exception carries:
// the scanner's own limits named with the path ("Line too long to search: <path>", "Regular
// expression too complex for <path>"), a failed allocation as EOutOfMemory "Out of memory:
// <path>", anything else as it was raised.
std::exception_ptr ScanFailure(const AnsiString& path);

// One file to scan.
struct TScanInput {
    AnsiString Path;
    bool Listed = false; // the walk's folder read reported a regular file under this path
};

// How much of a file a scan reads: to its first matching line, or all of it; or all of it when
// it fits in one block (its one read is made either way, and the count spares the fill a second
// open and read), else to its first matching line.
enum class TScanGoal { FirstHit, Count, CountInOneBlock };

// One file as OpenAndScan saw it.
struct TFileScan {
    Os::TFileReader::TOpenResult Opened = Os::TFileReader::TOpenResult::Opened;
    int64_t Count = 0;            // the lines found to hold the needle
    bool Stopped = false;         // `stop` turned true: the count is partial
    bool FailedAfterOpen = false; // Error was raised by the read or the scan after the open
    bool ToEnd = false;           // the scan went on past the first matching line, to count
    // A worker's buffer could not grow for want of budget: the calling thread scans the file.
    bool NoBudget = false;
    Os::TFileIdentity Identity; // of the file that was read, taken at its open
    // The open's failure (OpenFailure), or what the scan raised.
    std::exception_ptr Error;
    // Nothing that is a file to open: missing, or another kind of entry.
    bool NoFile() const {
        return Opened == Os::TFileReader::TOpenResult::Missing ||
               Opened == Os::TFileReader::TOpenResult::NotAFile;
    }
};

// Opens the file (a listed one from `root` when given, by TFileReader::OpenListedFile) and scans
// it for the settings' needle as `goal` says, stopping early when `stop` turns true. Raises
// nothing: every failure is in the result. With the settings' index, a file the index passes by
// is no hit and is not opened, and a file read to its end is kept in the index.
TFileScan OpenAndScan(const TScanInput& in, const TScanSettings& s, const Os::TFolder* root,
                      TScanBuffer& buffer, const std::atomic<bool>& stop, TScanGoal goal);

// One file as a worker saw it.
struct TScanOutcome {
    bool Hit = false;
    // Not opened for want of file descriptors: the calling thread takes it, and the rest, itself.
    bool NoDescriptors = false;
    // Not scanned for want of memory budget: the calling thread takes this one file itself.
    bool NoBudget = false;
    TKeptCount Kept;
    std::exception_ptr Error; // raised by the calling thread at this path's place in the list
};

// Under SkipUnreadable, whether a path the walk listed that turns out no file to open is skipped
// (as a failed open, whose kind the open named): when it is gone, or a folder, a FIFO, a device or
// a socket, or when the walk reported a regular file there (`listed`). Any other, a link that
// leads to no file, is passed over as without the option.
bool SkippedAsNoFile(const AnsiString& path, bool listed, const TSearchOptions& options);

// The content filter's test of one file, as a worker and the calling thread run it: whether some
// line holds the needle, and on a hit counted to its end (the Count goal, or CountInOneBlock for
// a file of one block) the count of all such lines with the identity of the file that was read
// (otherwise the kept count is left unusable). A listed
// file below `root` is opened from there. Short of descriptors, both NoDescriptors and the
// error are set.
void ScanForHit(const TScanInput& in, const TScanSettings& s, const Os::TFolder* root,
                TScanBuffer& buffer, const std::atomic<bool>& stop, TScanOutcome& out,
                TScanGoal goal = TScanGoal::Count);
