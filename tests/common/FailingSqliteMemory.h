#pragma once
// SQLite short of memory, for the hive: while a FailingSqliteMemory exists, every allocation
// SQLite asks for of `bytes` or more fails, as the system's refusal does (SQLite then says
// SQLITE_NOMEM). Made and dropped while no database is open: SQLite's allocator can be changed
// only while the library is shut down.

#include <sqlite3.h>

#include <cstddef>

class FailingSqliteMemory {
public:
    explicit FailingSqliteMemory(size_t bytes) {
        Limit() = bytes;
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_GETMALLOC, &Real());
        sqlite3_mem_methods failing = Real();
        failing.xMalloc = [](int n) {
            return static_cast<size_t>(n) >= Limit() ? nullptr : Real().xMalloc(n);
        };
        failing.xRealloc = [](void* p, int n) {
            return static_cast<size_t>(n) >= Limit() ? nullptr : Real().xRealloc(p, n);
        };
        sqlite3_config(SQLITE_CONFIG_MALLOC, &failing);
        sqlite3_initialize();
    }
    ~FailingSqliteMemory() {
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_MALLOC, &Real());
        sqlite3_initialize();
    }
    FailingSqliteMemory(const FailingSqliteMemory&) = delete;
    FailingSqliteMemory& operator=(const FailingSqliteMemory&) = delete;

private:
    static size_t& Limit() {
        static size_t limit = 0;
        return limit;
    }
    static sqlite3_mem_methods& Real() {
        static sqlite3_mem_methods real{};
        return real;
    }
};
