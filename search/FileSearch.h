#pragma once
// The file search engine: walks a folder tree, filters path lists by extension and by content,
// and counts the lines of a file that hold a text.

#include "platform/core/Classes.h"
#include "platform/core/CodePage.h"
#include "platform/core/Component.h"
#include "platform/os/FileReader.h"
#include "platform/os/Files.h"
#include "search/ContentIndex.h"
#include "search/FileScan.h"
#include "search/FolderWalk.h"
#include "search/LineScanner.h"
#include "search/ScanPlan.h"
#include "search/SearchOptions.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

// What the engine needs of its caller: a way to let pending messages run, and the running flag,
// tested right after every such pump. The window wires the application and the progress dialog.
class TSearchHost {
public:
    virtual ~TSearchHost() = default;
    virtual void ProcessMessages() = 0;
    virtual bool Running() const = 0;
};

class TReadAheadSlot;
struct TKeptSink;

// Why a search passed over a file or a folder it was to read.
enum class TSkipReason {
    CannotOpen,     // no permission, or held so that it can't be opened
    Gone,           // removed since the walk found it
    NotRegular,     // no longer a regular file
    ReadError,      // an I/O error while it was read
    FolderUnlisted, // a folder that can't be listed
    NotAFile,       // a FIFO, a socket or a device: never a regular file
    LineTooLong,    // a line longer than the search's memory lets it hold
    TooComplex      // a line the regular expression's matchers could not judge
};
struct TSkipped {
    AnsiString Path;
    TSkipReason Reason;
    bool operator==(const TSkipped&) const = default;
};
// The reason as the user reads it (UTF-8).
const char* SkipReasonText(TSkipReason reason);

class TdmFileSearch : public TComponent {
public:
    explicit TdmFileSearch(TComponent* owner = nullptr, TSearchHost* host = nullptr);
    ~TdmFileSearch() override;
    void SetHost(TSearchHost* host) { FHost = host; }
    // Files are read in blocks of this many bytes through one buffer the engine keeps; tests set
    // it small so that small files cross block boundaries.
    static constexpr size_t DefaultBlockSize = 256 * 1024;
    void SetBlockSize(size_t bytes) { FBlockSize = bytes ? bytes : 1; }
    // The content filter and the fill's facts run on this many worker threads; 1 runs them on the
    // calling thread alone. The default is one more than the CPUs the process may use
    // (Os::UsableCpus; at least 2, at most 32), so that reading overlaps scanning even on one
    // core.
    static unsigned DefaultThreads();
    void SetThreads(unsigned threads) { FThreads = threads ? threads : 1; }
    // The walk reads folders on this many threads ahead of it (0: on the calling thread alone);
    // by default, with 8 threads and CPUs or more, a quarter of the fewer, at most 4, and none
    // below. The list is the same either way. By default the readers grow, as folders come from
    // storage, up to one a CPU (at most 16); a count set here stays as it is, unless `growth`
    // says how it grows (tests).
    void SetWalkThreads(std::optional<unsigned> threads,
                        std::optional<TReaderGrowth> growth = std::nullopt) {
        FWalkThreads = threads;
        FWalkGrowth = growth;
    }
    // Tests put a folder read of their own in Os::ReadFolder's place, on every thread.
    void SetFolderReaderForTest(TFolderReadFn read) { FFolderReader = std::move(read); }
    unsigned Threads() const { return FThreads; }
    // How the text is matched by every call from here on (ExpectSearch, FilterByContent,
    // FileContains, CountMatchingLines, FileFacts); the plain search by default. A count kept by
    // the content filter serves FileFacts only for the same text and options. A pattern PCRE2
    // refuses raises EPatternError from the call that needs it. The wall clock is read here, once:
    // "modified within the last N days" counts from this call, for every phase after it (the
    // window sets the options at the start of each search).
    void SetOptions(const TSearchOptions& options);
    const TSearchOptions& Options() const { return FOptions; }

    // Says what the next search will ask for, so that the workers can start on the content while
    // the tree is still walked: each file the next ListFiles finds whose extension passes `exts`
    // is handed to them at once (the walk keeping a core to itself), to be tested for `text`.
    // Only speed depends on it: the content filter takes a result read ahead only for the very
    // path at its place in the list, for the same text, lead bytes and options; a search that asks
    // for anything else (other ticks, another text, a list not filled by that walk) drops what was
    // read, and so does an interrupted phase. With one thread it does nothing.
    void ExpectSearch(const TStringList& exts, AnsiString text);

    // Appends every file below `folder` to `files`, depth first, in the order the file system
    // reports; names beginning with a dot are left out, and links are listed, not walked, unless
    // the options say otherwise (hidden entries, excluded folders, links to folders followed). An
    // empty path raises ERangeError; an empty folder, and one that can't be listed (missing,
    // unreadable, a path too long for the platform), adds nothing. A folder that can't be read for
    // want of file descriptors (once the read-ahead gave its own back) raises EFOpenError "Too many
    // open files: <folder>", one that fails otherwise EInOutError, unless the options skip what
    // can't be read and the failure is the folder's own (an I/O error): then it adds nothing and
    // is named in Skipped.
    void ListFiles(AnsiString folder, TStringList& files);
    // Keeps the paths whose extension occurs at a character start of some item of `exts` (ASCII
    // letters folded, and files without an extension kept, when the options say so).
    void FilterByExtension(TStringList& files, const TStringList& exts);
    // Keeps the paths of files in which some line holds `text`. With several threads the files are
    // read ahead on the workers; the calling thread still takes them in list order, pumping before
    // each path (and again while the next result is not ready), testing the running flag after
    // every pump; errors are raised at their place in list order. A hit's file is counted to its
    // end on the worker, and the count kept with the file's identity for FileFacts. A path that is
    // no file to open is passed over, unless the options skip what can't be read and it is gone,
    // or another kind of entry than a file or a link (SkippedAsNoFile): then it is named in
    // Skipped, as is a file whose open or read fails for a reason of its own.
    void FilterByContent(TStringList& files, AnsiString text);
    // A path that is not a regular file gives false and 0; a file that cannot be opened raises
    // EFOpenError ("Cannot open file %s", or "Too many open files: %s" when the process has no
    // file descriptor left).
    bool FileContains(AnsiString path, AnsiString text);
    int CountMatchingLines(AnsiString path, AnsiString text);

    // What the result list shows of a file besides its name: its size and its count of lines
    // holding the text, or the error that stopped taking them: the file can't be opened (missing,
    // no regular file, access denied) or could not be read to its end.
    struct TFileFacts {
        uint64_t Size = 0;
        int Count = 0;
        std::exception_ptr Error; // EFOpenError (as FileContains raises it) or EReadError
    };
    // The facts of each path, in list order, up to and including the first that failed and is
    // not one the options skip (those the caller hands to SkipFailed). A count
    // kept by the last content filter is used while the file at that place of the list still has
    // the identity it was counted at, and only if its times were settled when it was read
    // (TKeptCount); every other file is opened once and counted afresh (on the workers, or on the
    // calling thread once they run short of file descriptors). Pumps nothing.
    std::vector<TFileFacts> FileFacts(const TStringList& paths, const AnsiString& text);

    using TKeptCount = ::TKeptCount;

    // A whole search for a caller that lets no message run between the phases (the harness, the
    // tests, the benchmarks): the workers told ahead (unless `readAhead` is false), the tree below
    // `folder` walked, filtered by `exts` and by `text`, and the facts of every kept file taken,
    // in the order and with the results the window's own sequence of the phases gives. A fact's
    // error the options skip goes to Skipped and leaves its file out; any other is raised.
    struct TFoundFile {
        AnsiString Path;
        uint64_t Size = 0;
        int Count = 0;
    };
    struct TSearchResult {
        std::vector<TFoundFile> Files; // in list order
        int Listed = 0;                // the files the walk listed
        int Candidates = 0;            // the files whose extension passed
        int Kept = 0;                  // the files some line of which holds the text
        // How long each phase took, in ms: the walk, the two filters, the facts.
        double WalkMs = 0, ExtensionMs = 0, ContentMs = 0, FactsMs = 0;
    };
    TSearchResult Search(const AnsiString& folder, const TStringList& exts, const AnsiString& text,
                         bool readAhead = true);

    // With SkipUnreadable set: true when `error`, raised for `path`, is one a search skips (it
    // is then added to Skipped); false for every other error, and for all without the option.
    // Running out of descriptors or memory is never skipped.
    bool SkipFailed(const AnsiString& path, const std::exception_ptr& error);
    // What the search since the last ListFiles skipped, in the order met.
    const std::vector<TSkipped>& Skipped() const { return FSkipped; }
    // What the index did for the last search (On false without the option): set by ListFiles,
    // completed when its content filter ran to its end.
    const TIndexReport& IndexReport() const { return FIndexReport; }
    // The folder the index files live in (tests give each a folder of its own).
    void SetIndexFolderForTest(AnsiString folder) { FIndexFolder = std::move(folder); }

private:
    bool Pump(); // lets messages run, then returns the running flag
    // The settings a content run's workers scan `text` with under the options (its plan built
    // once per search: a pattern is compiled once, not for every file), the clock read for the
    // run's start.
    TScanSettings ScanSettings(const AnsiString& text);
    // The settings with the search's index (when it has one, bound to its walk's folder).
    TScanSettings WithIndex(TScanSettings settings) const;
    std::shared_ptr<TIndexSession> NewIndexSession() const; // in FIndexFolder
    // One walk's state: the list it appends to, the read-ahead it feeds (0: none), the folders on
    // the way down from the root while links are followed (nothing otherwise), the folder readers
    // ahead of it (none on one thread, or once they gave their descriptors back) and its rule.
    struct TWalk {
        TStringList& Files;
        uint64_t Ahead;
        std::vector<Os::TFolderId> OnPath;
        std::unique_ptr<TFolderPrefetch> Prefetch;
        TWalkRule Rule;
        // The readers' reads from storage when the walk last looked, the folders it took, and the
        // last of them that counts as taken while folders came from storage.
        unsigned StorageReads = 0;
        uint64_t FoldersTaken = 0, ColdUntil = 0;
        AnsiString Path; // the path of the file being listed: one buffer for all of them
        std::vector<Os::DirEntry> Entries; // room for the entries of the folder it reads next
    };
    // Folders the readers read ahead of the walk at most.
    static constexpr size_t FolderReadAhead = 64;
    // The walk's folder readers: none on one thread; and how many they may grow to.
    unsigned WalkThreads() const;
    TReaderGrowth WalkGrowth(unsigned readers) const;
    TFolderReadFn FolderReader() const;
    // The walk of `folder`, in the folder whose ignore rules are `outer` (null: none).
    void Walk(const AnsiString& folder, TWalk& walk, const IgnoreRules::TScopePtr& outer);
    void WalkFolder(const AnsiString& folder, TWalk& walk, const IgnoreRules::TScopePtr& outer);
    // The folder's entries as the walk on one thread has them at this point: from the readers
    // when one read it whole (or found it can't be listed), else read here. False when it adds
    // nothing.
    bool TakeFolder(const AnsiString& folder, TWalk& walk, const IgnoreRules::TScopePtr& outer,
                    TWalkedFolder& f);
    // A reader's read of the folder raised `error`: raised here, or under SkipUnreadable, when it
    // is the folder's own (an I/O error), added to Skipped; false.
    bool FailedRead(const AnsiString& folder, const std::exception_ptr& error);
    // Reads a folder for the walk; false when it adds nothing. Short of descriptors, the folder
    // readers and then the read-ahead give their own back and the read is tried again; then the
    // walk ends with "Too many open files".
    bool ReadWalkedFolder(const AnsiString& folder, TWalk& walk,
                          std::vector<Os::DirEntry>& entries);
    // One read of the folder; under SkipUnreadable a failure of its own (an I/O error) is added
    // to Skipped and gives Failed.
    Os::TFolderRead ReadFolderOrSkip(const AnsiString& folder, std::vector<Os::DirEntry>& entries);
    // The content filter's last source, the calling thread: path by path, as the rules say.
    void FilterOne(const AnsiString& path, const TScanSettings& settings, TKeptSink& kept);
    // The number of lines of the file that hold `text`, to the first or all of them.
    int64_t ScanFile(const AnsiString& path, const AnsiString& text, TScanGoal goal);
    TSearchHost* FHost;
    size_t FBlockSize = DefaultBlockSize;
    unsigned FThreads = DefaultThreads();
    TScanBuffer FBuffer; // reused by every file on the calling thread; it waits for budget
    // The read-ahead ExpectSearch started, held through a pointer so that this header needs none
    // of the read-ahead's own.
    std::unique_ptr<TReadAheadSlot> FAheadSlot;
    TReadAheadSlot& FAhead;    // *FAheadSlot
    std::optional<unsigned> FWalkThreads;
    std::optional<TReaderGrowth> FWalkGrowth;
    TFolderReadFn FFolderReader; // null: Os::ReadFolder

    // The counts of the last content filter that ran to its end, one per kept path, in order, and
    // the search they were taken for.
    std::vector<TKeptCount> FKept;
    std::optional<TScanSettings> FKeptSearch;

    std::vector<TSkipped> FSkipped;
    // The paths the last walk listed that its folder read reported as neither a file, a folder
    // nor a link (a FIFO, a socket, a device).
    std::unordered_set<AnsiString> FNeverFiles;
    // The reason a search skips `error` for, if it is skippable: from the error's own type,
    // which names what the failing open or read saw.
    std::optional<TSkipReason> SkipReason(const std::exception_ptr& error) const;

    // The index of the search under way, from the read-ahead's start (or the walk's, without one)
    // until its content filter ends; null without the option.
    std::shared_ptr<TIndexSession> FIndex;
    TIndexReport FIndexReport;
    AnsiString FIndexFolder; // empty: ContentIndex::DefaultIndexFolder()

    TSearchOptions FOptions;
    TFileRange FRange;     // FOptions' range, resolved when they were set
    TScanPlanCache FPlans; // the last search's plan
};

extern TdmFileSearch* dmFileSearch;
