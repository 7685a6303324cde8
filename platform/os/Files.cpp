/*
 * Puts plain functions and two small owning classes over the POSIX calls for files, folders and
 * processes. Failures mostly come back as a result value, with errno kept where the caller needs
 * it, while a folder read that fails for an unusual cause raises EInOutError. Content is replaced
 * by writing a temporary file beside the target and renaming it over the target. Two
 * function-local statics hold the state shared between calls: the executable path override, and
 * the open-file limit that RaiseOpenFileLimit records and LaunchDetached gives back to its child.
 * Descriptors are opened close-on-exec, so launched programs inherit none of them.
 */
#include "platform/os/Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Os {
namespace {
// An empty path means no override is set. As a function-local static it is built at first use,
// whatever the order of static initialisation.
AnsiString& executableOverride() {
    static AnsiString path;
    return path;
}

// One write may take only part of the bytes, so the loop goes on from where it stopped: of 10000
// bytes with 4096 taken, the next call offers 5904 from offset 4096. Empty input succeeds without
// a call.
bool writeFully(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A link is followed, so the rename replaces the file it points to, not the link.
std::string resolveTarget(const AnsiString& path) {
    struct stat st;
    // A missing path comes back unchanged too, so that a new file can be created there.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

mode_t newFileMode(const std::string& target) {
    struct stat st;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644
    // becomes 0644.
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask has to be applied by hand, because the mode is later set with fchmod, which ignores
    // the umask. A umask of 027 gives 0640.
    return 0666 & ~mask;
}

// A rename is a change to the folder, so the folder needs its own sync for the new name to outlast
// a crash. Failure is not reported, as the file has already been replaced by then.
void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes `bytes` to a new file beside `target` (with `mode`, synced to the disk when `sync`) and
// renames it into place; false with errno set, and no file left behind, when that fails.
bool writeBesideAndRename(const std::string& target, std::string_view bytes, mode_t mode,
                          bool sync) {
    // The temporary file sits in the target's own folder because rename can't move a file to
    // another file system.
    std::string temp = target + ".tmp.XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The chain stops at the first failure, leaving that call's errno. The sync has to come before
    // the rename, or a crash could leave the new name on incomplete data.
    bool ok = ::fchmod(fd, mode) == 0 && writeFully(fd, bytes) && (!sync || ::fsync(fd) == 0);
    int error = ok ? 0 : errno;
    // Closing can report a write error that was delayed until now, but an earlier error takes
    // precedence.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    // The unlink may change errno, so the saved cause is put back after it.
    if (!ok) {
        ::unlink(temp.c_str());
        errno = error;
    }
    return ok;
}

} // namespace

bool ReplaceFile(const AnsiString& path, std::string_view bytes) {
    std::string target = resolveTarget(path);
    size_t slash = target.rfind('/');
    // The slash is kept so that a file in the root gives "/" and not an empty name: "/x" gives
    // "/", "a/b" gives "a/", and "b" gives ".".
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    if (!writeBesideAndRename(target, bytes, newFileMode(target), true)) return false;
    syncFolder(folder);
    return true;
}

// The path is not resolved first, so a link at `path` is itself replaced by the rename and its
// target left alone.
bool ReplacePrivateFile(const AnsiString& path, std::string_view bytes) {
    return writeBesideAndRename(path, bytes, 0600, false);
}

bool RenameFile(const AnsiString& from, const AnsiString& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

TMappedFile::~TMappedFile() {
    Unmap();
}

// Resetting both fields makes a second call, or the destructor after it, do nothing.
void TMappedFile::Unmap() {
    if (FData && FSize) ::munmap(FData, FSize);
    FData = nullptr;
    FSize = 0;
}

bool TMappedFile::Map(const AnsiString& path) {
    // The old mapping goes first, so a failed Map leaves no bytes rather than the earlier file's.
    Unmap();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; O_NOCTTY keeps a terminal from
    // becoming the controlling one. The type is then checked on the open descriptor, so it is that
    // of the very file being mapped.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // mmap refuses a length of zero, so an empty file succeeds with no mapping and Bytes() is
    // empty.
    if (ok && st.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                         MAP_PRIVATE | MAP_POPULATE, fd, 0);
        ok = p != MAP_FAILED;
        // The mapping outlives the descriptor, which is closed below in either case.
        if (ok) {
            FData = p;
            FSize = static_cast<size_t>(st.st_size);
        }
    }
    ::close(fd);
    return ok;
}

TFileLock::~TFileLock() {
    Release();
}

// Closing the descriptor gives up the flock; the lock file itself stays on disk.
void TFileLock::Release() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

TFileLock::TResult TFileLock::TryLock(const AnsiString& path) {
    // An object that already holds a lock answers Locked without looking at `path`, so call
    // Release before locking another file.
    if (FFd >= 0) return TResult::Locked;
    // A link at the path is refused, which gives Failed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return TResult::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close may change errno, which the caller reads after Failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return error == EWOULDBLOCK ? TResult::Held : TResult::Failed;
    }
    FFd = fd;
    return TResult::Locked;
}

AnsiString CacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A variable set to an empty string counts as unset.
    if (cache && *cache) return cache;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.cache";
}

// Creating an entry needs both write and search permission on the folder. access judges by the
// real user and group, not the effective ones.
bool CanWriteFolder(const AnsiString& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool MakeFolders(const AnsiString& folder) {
    // Goes from the top down, since mkdir needs the parent to exist: "/a/b/c" makes "/a", "/a/b",
    // then "/a/b/c". The search starts at 1 to pass over a leading slash.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        // With no slash left, `part` was the whole path, so the last folder has been handled.
        if (slash == std::string::npos) return true;
    }
}

void Sleep(unsigned milliseconds) {
    // Splits into seconds and nanoseconds, which must stay below one second: 2500 gives 2 s and
    // 500000000 ns.
    timespec wait{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in `wait`, so the next round sleeps only the
    // rest.
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

bool IsFile(const AnsiString& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const AnsiString& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FreeSpace(const AnsiString& folder) {
    struct statvfs fs;
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return -1;
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
    // 4096 give 4096000. Both are widened before multiplying.
    return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

bool FolderId(const AnsiString& path, TFolderId& id) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id = TFolderId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool Exists(const AnsiString& path) {
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool ReadWholeFile(const AnsiString& path, std::string& bytes, bool followLink) {
    bytes.clear();
    // Non-blocking, so that a FIFO in its place is never waited on; it is no regular file.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
    const int fd = path.empty() ? -1 : ::open(path.c_str(), flags);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        char block[16384];
        // Reads until a call returns 0 instead of relying on the size from fstat. A file of 40000
        // bytes comes as 16384, 16384 and 7232, then the end.
        for (;;) {
            const ssize_t n = ::read(fd, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            bytes.append(block, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    // A read that fails midway must not leave the first part looking like the whole file.
    if (!ok) bytes.clear();
    return ok;
}

AnsiString RealPath(const AnsiString& path) {
    // Given a null buffer, realpath allocates the result, which is copied and then freed here.
    char* resolved = path.empty() ? nullptr : ::realpath(path.c_str(), nullptr);
    if (!resolved) return AnsiString();
    AnsiString out(resolved);
    ::free(resolved);
    return out;
}

bool DeleteFile(const AnsiString& path) {
    return ::unlink(path.c_str()) == 0;
}

AnsiString ExecutablePath() {
    if (!executableOverride().empty()) return executableOverride();
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    return n > 0 ? AnsiString(buf, static_cast<size_t>(n)) : AnsiString();
}

void SetExecutablePath(const AnsiString& path) {
    executableOverride() = path;
}

bool IsOwnIoError(int errorCode) {
    switch (errorCode) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EMEDIUMTYPE:
    case EUCLEAN:
    case EBADMSG:
    case ESTALE:
    case EREMOTEIO:
    case EOVERFLOW:
        return true;
    default:
        return false;
    }
}

namespace {

// Takes the error as an argument because calls made since the failure may have changed errno. The
// code also travels in the exception, where IsOwnIoError can judge it.
[[noreturn]] void raiseFolderReadError(const AnsiString& folder, int error) {
    throw EInOutError(FormatMessage(Messages::FolderReadError, {folder, std::strerror(error)}),
                      error);
}

// Sorts the errno of a failed open: causes tied to the path or its permissions make the folder
// Unlistable, a want of descriptors is told apart, and anything else is raised.
TFolderRead folderOpenFailure(const AnsiString& folder, int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ENAMETOOLONG:
    case ELOOP:
        return TFolderRead::Unlistable;
    case EMFILE:
    case ENFILE:
        return TFolderRead::NoDescriptors;
    default:
        raiseFolderReadError(folder, error);
    }
}

// Appends the entries of one getdents64 buffer.
void takeEntries(int fd, const char* buf, ssize_t n, std::vector<DirEntry>& entries) {
    // Records vary in length, so each one's d_reclen leads to the next.
    for (ssize_t at = 0; at < n;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(buf + at);
        at += d->d_reclen;
        DirEntry& e = entries.emplace_back();
        e.Name = d->d_name;
        if (d->d_type == DT_UNKNOWN) {
            struct stat st;
            // Looked up relative to the open folder, without following a link. If the entry has
            // vanished meanwhile, it stays in the list with all three flags false.
            if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                e.IsFolder = S_ISDIR(st.st_mode);
                e.IsFile = S_ISREG(st.st_mode);
                e.IsLink = S_ISLNK(st.st_mode);
            }
        } else {
            e.IsFolder = d->d_type == DT_DIR;
            e.IsFile = d->d_type == DT_REG;
            e.IsLink = d->d_type == DT_LNK;
        }
    }
}

} // namespace

TFolderRead ReadFolder(const AnsiString& folder, std::vector<DirEntry>& entries) {
    entries.clear();
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return folderOpenFailure(folder, errno);
    // Entries come straight from getdents64, many to a call, each with its type; only a file
    // system that reports no type costs an lstat per entry.
    alignas(8) char buf[64 * 1024];
    for (;;) {
        ssize_t n;
        do {
            n = ::getdents64(fd, buf, sizeof buf);
        } while (n < 0 && errno == EINTR);
        if (n == 0) break;
        // A folder removed while it is read has ended. Access refused amid the read (some
        // folders of /proc open and then refuse their listing) leaves it as unlistable as one
        // refused at its open; any other failure leaves its entries unknown.
        if (n < 0 && errno == ENOENT) break;
        if (n < 0) {
            // Saved before close can overwrite it. The entries already taken are dropped, so no
            // caller sees a partial list.
            const int error = errno;
            ::close(fd);
            entries.clear();
            if (error == EACCES || error == EPERM) return TFolderRead::Unlistable;
            raiseFolderReadError(folder, error);
        }
        takeEntries(fd, buf, n, entries);
    }
    ::close(fd);
    return TFolderRead::Read;
}

namespace {

// The soft limit on open files before RaiseOpenFileLimit raised it; RLIM_INFINITY while it has not.
rlim_t& startOpenFileLimit() {
    static rlim_t soft = RLIM_INFINITY;
    return soft;
}

// Reads until `size` bytes came or the writer closed its end; the bytes read.
size_t readFully(int fd, void* into, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(into) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace

uint64_t BlocksReadByThisThread() {
    struct rusage usage;
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
    return static_cast<uint64_t>(usage.ru_inblock);
}

void RaiseOpenFileLimit() {
    struct rlimit limit;
    // With nothing to raise, no start value is recorded, and LaunchDetached then leaves its
    // child's limit alone.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    const rlim_t start = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    // Recorded only once the raise worked, and only the first time. With a soft limit of 1024 and
    // a hard one of 4096, 1024 is remembered and the soft limit becomes 4096.
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0 && startOpenFileLimit() == RLIM_INFINITY)
        startOpenFileLimit() = start;
}

bool LaunchDetached(const AnsiString& program, const std::vector<AnsiString>& args) {
    // The argument vector and the child's limit are made before forking: a child of a threaded
    // program may only make async-signal-safe calls, and allocating is not one.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    struct rlimit limit;
    const bool restore = startOpenFileLimit() != RLIM_INFINITY &&
                         ::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
                         startOpenFileLimit() < limit.rlim_cur;
    // Only the soft limit is lowered; the hard one stays as getrlimit gave it.
    if (restore) limit.rlim_cur = startOpenFileLimit();
    // The exec closes the pipe's write end (close-on-exec); a failed exec writes its errno into
    // it first. So an end of file with nothing read means the program runs.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    // Double fork so the child is re-parented and never left a zombie.
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (pid == 0) {
        ::close(report[0]);
        ::setsid();
        // The first child leads the new session and the second does not, so the program can't gain
        // a controlling terminal just by opening one.
        pid_t inner = ::fork();
        // The middle process ends at once, its exit code telling whether the second fork worked.
        // _exit skips exit handlers and the flushing of stdio buffers copied from the parent.
        if (inner != 0) ::_exit(inner < 0 ? 1 : 0);
        if (restore) ::setrlimit(RLIMIT_NOFILE, &limit);
        ::execvp(program.c_str(), argv.data());
        const int error = errno;
        [[maybe_unused]] ssize_t written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    // Reaps the middle process, so this wait is short however long the program runs.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    // Blocks until the exec succeeds or fails. The parent's own write end must be closed by now,
    // or the end of file would never come.
    const size_t reported = readFully(report[0], &error, sizeof error);
    ::close(report[0]);
    // For a program that isn't found, the middle process still exits with 0, but the errno has
    // arrived through the pipe, so `reported` is not 0 and the result is false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && reported == 0;
}

} // namespace Os
