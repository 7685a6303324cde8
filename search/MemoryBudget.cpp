#include "search/MemoryBudget.h"

#include "platform/os/Memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

std::atomic<size_t> failGrowthFrom{0};

constexpr size_t Page = 4096;

size_t roundToPage(size_t n) {
    return (n + Page - 1) / Page * Page;
}

} // namespace

TMemoryBudget& TMemoryBudget::Process() {
    static TMemoryBudget budget(Os::UsableMemory() / 4);
    return budget;
}

uint64_t TMemoryBudget::Total() const {
    const std::lock_guard<std::mutex> guard(FLock);
    return FTotal;
}

uint64_t TMemoryBudget::Used() const {
    const std::lock_guard<std::mutex> guard(FLock);
    return FUsed;
}

void TMemoryBudget::SetTotalForTest(uint64_t bytes) {
    const std::lock_guard<std::mutex> guard(FLock);
    FTotal = bytes;
}

bool TMemoryBudget::Take(uint64_t more, uint64_t held, bool wait) {
    std::unique_lock<std::mutex> lock(FLock);
    if (FUsed + more <= FTotal) {
        FUsed += more;
        return true;
    }
    // More than the whole budget, even alone: no wait can give it.
    if (!wait || held + more > FTotal) return false;
    FHeldByWaiters += held;
    // Only buffers that do not wait give budget back by themselves (their file ends): when all
    // of what is used is held by waiting ones, none would.
    while (FUsed + more > FTotal && FUsed > FHeldByWaiters)
        FFreed.wait(lock);
    FHeldByWaiters -= held;
    if (FUsed + more > FTotal) return false;
    FUsed += more;
    return true;
}

void TMemoryBudget::Give(uint64_t bytes) {
    if (bytes == 0) return;
    {
        const std::lock_guard<std::mutex> guard(FLock);
        FUsed -= std::min(bytes, FUsed);
    }
    FFreed.notify_all();
}

TScanBuffer::~TScanBuffer() {
    Release();
}

TScanBuffer::TScanBuffer(TScanBuffer&& o) noexcept
    : FData(std::exchange(o.FData, nullptr)), FSize(std::exchange(o.FSize, 0)),
      FCapacity(std::exchange(o.FCapacity, 0)), FFaulted(std::exchange(o.FFaulted, 0)),
      FMapped(std::exchange(o.FMapped, false)), FWaits(o.FWaits), FBudget(o.FBudget) {}

TScanBuffer& TScanBuffer::operator=(TScanBuffer&& o) noexcept {
    if (this == &o) return *this;
    Release();
    FData = std::exchange(o.FData, nullptr);
    FSize = std::exchange(o.FSize, 0);
    FCapacity = std::exchange(o.FCapacity, 0);
    FFaulted = std::exchange(o.FFaulted, 0);
    FMapped = std::exchange(o.FMapped, false);
    FWaits = o.FWaits;
    FBudget = o.FBudget;
    return *this;
}

void TScanBuffer::SetBudget(TMemoryBudget* budget) {
    if (budget == FBudget) return;
    // What it holds is given back to the budget it came from.
    Trim();
    FBudget = budget;
}

void TScanBuffer::Release() {
    if (!FData) return;
    if (FMapped)
        Os::UnmapBytes(FData, FCapacity);
    else
        std::free(FData);
    FMapped = false;
    (FBudget ? *FBudget : TMemoryBudget::Process()).Give(Charged(FCapacity));
    FData = nullptr;
    FSize = FCapacity = FFaulted = 0;
}

void TScanBuffer::FailGrowthForTest(size_t bytes) {
    failGrowthFrom.store(bytes, std::memory_order_relaxed);
}

void TScanBuffer::Reserve(size_t n) {
    TMemoryBudget& budget = FBudget ? *FBudget : TMemoryBudget::Process();
    // A quarter more than asked for at a time: a line grows by a block at a time, and each growth
    // is a remapping; the pages beyond what is used are never touched.
    size_t want = roundToPage(std::max(n, FCapacity + FCapacity / 4));
    const uint64_t held = Charged(FCapacity);
    if (!budget.Take(Charged(want) - held, held, false)) {
        want = roundToPage(n);
        if (!budget.Take(Charged(want) - held, held, FWaits)) {
            if (FWaits) throw ELineTooLongError(AnsiString(LineTooLong));
            throw ENoBudgetError("No memory budget");
        }
    }
    const size_t fail = failGrowthFrom.load(std::memory_order_relaxed);
    // Up to the base from the heap (whose pages the system may back by large ones, which copies
    // into it from the page cache run faster on); beyond it in pages of its own, remapped.
    const bool mapped = want > BaseBytes;
    void* p = nullptr;
    if (fail == 0 || want < fail) {
        if (FMapped)
            p = Os::RemapBytes(FData, FCapacity, want);
        else
            p = mapped ? Os::MapBytes(want) : std::aligned_alloc(BlockAlign, want);
    }
    if (!p) {
        budget.Give(Charged(want) - held);
        throw std::bad_alloc();
    }
    if (!FMapped && FData) {
        std::memcpy(p, FData, FSize);
        std::free(FData);
    }
    FData = static_cast<char*>(p);
    FCapacity = want;
    FMapped = mapped;
    if (FFaulted > FSize) FFaulted = FSize; // a fresh block: only the copied bytes are in place
}

void TScanBuffer::resize(size_t n) {
    if (n > FCapacity) Reserve(n);
    // Faulted in ahead a step at a time: a line grows by a block, perhaps of a byte.
    if (n > FFaulted) {
        const size_t to = std::min(FCapacity, std::max(n, FFaulted + FaultStep));
        Os::Prefault(FData + FFaulted, to - FFaulted);
        FFaulted = to;
    }
    FSize = n;
}

void TScanBuffer::Trim() {
    if (!FMapped) return;
    TMemoryBudget& budget = FBudget ? *FBudget : TMemoryBudget::Process();
    void* p = std::aligned_alloc(BlockAlign, BaseBytes);
    if (!p) return; // the buffer stays as it is, and its budget with it
    FSize = std::min(FSize, BaseBytes);
    std::memcpy(p, FData, FSize);
    Os::UnmapBytes(FData, FCapacity);
    budget.Give(Charged(FCapacity));
    FData = static_cast<char*>(p);
    FCapacity = BaseBytes;
    FMapped = false;
    FFaulted = 0;
}
