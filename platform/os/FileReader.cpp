#include "platform/os/FileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Os {
namespace {

TFileIdentity identityOf(const struct stat& st) {
    TFileIdentity id;
    id.Device = static_cast<uint64_t>(st.st_dev);
    id.Inode = static_cast<uint64_t>(st.st_ino);
    id.Size = static_cast<uint64_t>(st.st_size);
    id.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ChangedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

} // namespace

bool FileIdentity(const AnsiString& path, TFileIdentity& identity) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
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
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return TOpenResult::NotAFile;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? TOpenResult::NotAFile : TOpenResult::Denied;
    FFd = fd;
    FIdentity = identityOf(st);
    FSize = FIdentity.Size;
    return TOpenResult::Opened;
}

TFileReader::TOpenResult TFileReader::OpenListedFile(const AnsiString& path, int folder,
                                                     size_t from) {
    Close();
    FSize = FRead = 0;
    FAtEnd = false;
    FIdentity = {};
    // O_NOFOLLOW: a link never leads this open to a FIFO or a device; O_NONBLOCK: should a FIFO
    // have been put in the file's place, the open does not wait for a writer.
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
    const bool relative = folder >= 0 && from < path.size();
    const int fd = path.empty() ? -1
                   : relative   ? ::openat(folder, path.c_str() + from, flags)
                                : ::open(path.c_str(), flags);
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
