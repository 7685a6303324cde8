#pragma once
// Reads a regular file from its start, in blocks, read-only.

#include "platform/core/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Os {

// What tells one state of a file from another: the same identity means the same bytes, as far as
// the file system can tell (a write changes the modification and change times).
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Size = 0;
    int64_t ModifiedNs = 0;
    int64_t ChangedNs = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// How coarse the file system's times may be, at most: a file changed within this long of a moment
// may show times older than that moment. Two seconds covers FAT's and every coarser-than-ns store.
inline constexpr int64_t FileTimeGranularityNs = 2'000'000'000;

// The wall clock, the one file times are taken from, in ns since the epoch.
int64_t WallClockNs();

// The first second of the day `year`-`month`-`day` (a valid date) in local time, on the scale of
// WallClockNs: local midnight, or where the clocks went forward over midnight the first moment
// the day has; a day the zone skipped starts where the next one does.
int64_t LocalDayStartNs(int year, int month, int day);

// Makes every identity carry times cut down to a multiple of `ns`, as a file system that stores
// them that coarsely gives them (0: as they are). For tests of files changed within one tick.
void SetFileTimeResolutionForTest(int64_t ns);

// The identity of the regular file `path` names after following links; false when it names
// none (missing, a folder, a FIFO, ...).
bool FileIdentity(const AnsiString& path, TFileIdentity& identity);

// What a path names after following links: nothing (a missing entry, or a path through something
// that is no folder), a regular file (its identity in `identity`), or something else: a folder, a
// FIFO, a device, or a path that can't be looked at.
enum class TPathKind { Missing, File, Other };
TPathKind PathKind(const AnsiString& path, TFileIdentity& identity);
// What is at `path` itself, a link not followed: nothing, a regular file or a link, or another
// kind of entry (a folder, a FIFO, a device, a socket).
enum class TEntryKind { Missing, FileOrLink, Other };
TEntryKind EntryKind(const AnsiString& path);

// The whole regular file `path` names into `bytes`, with its identity as TFileReader saw it at
// the open; false (and no bytes) when it is no regular file, can't be opened, or a read fails.
bool ReadWholeFile(const AnsiString& path, std::string& bytes, TFileIdentity& identity);

// A folder held open so that the files below it are looked up from it (TFileReader's
// OpenListedFile): the folder's own part of their paths is not walked again for every file. It
// holds one file descriptor until it is closed or destroyed, and must outlive every open from it.
class TFolder {
public:
    TFolder() = default;
    ~TFolder();
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    // Opens the folder `path` (given with its final delimiter) for lookups only; false when it
    // can't (the files below it are then looked up by their whole paths).
    bool Open(const AnsiString& path);
    void Close();
    bool IsOpen() const { return FFd >= 0; }
    // The folder's path, with its final delimiter, as given to Open.
    const AnsiString& Path() const { return FPath; }

private:
    friend class TFileReader;
    friend bool ListedFileIdentity(const AnsiString&, const TFolder*, TFileIdentity&);
    int FFd = -1;
    AnsiString FPath;
};

// What a path the walk listed is now, looked at without opening it (from `folder`, as
// TFileReader::OpenListedFile looks it up): true, with its identity, when it is a regular file
// and no link; false for anything else (then the open decides what it is).
bool ListedFileIdentity(const AnsiString& path, const TFolder* folder, TFileIdentity& identity);

// Opens only what is a regular file after following links: a FIFO, socket or device is "not a
// file" and is never opened (opening one may block or have side effects). Closes on destruction.
class TFileReader {
public:
    enum class TOpenResult {
        Opened,
        Missing,  // nothing there: no entry, a link to none, or a path through something no folder
        NotAFile, // a folder, anything else but a regular file, or a path that can't be looked at
        Denied,   // a regular file that could not be opened for reading
        // a regular file, not opened because the process or the system has no file descriptor
        // left; it may open once descriptors are given back
        NoDescriptors,
    };

    TFileReader() = default;
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    TOpenResult Open(const AnsiString& path);
    // As Open, for a path a folder's read just reported as a regular file (not a link): opened
    // without a look first, its type then checked on the open file, which is closed unread if it
    // is no regular file any more. A link put in its place is not followed here; then, and when
    // the open fails, this is Open. A path below an open `folder` is looked up from there. A path
    // longer than the platform's limit names nothing, as for Open, wherever it is looked up from.
    TOpenResult OpenListedFile(const AnsiString& path, const TFolder* folder = nullptr);
    // Up to `max` bytes into `dst`; 0 at the end of the file. Raises EReadError on a read error.
    // A short read that reaches the size seen at open ends the file without another system call.
    size_t Read(char* dst, size_t max);
    // Up to `max` bytes from `offset` into `dst`, leaving the place Read goes on from; 0 at or
    // past the end. Raises EReadError on a read error.
    size_t ReadAt(uint64_t offset, char* dst, size_t max) const;
    void Close();
    // The open file's identity, taken when it was opened.
    const TFileIdentity& Identity() const { return FIdentity; }

private:
    TFileIdentity FIdentity;
    int FFd = -1;
    uint64_t FSize = 0;
    uint64_t FRead = 0;
    bool FAtEnd = false;
};

} // namespace Os
