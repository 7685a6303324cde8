/*
 * Stores the result sets and their index as files in one folder, guarded between running copies by
 * a lock file there. Writing and erasing do not check the lock, so a caller takes Lock first and
 * goes on only when it gives true. Failed reads give an empty string, so a missing file and an
 * empty one look alike.
 */
#include "app/KeptSetFiles.h"

#include "platform/os/FileReader.h"

TKeptSetFiles::TKeptSetFiles(const AnsiString& storeFile) : FFolder(storeFile + ".sets") {}

AnsiString TKeptSetFiles::SetPath(uint32_t serial) const {
    return FFolder + "/set" + std::to_string(serial);
}

bool TKeptSetFiles::Lock() {
    if (FLock) return true;
    // The folder must exist first, as the lock file lies in it. FLock is set only after success,
    // so non-null means held.
    if (!Os::MakeFolders(FFolder)) return false;
    auto lock = std::make_unique<Os::TFileLock>();
    if (lock->TryLock(FFolder + "/lock") != Os::TFileLock::TResult::Locked) return false;
    FLock = std::move(lock);
    return true;
}

void TKeptSetFiles::Unlock() {
    FLock.reset();
}

bool TKeptSetFiles::Replace(const AnsiString& path, std::string_view bytes) {
    return Os::MakeFolders(FFolder) && Os::ReplaceFile(path, bytes);
}

bool TKeptSetFiles::Write(uint32_t serial, std::string_view bytes) {
    return Replace(SetPath(serial), bytes);
}

std::string TKeptSetFiles::Read(uint32_t serial) const {
    std::string bytes;
    Os::TFileIdentity identity;
    if (!Os::ReadWholeFile(SetPath(serial), bytes, identity)) return {};
    return bytes;
}

void TKeptSetFiles::Erase(uint32_t serial) {
    Os::DeleteFile(SetPath(serial));
}

bool TKeptSetFiles::WriteIndex(const AnsiString& text) {
    return Replace(FFolder + "/index", text);
}

AnsiString TKeptSetFiles::ReadIndex() const {
    std::string bytes;
    Os::TFileIdentity identity;
    if (!Os::ReadWholeFile(FFolder + "/index", bytes, identity)) return {};
    return bytes;
}
