#pragma once
// The memory the scans of a process may hold beyond a block: one budget shared by every scan
// buffer (each worker's, the calling thread's, the viewer's), and the buffer that takes from it.
//
// A scan buffer grows only to hold a line a rule must see whole; past BaseBytes it grows in place
// (its pages are remapped, never copied), so that it holds about the line's own length, and gives
// back what it took once its file is done (Trim). A growth the budget can't give:
// - on a buffer that waits (the calling thread's, the viewer's), waits while other buffers that
//   do not wait hold some of the budget, and otherwise raises ELineTooLongError;
// - on any other buffer (a worker's) raises ENoBudgetError, so that the file goes back to the
//   calling thread, which judges it as a search on one thread would.
// A growth the system refuses raises std::bad_alloc.

#include "platform/core/SysUtils.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// A line longer than the memory budget lets a scan buffer hold. Raised without a path ("Line too
// long to search"); the scan of a file raises it again as "Line too long to search: <path>".
class ELineTooLongError : public Exception {
public:
    using Exception::Exception;
};
inline constexpr std::string_view LineTooLong = "Line too long to search";
inline constexpr std::string_view LineTooLongFor = "Line too long to search: %s";

// A worker's buffer could not grow for want of budget (never leaves the scan of one file).
class ENoBudgetError : public Exception {
public:
    using Exception::Exception;
};

class TMemoryBudget {
public:
    explicit TMemoryBudget(uint64_t bytes) : FTotal(bytes) {}
    // The process's budget: a quarter of the usable memory (Os::UsableMemory), read once.
    static TMemoryBudget& Process();

    uint64_t Total() const;
    uint64_t Used() const;
    // Tests make the budget small.
    void SetTotalForTest(uint64_t bytes);

    // Takes `more` on top of the `held` bytes a buffer holds; false when it can't (a waiting
    // buffer first waits while others that do not wait hold some).
    bool Take(uint64_t more, uint64_t held, bool wait);
    void Give(uint64_t bytes);

private:
    mutable std::mutex FLock;
    std::condition_variable FFreed;
    uint64_t FTotal;
    uint64_t FUsed = 0;
    uint64_t FHeldByWaiters = 0; // by buffers waiting in Take, their held bytes
};

// The buffer a scan reads a file into. Every byte a scan looks at was read into it first. Only
// what is beyond its first BaseBytes is taken from the budget. Not copyable; movable.
class TScanBuffer {
public:
    static constexpr size_t BaseBytes = 1 << 20;
    TScanBuffer() = default;
    explicit TScanBuffer(bool waits) : FWaits(waits) {}
    ~TScanBuffer();
    TScanBuffer(TScanBuffer&& o) noexcept;
    TScanBuffer& operator=(TScanBuffer&& o) noexcept;
    TScanBuffer(const TScanBuffer&) = delete;
    TScanBuffer& operator=(const TScanBuffer&) = delete;

    char* data() { return FData; }
    const char* data() const { return FData; }
    size_t size() const { return FSize; }
    size_t capacity() const { return FCapacity; }
    // Grows to `n` bytes, the new ones unset (their pages faulted in at once), or shrinks.
    void resize(size_t n);
    // Gives back all but the first BaseBytes (the bytes kept up to there).
    void Trim();
    // The budget its growth takes from (the process's by default).
    void SetBudget(TMemoryBudget* budget);
    void SetWaits(bool waits) { FWaits = waits; }

    // The seam that makes a growth fail: from now on a growth to `bytes` or more raises
    // std::bad_alloc, as the system's refusal does (0: none fails).
    static void FailGrowthForTest(size_t bytes);

private:
    void Release();
    void Reserve(size_t n);
    uint64_t Charged(size_t capacity) const {
        return capacity > BaseBytes ? capacity - BaseBytes : 0;
    }

    static constexpr size_t FaultStep = 256 * 1024;
    // The heap block's start. The system's copy from the page cache into bytes that begin a few
    // bytes past a page's start (where the allocator puts a large block: just past its header)
    // runs several times slower than into a cache line's start.
    static constexpr size_t BlockAlign = 64;
    char* FData = nullptr;
    size_t FSize = 0, FCapacity = 0;
    size_t FFaulted = 0;  // the bytes from the start whose pages are faulted in
    bool FMapped = false; // pages of its own (beyond BaseBytes), else a heap block
    bool FWaits = false;
    TMemoryBudget* FBudget = nullptr; // null: the process's
};
