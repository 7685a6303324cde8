#pragma once
// The file search engine: walks a folder tree, filters path lists by extension and by content,
// and counts the lines of a file that hold a text.

#include "platform/core/Classes.h"
#include "platform/core/Component.h"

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

    // Appends every file below `folder` to `files`, depth first, in the order the file system
    // reports. An empty folder raises ERangeError.
    void ListFiles(AnsiString folder, TStringList& files);
    // Keeps the paths whose extension occurs at a character start of some item of `exts`.
    void FilterByExtension(TStringList& files, const TStringList& exts);
    // Keeps the paths of files in which some line holds `text`.
    void FilterByContent(TStringList& files, AnsiString text);
    bool FileContains(AnsiString path, AnsiString text);
    int CountMatchingLines(AnsiString path, AnsiString text);

private:
    bool Pump(); // lets messages run, then returns the running flag
    TSearchHost* FHost;
};

extern TdmFileSearch* dmFileSearch;
