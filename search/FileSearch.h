#pragma once
// The file search engine: walks a folder tree, filters path lists by extension and by content,
// and counts the lines of a file that hold a text.

#include "platform/core/Classes.h"
#include "platform/core/CodePage.h"
#include "platform/core/Component.h"
#include "platform/os/FileReader.h"
#include "search/LineScanner.h"
#include "search/SearchOptions.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

// What the engine needs of its caller: a way to let pending messages run, and the running flag,
// tested right after every such pump. The window wires the application and the progress dialog.
class TSearchHost {
public:
    virtual ~TSearchHost() = default;
    virtual void ProcessMessages() = 0;
    virtual bool Running() const = 0;
};

class TTextRule;
namespace SearchWork {
struct TScanSettings;
}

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
    // calling thread alone. The default is one more than the hardware's thread count (at
    // least 2, at most 32), so that reading overlaps scanning even on one core.
    static unsigned DefaultThreads();
    void SetThreads(unsigned threads) { FThreads = threads ? threads : 1; }
    unsigned Threads() const { return FThreads; }
    // How the text is matched by every call from here on (ExpectSearch, FilterByContent,
    // FileContains, CountMatchingLines, FileFacts); the plain search by default. A count kept by
    // the content filter serves FileFacts only for the same text and options. A pattern PCRE2
    // refuses raises EPatternError from the call that needs it.
    void SetOptions(const TSearchOptions& options) { FOptions = options; }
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
    // reports. An empty path raises ERangeError; an empty folder adds nothing.
    void ListFiles(AnsiString folder, TStringList& files);
    // Keeps the paths whose extension occurs at a character start of some item of `exts`.
    void FilterByExtension(TStringList& files, const TStringList& exts);
    // Keeps the paths of files in which some line holds `text`. With several threads the files are
    // read ahead on the workers; the calling thread still takes them in list order, pumping before
    // each path (and again while the next result is not ready), testing the running flag after
    // every pump; errors are raised at their place in list order. A hit's file is counted to its
    // end on the worker, and the count kept with the file's identity for FileFacts.
    void FilterByContent(TStringList& files, AnsiString text);
    // A path that is not a regular file gives false and 0; a file that cannot be opened raises
    // EFOpenError ("Cannot open file %s").
    bool FileContains(AnsiString path, AnsiString text);
    int CountMatchingLines(AnsiString path, AnsiString text);

    // What the result list shows of a file besides its name: its size and its count of lines
    // holding the text, or the error that stopped taking them: the file can't be opened (missing,
    // no regular file, access denied) or could not be read to its end.
    struct TFileFacts {
        uint64_t Size = 0;
        int Count = 0;
        std::exception_ptr Error; // EFOpenError "Cannot open file %s" or EReadError; null if whole
    };
    // The facts of each path, in list order, up to and including the first that failed. A count
    // kept by the last content filter is used while the file at that place of the list still has
    // the identity it was counted at; every other file is opened once and counted afresh (on the
    // workers). Pumps nothing.
    std::vector<TFileFacts> FileFacts(const TStringList& paths, const AnsiString& text);

    // A hit's count as the content filter took it; used only while the identity is unchanged.
    struct TKeptCount {
        Os::TFileIdentity Identity;
        int64_t Count = 0;
        bool Counted = false; // false when the count could not be finished (a read error)
    };

private:
    struct TContentRun; // a content filter's settings and workers, perhaps started by the walk
    bool Pump();        // lets messages run, then returns the running flag
    // The walk of one folder, feeding the read-ahead named `ahead` (0: none).
    void Walk(const AnsiString& folder, TStringList& files, uint64_t ahead);
    // The read-ahead named `serial` while it is still the engine's, else null.
    TContentRun* Ahead(uint64_t serial) const;
    // The number of lines of the file that hold `text`, stopping at the first when asked.
    int64_t ScanFile(const AnsiString& path, const AnsiString& text, bool stopAtFirst);
    // What a scan for `text` needs, with the options' rule (kept for the next call's same text).
    SearchWork::TScanSettings Settings(const AnsiString& text);
    TSearchHost* FHost;
    size_t FBlockSize = DefaultBlockSize;
    unsigned FThreads = DefaultThreads();
    TScanBuffer FBuffer; // reused by every file on the calling thread
    // The read-ahead ExpectSearch started, and the serial that names it: a search started inside
    // a pump replaces or drops it, and the phases around that pump then see it is not theirs.
    std::unique_ptr<TContentRun> FAhead;
    size_t FListFaultedTo = 0; // the walk's list is faulted in up to here
    uint64_t FAheadSerial = 0;

    // The counts of the last content filter that ran to its end, one per kept path, in order, and
    // the search they were taken for.
    std::vector<TKeptCount> FKept;
    std::unique_ptr<SearchWork::TScanSettings> FKeptSearch;

    TSearchOptions FOptions;
    std::shared_ptr<const TTextRule> FRule;              // the last rule built
    std::unique_ptr<SearchWork::TScanSettings> FRuleFor; // and the search it was built for
};

extern TdmFileSearch* dmFileSearch;
