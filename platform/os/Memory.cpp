#include "platform/os/Memory.h"

#include <atomic>
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace Os {
namespace {

// The heap's end up to which its pages are known to be faulted in.
std::atomic<uintptr_t> populatedTo{0};

uintptr_t heapEnd() {
    return reinterpret_cast<uintptr_t>(::sbrk(0)); // reads the allocator's note, no system call
}

} // namespace

void TuneHeap() {
    // Each growth of the heap takes 1 MB more than asked for, which PrefaultHeap then faults in
    // at once.
    ::mallopt(M_TOP_PAD, 1 << 20);
    populatedTo.store(heapEnd(), std::memory_order_relaxed);
}

void PrefaultHeap() {
    const uintptr_t end = heapEnd();
    uintptr_t from = populatedTo.load(std::memory_order_relaxed);
    // Before TuneHeap, or after the heap shrank, only the end is noted.
    if (from == 0 || end <= from) {
        if (end != from) populatedTo.compare_exchange_strong(from, end);
        return;
    }
    if (!populatedTo.compare_exchange_strong(from, end)) return;
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    from = from / page * page;
    // Where the kernel can't (before 5.14) nothing is lost: the pages fault in one by one.
    ::madvise(reinterpret_cast<void*>(from), end - from, MADV_POPULATE_WRITE);
}

void Prefault(void* p, size_t bytes) {
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(p) / page * page;
    const uintptr_t to = reinterpret_cast<uintptr_t>(p) + bytes;
    if (bytes) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

uint64_t UsableMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    uint64_t bytes = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        (bytes == 0 || limit.rlim_cur < bytes))
        bytes = limit.rlim_cur;
    return bytes;
}

void* MapBytes(size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void* RemapBytes(void* p, size_t oldBytes, size_t newBytes) {
    void* q = ::mremap(p, oldBytes, newBytes, MREMAP_MAYMOVE);
    return q == MAP_FAILED ? nullptr : q;
}

void UnmapBytes(void* p, size_t bytes) {
    if (p) ::munmap(p, bytes);
}

} // namespace Os
