#pragma once
// The file search engine: walks a folder tree, filters path lists by extension and by content,
// and counts the lines of a file that hold a text.

#include "platform/core/Classes.h"
#include "platform/core/Component.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What the engine needs of its caller: a way to let pending messages run, and the running flag,
// tested right after every such pump. The window wires the application and the progress dialog.
class TSearchHost {
public:
    virtual ~TSearchHost() = default;
    virtual void ProcessMessages() = 0;
    virtual bool Running() const = 0;
};

class TdmFileSearch : public TComponent {
public:
    explicit TdmFileSearch(TComponent* owner = nullptr, TSearchHost* host = nullptr);
    void SetHost(TSearchHost* host) { FHost = host; }
    // Files are read in blocks of this many bytes through one buffer the engine keeps; tests set
    // it small so that small files cross block boundaries.
    static constexpr size_t DefaultBlockSize = 256 * 1024;
    void SetBlockSize(size_t bytes) { FBlockSize = bytes ? bytes : 1; }

    // Appends every file below `folder` to `files`, depth first, in the order the file system
    // reports. An empty folder raises ERangeError.
    void ListFiles(AnsiString folder, TStringList& files);
    // Keeps the paths whose extension occurs at a character start of some item of `exts`.
    void FilterByExtension(TStringList& files, const TStringList& exts);
    // Keeps the paths of files in which some line holds `text`.
    void FilterByContent(TStringList& files, AnsiString text);
    // A path that is not a regular file gives false and 0; a file that cannot be opened raises
    // EFOpenError ("Cannot open file %s").
    bool FileContains(AnsiString path, AnsiString text);
    int CountMatchingLines(AnsiString path, AnsiString text);

private:
    bool Pump(); // lets messages run, then returns the running flag
    // The number of lines of the file that hold `text`, stopping at the first when asked.
    int64_t ScanFile(const AnsiString& path, const AnsiString& text, bool stopAtFirst);
    TSearchHost* FHost;
    size_t FBlockSize = DefaultBlockSize;
    std::vector<char> FBuffer; // reused by every file; holds no result between calls
};

extern TdmFileSearch* dmFileSearch;
