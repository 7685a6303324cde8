#pragma once
// A disk that fills up, for the hive: while a FullDisk exists, every SQLite database the process
// opens goes through a file layer over the system's that grants files only `room` bytes more in
// all (a write that would grow a file past what is left fails as the system's does on a full
// disk, with SQLITE_FULL; a truncation or a deletion gives the bytes back). Nothing is mounted,
// so no privilege is needed. Databases opened before it keep the system's layer.

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

class FullDisk {
public:
    explicit FullDisk(int64_t room) {
        Room() = room;
        sqlite3_initialize();
        Real() = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs;
        vfs = *Real();
        vfs.zName = "full-disk";
        vfs.szOsFile = static_cast<int>(sizeof(File)) + Real()->szOsFile;
        vfs.xOpen = open;
        vfs.xDelete = remove;
        sqlite3_vfs_register(&vfs, 1);
        FVfs = &vfs;
    }
    ~FullDisk() {
        sqlite3_vfs_register(Real(), 1);
        sqlite3_vfs_unregister(FVfs);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // The bytes files may still grow by; more may be granted at any time.
    static int64_t& Room() {
        static int64_t room = 0;
        return room;
    }

private:
    // The layer's file: its methods, then the system's file.
    struct File {
        sqlite3_file Base;
        sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static sqlite3_vfs*& Real() {
        static sqlite3_vfs* real = nullptr;
        return real;
    }
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->Real(); }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
        auto* file = reinterpret_cast<File*>(f);
        const int rc = Real()->xOpen(Real(), name, file->Real(), flags, outFlags);
        file->Base.pMethods = file->Real()->pMethods ? methods(file->Real()->pMethods) : nullptr;
        return rc;
    }
    static int remove(sqlite3_vfs*, const char* name, int syncDir) {
        struct stat st;
        const int64_t size = ::stat(name, &st) == 0 ? st.st_size : 0;
        const int rc = Real()->xDelete(Real(), name, syncDir);
        if (rc == SQLITE_OK) Room() += size;
        return rc;
    }

    // The system's methods, with writes and truncations counted against the room.
    static const sqlite3_io_methods* methods(const sqlite3_io_methods* of) {
        static sqlite3_io_methods m;
        static const sqlite3_io_methods* system = nullptr;
        if (system != of) {
            system = of;
            m = *of;
            m.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
            m.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
                return real(f)->pMethods->xRead(real(f), b, n, at);
            };
            m.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
                sqlite3_int64 size = 0;
                real(f)->pMethods->xFileSize(real(f), &size);
                const int64_t grows = at + n > size ? at + n - size : 0;
                if (grows > Room()) {
                    errno = ENOSPC;
                    return SQLITE_FULL;
                }
                const int rc = real(f)->pMethods->xWrite(real(f), b, n, at);
                if (rc == SQLITE_OK) Room() -= grows;
                return rc;
            };
            m.xTruncate = [](sqlite3_file* f, sqlite3_int64 to) {
                sqlite3_int64 size = 0;
                real(f)->pMethods->xFileSize(real(f), &size);
                const int rc = real(f)->pMethods->xTruncate(real(f), to);
                if (rc == SQLITE_OK && to < size) Room() += size - to;
                return rc;
            };
            m.xSync = [](sqlite3_file* f, int flags) {
                return real(f)->pMethods->xSync(real(f), flags);
            };
            m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
                return real(f)->pMethods->xFileSize(real(f), size);
            };
            m.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
            m.xUnlock = [](sqlite3_file* f, int l) {
                return real(f)->pMethods->xUnlock(real(f), l);
            };
            m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
                return real(f)->pMethods->xCheckReservedLock(real(f), out);
            };
            m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
                return real(f)->pMethods->xFileControl(real(f), op, arg);
            };
            m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
            m.xDeviceCharacteristics = [](sqlite3_file* f) {
                return real(f)->pMethods->xDeviceCharacteristics(real(f));
            };
            m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
                return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
            };
            m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
            };
            m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            m.xShmUnmap = [](sqlite3_file* f, int del) {
                return real(f)->pMethods->xShmUnmap(real(f), del);
            };
            // Memory-mapped pages would bypass the count.
            m.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** out) {
                *out = nullptr;
                return SQLITE_OK;
            };
            m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
                return p ? real(f)->pMethods->xUnfetch(real(f), at, p) : SQLITE_OK;
            };
        }
        return &m;
    }

    sqlite3_vfs* FVfs = nullptr;
};
