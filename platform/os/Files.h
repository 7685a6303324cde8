#pragma once
// Files, folders and processes, as the operating system gives them. Paths are byte strings.

#include "platform/core/SysUtils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Os {

// The platform's path delimiters and its separator.
inline constexpr char PathDelim = '/';
inline constexpr std::string_view PathDelimiters = "/";

// The part of a path after its last delimiter: all of it when it has none.
inline std::string_view ExtractFileName(std::string_view path) {
    const size_t slash = path.rfind(PathDelim);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True when the path names a regular file after following links. A folder, a FIFO, a socket, a
// device or a missing path is not a file.
bool IsFile(const AnsiString& path);
bool IsFolder(const AnsiString& path);
// Where a folder lives, after following links: two paths with the same device and inode name the
// same folder.
struct TFolderId {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TFolderId&) const = default;
};
// The folder's id; false when the path names no folder (or can't be looked at).
bool FolderId(const AnsiString& path, TFolderId& id);
// True when something is at the path (a link itself counts, whatever it points to).
bool Exists(const AnsiString& path);
// Reads a regular file whole into `bytes`; false (and `bytes` empty) when the path names no
// regular file or it can't be read. With `followLink` false a link at the path itself is not
// followed and gives false.
bool ReadWholeFile(const AnsiString& path, std::string& bytes, bool followLink = true);
// The path with every link and "." and ".." resolved, absolute; empty when it can't be resolved.
AnsiString RealPath(const AnsiString& path);
// Removes a file; false when it could not.
bool DeleteFile(const AnsiString& path);

// Replaces the file's content at once: the bytes go to a temporary file beside it, which is
// flushed to disk and renamed over it, so a crash leaves either the old or the new file whole. A
// link is followed (the file it points to is replaced); the file keeps its permission bits, and a
// new one gets those the umask allows. False when the file could not be replaced, errno then
// saying why.
bool ReplaceFile(const AnsiString& path, std::string_view bytes);
// As ReplaceFile, for a file only its owner may read or write (0600) and that may be lost in a
// crash (no sync): the new bytes are written beside it and renamed into place. False with errno
// set when it fails (ENOSPC for a full disk, EROFS or EACCES for a folder that can't be written).
bool ReplacePrivateFile(const AnsiString& path, std::string_view bytes);
// Renames `from` to `to`, replacing what `to` named; false with errno set when it fails.
bool RenameFile(const AnsiString& from, const AnsiString& to);

// A regular file's bytes mapped read-only, all of them in memory once Map returns (no page is
// faulted in on first touch); unmapped when destroyed. The bytes start on a page boundary.
class TMappedFile {
public:
    TMappedFile() = default;
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;
    // False (and no bytes) when `path` is no regular file or can't be opened or mapped.
    bool Map(const AnsiString& path);
    void Unmap();
    std::string_view Bytes() const { return {static_cast<const char*>(FData), FSize}; }

private:
    void* FData = nullptr;
    size_t FSize = 0;
};

// A lock on a file that one process holds at a time (flock: another open of it, in this process
// or another, is refused it), created private to the user when missing; let go when destroyed.
class TFileLock {
public:
    enum class TResult { Locked, Held, Failed }; // Failed: errno says why
    TFileLock() = default;
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    TResult TryLock(const AnsiString& path);
    void Release();
    bool IsLocked() const { return FFd >= 0; }

private:
    int FFd = -1;
};

// The folder for the user's caches: $XDG_CACHE_HOME, else $HOME/.cache (without a final
// delimiter).
AnsiString CacheFolder();
// Whether this process may create files in the folder (it exists and is writable to it).
bool CanWriteFolder(const AnsiString& folder);

// Creates the folder and every missing folder above it, each private to the user (0700); true
// when they all exist afterwards.
bool MakeFolders(const AnsiString& folder);
// The bytes an unprivileged write may still add on the file system that holds the folder; -1
// when it can't be told.
int64_t FreeSpace(const AnsiString& folder);
// Waits the given number of milliseconds.
void Sleep(unsigned milliseconds);
// The blocks the calling thread has had read from storage so far (its page-cache misses, in
// 512-byte units); 0 where the system does not tell.
uint64_t BlocksReadByThisThread();

// The running program's full path (/proc/self/exe), unless a test or the harness set another.
AnsiString ExecutablePath();
void SetExecutablePath(const AnsiString& path);

// One entry of a folder: its name, whether it is a folder to walk, and whether the folder's read
// said it is a regular file. A symbolic link is neither here, whatever it points to: it is IsLink.
struct DirEntry {
    AnsiString Name;
    bool IsFolder = false;
    bool IsFile = false;
    bool IsLink = false;
};

// How a folder's read went.
enum class TFolderRead {
    Read,          // every entry is in the list
    Unlistable,    // missing, no folder, not readable (at its open or amid its read), or a
                   // path too long for the platform
    NoDescriptors, // not opened: the process or the system has no file descriptor left
    Failed,        // never returned by ReadFolder: a caller's mark for a read it gave up
};

// Reads all of a folder's entries, in the order the file system reports them, "." and ".."
// included, and closes it again before returning, so that a walk holds no open folder while it
// goes down. No entries unless Read. A folder that fails otherwise (out of memory, an I/O error,
// at its open or amid its read) raises EInOutError "Cannot read folder <folder>: <cause>": a
// folder whose entries can't be had is not an empty one.
TFolderRead ReadFolder(const AnsiString& folder, std::vector<DirEntry>& entries);
// Whether the cause of an EInOutError (its ErrorCode) is the folder's or the file's own: its device
// or its file system failed. Never so for a want of memory or of file descriptors.
bool IsOwnIoError(int errorCode);

// Raises the soft limit on open files to the hard one (a deep walk or many worker threads each
// hold files open). Programs started by LaunchDetached get the limit back that was in force
// before the first raise.
void RaiseOpenFileLimit();

// Starts a program detached, with the given arguments each as one argument, no shell, the
// program looked up in PATH when its name holds no '/'. True once the program runs: false when
// it could not be found or executed (the exec failed), or no process could be made.
bool LaunchDetached(const AnsiString& program, const std::vector<AnsiString>& args);

} // namespace Os
