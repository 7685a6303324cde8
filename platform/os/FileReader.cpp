#include "platform/os/FileReader.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Os {
namespace {

std::atomic<int64_t> timeResolutionForTest{0};

int64_t nanoseconds(const struct timespec& t) {
    const int64_t ns = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    const int64_t resolution = timeResolutionForTest.load(std::memory_order_relaxed);
    return resolution > 0 ? ns - ns % resolution : ns;
}

TFileIdentity identityOf(const struct stat& st) {
    TFileIdentity id;
    id.Device = static_cast<uint64_t>(st.st_dev);
    id.Inode = static_cast<uint64_t>(st.st_ino);
    id.Size = static_cast<uint64_t>(st.st_size);
    id.ModifiedNs = nanoseconds(st.st_mtim);
    id.ChangedNs = nanoseconds(st.st_ctim);
    return id;
}

// What a failed open of a regular file means.
TFileReader::TOpenResult openFailure(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return TFileReader::TOpenResult::Missing;
    case ENAMETOOLONG:
        return TFileReader::TOpenResult::NotAFile;
    case EMFILE:
    case ENFILE:
        return TFileReader::TOpenResult::NoDescriptors;
    default:
        return TFileReader::TOpenResult::Denied;
    }
}

} // namespace

int64_t WallClockNs() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

namespace {

// The local calendar day `t` lies on, as yyyymmdd.
long localDay(time_t t) {
    struct tm local {};
    ::localtime_r(&t, &local);
    return (local.tm_year + 1900) * 10000L + (local.tm_mon + 1) * 100L + local.tm_mday;
}

} // namespace

int64_t LocalDayStartNs(int year, int month, int day) {
    ::tzset();
    const long target = year * 10000L + month * 100L + day;
    // Noon of the day as mktime reads it lies within a day of the day itself, whatever the zone
    // did to its clocks (on a skipped day mktime may land on either side of it): three days before
    // it is an earlier day, three days after a later one. Between them, the first second whose
    // local day is the target or later: no guess about how the zone moves its clocks.
    struct tm noon {};
    noon.tm_year = year - 1900;
    noon.tm_mon = month - 1;
    noon.tm_mday = day;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const time_t seed = ::mktime(&noon);
    time_t lo = seed - 3 * 24 * 3600, hi = seed + 3 * 24 * 3600;
    while (hi - lo > 1) {
        const time_t mid = lo + (hi - lo) / 2;
        (localDay(mid) >= target ? hi : lo) = mid;
    }
    return int64_t(hi) * 1000000000;
}

void SetFileTimeResolutionForTest(int64_t ns) {
    timeResolutionForTest.store(ns, std::memory_order_relaxed);
}

TFolder::~TFolder() {
    Close();
}

bool TFolder::Open(const AnsiString& path) {
    Close();
    FFd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    FPath = FFd >= 0 ? path : AnsiString();
    return FFd >= 0;
}

void TFolder::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FPath.clear();
}

bool FileIdentity(const AnsiString& path, TFileIdentity& identity) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    identity = identityOf(st);
    return true;
}

bool ListedFileIdentity(const AnsiString& path, const TFolder* folder, TFileIdentity& identity) {
    if (path.empty() || path.size() >= PATH_MAX) return false;
    const size_t from = folder ? folder->FPath.size() : 0;
    const bool below = folder && folder->FFd >= 0 && from < path.size() &&
                       path.compare(0, from, folder->FPath) == 0;
    struct stat st;
    const int got = below ? ::fstatat(folder->FFd, path.c_str() + from, &st, AT_SYMLINK_NOFOLLOW)
                          : ::lstat(path.c_str(), &st);
    if (got != 0 || !S_ISREG(st.st_mode)) return false;
    identity = identityOf(st);
    return true;
}

TPathKind PathKind(const AnsiString& path, TFileIdentity& identity) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TPathKind::Missing : TPathKind::Other;
    if (!S_ISREG(st.st_mode)) return TPathKind::Other;
    identity = identityOf(st);
    return TPathKind::File;
}

TEntryKind EntryKind(const AnsiString& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return TEntryKind::Missing;
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? TEntryKind::FileOrLink : TEntryKind::Other;
}

bool ReadWholeFile(const AnsiString& path, std::string& bytes, TFileIdentity& identity) {
    bytes.clear();
    TFileReader file;
    if (file.Open(path) != TFileReader::TOpenResult::Opened) return false;
    identity = file.Identity();
    bytes.reserve(static_cast<size_t>(identity.Size));
    char buf[65536];
    try {
        while (size_t n = file.Read(buf, sizeof buf))
            bytes.append(buf, n);
    } catch (const EReadError&) {
        // A read error means the file could not be read whole, which the result says.
        bytes.clear();
        return false;
    }
    return true;
}

TFileReader::~TFileReader() {
    Close();
}

void TFileReader::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

TFileReader::TOpenResult TFileReader::Open(const AnsiString& path) {
    Close();
    FSize = FRead = 0;
    FAtEnd = false;
    FIdentity = {};
    // The type is checked before the open, so that a FIFO or a device is never opened; the
    // identity is the one this check saw. Should the entry be swapped between the two, O_NONBLOCK
    // keeps the open and the reads from waiting, and a count kept with the old identity is not
    // used for the new file.
    struct stat st;
    if (path.empty()) return TOpenResult::NotAFile;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TOpenResult::Missing : TOpenResult::NotAFile;
    if (!S_ISREG(st.st_mode)) return TOpenResult::NotAFile;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return openFailure(errno);
    FFd = fd;
    FIdentity = identityOf(st);
    FSize = FIdentity.Size;
    return TOpenResult::Opened;
}

TFileReader::TOpenResult TFileReader::OpenListedFile(const AnsiString& path,
                                                     const TFolder* folder) {
    Close();
    FSize = FRead = 0;
    FAtEnd = false;
    FIdentity = {};
    // Looked up from the folder, a path past the platform's limit would open, while its whole
    // path names nothing (ENAMETOOLONG): it is no file here either.
    if (path.empty() || path.size() >= PATH_MAX) return TOpenResult::NotAFile;
    // O_NOFOLLOW: a link never leads this open to a FIFO or a device; O_NONBLOCK: should a FIFO
    // have been put in the file's place, the open does not wait for a writer.
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
    const size_t from = folder ? folder->FPath.size() : 0;
    const bool below = folder && folder->FFd >= 0 && from < path.size() &&
                       path.compare(0, from, folder->FPath) == 0;
    const int fd =
        below ? ::openat(folder->FFd, path.c_str() + from, flags) : ::open(path.c_str(), flags);
    if (fd < 0) return Open(path); // a link now, gone, or denied: the checked way decides
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return TOpenResult::NotAFile;
    }
    FFd = fd;
    FIdentity = identityOf(st);
    FSize = FIdentity.Size;
    return TOpenResult::Opened;
}

size_t TFileReader::Read(char* dst, size_t max) {
    if (FFd < 0 || FAtEnd || max == 0) return 0;
    ssize_t got;
    do {
        got = ::read(FFd, dst, max);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw EReadError(AnsiString(Messages::ReadError));
    FRead += static_cast<uint64_t>(got);
    // A short read that reaches the size seen at open is the end, without one more read; files
    // that report no size (/proc and the like) are read until read() says so.
    if (got == 0 || (FSize > 0 && static_cast<size_t>(got) < max && FRead >= FSize)) FAtEnd = true;
    return static_cast<size_t>(got);
}

size_t TFileReader::ReadAt(uint64_t offset, char* dst, size_t max) const {
    if (FFd < 0 || max == 0) return 0;
    ssize_t got;
    do {
        got = ::pread(FFd, dst, max, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw EReadError(AnsiString(Messages::ReadError));
    return static_cast<size_t>(got);
}

} // namespace Os
