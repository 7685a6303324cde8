#pragma once
// Work on a list of items, done by worker threads ahead of one consumer that takes the results
// strictly in list order.
//
// The consumer feeds the inputs in order and takes the results in the same order; at most
// `window` items are fed and not yet taken, so memory stays bounded however long the list is.
// Only the consumer reads the caller's data: a worker sees nothing but the input it was handed,
// its own buffer and the stop flag. Destruction stops the workers (a job sees `stop` turn true
// and ends early; its result is dropped) and waits for them. One thread is the consumer: it
// makes, feeds, takes and destroys the pool (checked in debug and sanitizer builds).
//
// No lock is on the path of an item while the workers are busy: the consumer publishes what it
// fed with one atomic store, a worker claims the next item with one compare-and-swap and marks
// its slot done with one store, and the consumer reads that mark. Locks are taken only to put a
// thread to sleep or to wake one: a feed wakes one sleeping worker, and a worker that claims an
// item while many more wait than there are workers awake wakes one more, so that a run of items
// wakes as many workers as it has work for, one at a time, never every idle worker at once.

#include "platform/core/Contract.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

template <class In, class Out, class Buffer = std::vector<char>> class TOrderedPool {
public:
    // Runs on a worker: computes `out` from `in`. `buffer` belongs to the worker and is reused by
    // all its jobs; `stop` turns true when the consumer has gone, and a long job checks it between
    // blocks of work.
    using Job =
        std::function<void(const In& in, Out& out, Buffer& buffer, const std::atomic<bool>& stop)>;

    TOrderedPool(unsigned threads, size_t window, Job job)
        : FJob(std::move(job)), FSlots(window ? window : 1), FAwake(threads ? threads : 1) {
        for (unsigned t = 0; t < (threads ? threads : 1); ++t)
            FWorkers.emplace_back([this, t] { Work(t); });
    }

    ~TOrderedPool() {
        ExpectConsumer();
        {
            std::lock_guard lock(FSleepMutex);
            FStop = true;
        }
        FStopFlag.store(true, std::memory_order_relaxed);
        FWorkAvailable.notify_all();
        FLimitRaised.notify_all();
        for (std::thread& t : FWorkers)
            t.join();
    }

    TOrderedPool(const TOrderedPool&) = delete;
    TOrderedPool& operator=(const TOrderedPool&) = delete;

    // True while an item may be fed without passing the window.
    bool CanFeed() const {
        ExpectConsumer();
        return Pending() < FSlots.size();
    }

    // Hands the next item to the workers. Only when CanFeed(): an item past the window would
    // never be taken, so feeding one raises std::length_error and feeds nothing.
    void Feed(In in) {
        if (FeedSome(1, [&in](size_t) { return std::move(in); }) != 1)
            throw std::length_error("TOrderedPool::Feed: the window is full");
    }

    // Feeds `make(0)`, `make(1)`, ... while the window has room, at most `max` items, published
    // to the workers at once; the number fed. `make` must not call the pool.
    template <class Make> size_t FeedSome(size_t max, Make&& make) {
        ExpectConsumer();
        const size_t fed = FFed.load(std::memory_order_relaxed);
        const size_t taken = FTaken.load(std::memory_order_relaxed);
        const size_t n = std::min(max, FSlots.size() - (fed - taken));
        for (size_t k = 0; k < n; ++k) {
            TSlot& slot = FSlots[(fed + k) % FSlots.size()];
            slot.Input = make(k);
            slot.Output = Out{};
        }
        if (n == 0) return 0;
        FFed.store(fed + n, std::memory_order_seq_cst);
        ExpectCounters();
        WakeOneWorker();
        return n;
    }

    // Lets at most `n` workers (at least 1) run jobs at once, from their next job on; the others
    // wait. For a caller that needs a core of its own for a while.
    void SetActiveLimit(unsigned n) {
        ExpectConsumer();
        {
            std::lock_guard lock(FSleepMutex);
            FActiveLimit.store(n ? n : 1, std::memory_order_seq_cst);
        }
        FWorkAvailable.notify_all();
        FLimitRaised.notify_all();
    }

    // Fed items not yet taken.
    size_t Pending() const {
        return FFed.load(std::memory_order_relaxed) - FTaken.load(std::memory_order_relaxed);
    }

    // Takes the oldest item not yet taken once its result is there, waiting at most `timeout`;
    // false when it is not done by then (or nothing is pending). A consumer that has to wait is
    // woken when a run of results is ready (or the timeout passed with this one done), not for
    // every single one: one wake-up per result would cost more than a small file's scan.
    bool TryTake(std::chrono::milliseconds timeout, In& in, Out& out) {
        return TakeSome(timeout, 1, [&](In&& i, Out&& o) {
                   in = std::move(i);
                   out = std::move(o);
               }) == 1;
    }

    // Takes the results that are done from the oldest pending one on, in order, at most `max`,
    // handing each to `sink(in, out)`; waits as TryTake does while the oldest is not done (with a
    // timeout of 0, not at all). The number taken (0: none done within `timeout`, or none
    // pending). `sink` must not call the pool.
    template <class Sink>
    size_t TakeSome(std::chrono::milliseconds timeout, size_t max, Sink&& sink) {
        ExpectConsumer();
        size_t taken = FTaken.load(std::memory_order_relaxed);
        const size_t fed = FFed.load(std::memory_order_relaxed);
        if (taken == fed) return 0;
        if (!Slot(taken).Done.load(std::memory_order_acquire) && timeout.count() > 0) {
            std::unique_lock lock(FDoneMutex);
            FConsumerWaiting.store(true, std::memory_order_seq_cst);
            FDone.wait_for(lock, timeout, [&] { return RunReady(); });
            FConsumerWaiting.store(false, std::memory_order_relaxed);
        }
        size_t n = 0;
        for (; n < max && taken < fed; ++n) {
            TSlot& slot = Slot(taken);
            if (!slot.Done.load(std::memory_order_acquire)) break;
            sink(std::move(slot.Input), std::move(slot.Output));
            slot.Done.store(false, std::memory_order_relaxed);
            ++taken;
        }
        // Released: a worker that sees the slot free again sees it emptied.
        FTaken.store(taken, std::memory_order_release);
        ExpectCounters();
        return n;
    }

private:
    // Results a waiting consumer is woken for at once.
    static constexpr size_t kWakeRun = 32;

    struct TSlot {
        In Input{};
        Out Output{};
        // Set by the worker that ran the item once Output is written; cleared by the consumer
        // when it takes it. While it is clear and the item is claimed, the slot is that worker's.
        std::atomic<bool> Done{false};
    };

    TSlot& Slot(size_t index) { return FSlots[index % FSlots.size()]; }
    const TSlot& Slot(size_t index) const { return FSlots[index % FSlots.size()]; }

    // The counters' invariant, read by the consumer (each counter only grows, so reading them in
    // this order can't see it broken when it holds).
    void ExpectCounters() const {
        [[maybe_unused]] const size_t taken = FTaken.load(std::memory_order_relaxed);
        [[maybe_unused]] const size_t next = FNext.load(std::memory_order_relaxed);
        [[maybe_unused]] const size_t fed = FFed.load(std::memory_order_relaxed);
        ZELMORA_EXPECT(taken <= next && next <= fed && fed - taken <= FSlots.size());
    }
    // Only the consumer feeds, takes and stops.
    void ExpectConsumer() const { ZELMORA_EXPECT(std::this_thread::get_id() == FConsumer); }

    // True when the results from the oldest pending one on are done, kWakeRun of them or all
    // that are pending. Read by the consumer, and by a worker deciding to wake it.
    bool RunReady() const {
        const size_t taken = FTaken.load(std::memory_order_relaxed);
        const size_t want = std::min(kWakeRun, FFed.load(std::memory_order_relaxed) - taken);
        for (size_t n = 0; n < want; ++n)
            if (!Slot(taken + n).Done.load(std::memory_order_acquire)) return false;
        return true;
    }

    // Claims the next fed item for worker `t`; false when there is none, or `t` is past the
    // active limit.
    bool Claim(unsigned t, size_t& index) {
        if (t >= FActiveLimit.load(std::memory_order_relaxed)) return false;
        size_t next = FNext.load(std::memory_order_relaxed);
        for (;;) {
            // Acquired: the consumer wrote the item's input before it published the count.
            if (next >= FFed.load(std::memory_order_acquire)) return false;
            if (FNext.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel)) {
                index = next;
                return true;
            }
        }
    }

    // Under FSleepMutex: worker `t` is past the active limit (it then waits on FLimitRaised,
    // uncounted, so that a wake-up meant for work never goes to it), or has work or a stop.
    bool PastLimit(unsigned t) const { return t >= FActiveLimit.load(std::memory_order_seq_cst); }
    bool WorkFor(unsigned t) const {
        return FStop || PastLimit(t) ||
               FNext.load(std::memory_order_seq_cst) < FFed.load(std::memory_order_seq_cst);
    }

    // Wakes one sleeping worker, if one sleeps. A worker counts itself sleeping before it tests
    // for work under FSleepMutex, and work is published before this reads the count: so either
    // the worker sees the work, or this sees the worker and takes the lock, which the worker
    // holds until it waits.
    void WakeOneWorker() {
        if (FSleeping.load(std::memory_order_seq_cst) == 0) return;
        { std::lock_guard lock(FSleepMutex); }
        FWorkAvailable.notify_one();
    }

    void Work(unsigned t) {
        Buffer buffer;
        for (;;) {
            size_t index;
            if (!Claim(t, index)) {
                std::unique_lock lock(FSleepMutex);
                FAwake.fetch_sub(1, std::memory_order_relaxed);
                if (PastLimit(t)) {
                    FLimitRaised.wait(lock, [&] { return FStop || !PastLimit(t); });
                } else {
                    FSleeping.fetch_add(1, std::memory_order_seq_cst);
                    FWorkAvailable.wait(lock, [&] { return WorkFor(t); });
                    FSleeping.fetch_sub(1, std::memory_order_relaxed);
                }
                FAwake.fetch_add(1, std::memory_order_relaxed);
                if (FStop) return;
                continue;
            }
            // Many more items wait than the workers awake will soon take: one more sleeper gets
            // up for them. A short run is left to those awake, who get to it within a file or two.
            const size_t left =
                FFed.load(std::memory_order_relaxed) - FNext.load(std::memory_order_relaxed);
            if (left > 0 && left > 2 * static_cast<size_t>(FAwake.load(std::memory_order_relaxed)))
                WakeOneWorker();
            TSlot& slot = Slot(index);
            FJob(slot.Input, slot.Output, buffer, FStopFlag);
            slot.Done.store(true, std::memory_order_seq_cst);
            if (FConsumerWaiting.load(std::memory_order_seq_cst) &&
                index < FTaken.load(std::memory_order_relaxed) + kWakeRun && RunReady()) {
                { std::lock_guard lock(FDoneMutex); }
                FDone.notify_one();
            }
        }
    }

    Job FJob;
    std::vector<TSlot> FSlots; // item i lives in slot i % size while pending
    // Items fed (written by the consumer), claimed by workers, and taken (by the consumer):
    // FTaken <= FNext <= FFed, and FFed - FTaken <= the window.
    std::atomic<size_t> FFed{0}, FNext{0}, FTaken{0};
    std::atomic<unsigned> FActiveLimit{~0u}; // workers 0 .. limit - 1 claim items
    std::mutex FSleepMutex;                  // held by a worker from its test for work to its wait
    std::condition_variable FWorkAvailable;  // an item was fed, the limit fell, or stop
    std::condition_variable FLimitRaised;    // the active limit rose, or stop
    std::atomic<unsigned> FSleeping{0};      // workers asleep on FWorkAvailable, or about to be
    std::atomic<unsigned> FAwake{0};         // workers in neither wait (a hint: read relaxed)
    bool FStop = false;                      // under FSleepMutex
    std::mutex FDoneMutex;                   // held by the consumer from its test to its wait
    std::condition_variable FDone;           // the oldest pending item may be done
    std::atomic<bool> FConsumerWaiting{false};
    std::atomic<bool> FStopFlag{false};
    const std::thread::id FConsumer = std::this_thread::get_id(); // the thread that made the pool
    std::vector<std::thread> FWorkers;
};
