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
        : FJob(std::move(job)), FSlots(window ? window : 1) {
        for (unsigned t = 0; t < (threads ? threads : 1); ++t)
            FWorkers.emplace_back([this] { Work(); });
    }

    ~TOrderedPool() {
        {
            std::lock_guard lock(FMutex);
            ExpectConsumer();
            FStop = true;
        }
        FStopFlag.store(true, std::memory_order_relaxed);
        FWorkAvailable.notify_all();
        for (std::thread& t : FWorkers)
            t.join();
    }

    TOrderedPool(const TOrderedPool&) = delete;
    TOrderedPool& operator=(const TOrderedPool&) = delete;

    // True while an item may be fed without passing the window.
    bool CanFeed() const {
        std::lock_guard lock(FMutex);
        return FFed - FTaken < FSlots.size();
    }

    // Hands the next item to the workers. Only when CanFeed(): an item past the window would
    // never be taken, so feeding one raises std::length_error and feeds nothing.
    void Feed(In in) {
        if (FeedSome(1, [&in](size_t) { return std::move(in); }) != 1)
            throw std::length_error("TOrderedPool::Feed: the window is full");
    }

    // Feeds `make(0)`, `make(1)`, ... while the window has room, at most `max` items, under one
    // lock; the number fed. `make` runs under the pool's lock and must not call the pool.
    template <class Make> size_t FeedSome(size_t max, Make&& make) {
        size_t n = 0;
        bool wake;
        {
            std::lock_guard lock(FMutex);
            ExpectConsumer();
            for (; n < max && FFed - FTaken < FSlots.size(); ++n) {
                TSlot& slot = FSlots[FFed % FSlots.size()];
                slot.Input = make(n);
                slot.Output = Out{};
                slot.Done = false;
                ++FFed;
            }
            ExpectCounters();
            wake = FActive < FActiveLimit;
        }
        if (wake && n == 1) FWorkAvailable.notify_one();
        if (wake && n > 1) FWorkAvailable.notify_all();
        return n;
    }

    // Lets at most `n` workers (at least 1) run jobs at once, from their next job on; the others
    // wait. For a caller that needs a core of its own for a while.
    void SetActiveLimit(unsigned n) {
        {
            std::lock_guard lock(FMutex);
            ExpectConsumer();
            FActiveLimit = n ? n : 1;
        }
        FWorkAvailable.notify_all();
    }

    // Fed items not yet taken.
    size_t Pending() const {
        std::lock_guard lock(FMutex);
        return FFed - FTaken;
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
    // handing each to `sink(in, out)` under the pool's lock; waits as TryTake does while the
    // oldest is not done (with a timeout of 0, not at all). The number taken (0: none done within
    // `timeout`, or none pending).
    template <class Sink>
    size_t TakeSome(std::chrono::milliseconds timeout, size_t max, Sink&& sink) {
        std::unique_lock lock(FMutex);
        ExpectConsumer();
        if (FTaken == FFed) return 0;
        if (!FSlots[FTaken % FSlots.size()].Done && timeout.count() > 0) {
            FConsumerWaiting = true;
            FDone.wait_for(lock, timeout, [&] { return RunReady(); });
            FConsumerWaiting = false;
        }
        size_t n = 0;
        for (; n < max && FTaken < FFed; ++n) {
            TSlot& slot = FSlots[FTaken % FSlots.size()];
            if (!slot.Done) break;
            sink(std::move(slot.Input), std::move(slot.Output));
            slot.Done = false;
            ++FTaken;
        }
        ExpectCounters();
        return n;
    }

private:
    // Results a waiting consumer is woken for at once.
    static constexpr size_t kWakeRun = 32;

    // The counters' invariant, under the lock.
    void ExpectCounters() const {
        ZELMORA_EXPECT(FTaken <= FNext && FNext <= FFed && FFed - FTaken <= FSlots.size());
    }
    // Only the consumer feeds, takes and stops; under the lock.
    void ExpectConsumer() const { ZELMORA_EXPECT(std::this_thread::get_id() == FConsumer); }

    // True when the results from the oldest pending one on are done, kWakeRun of them or all
    // that are pending. Under the lock.
    bool RunReady() const {
        const size_t want = std::min(kWakeRun, FFed - FTaken);
        for (size_t n = 0; n < want; ++n)
            if (!FSlots[(FTaken + n) % FSlots.size()].Done) return false;
        return true;
    }

    struct TSlot {
        In Input{};
        Out Output{};
        bool Done = false;
    };

    void Work() {
        Buffer buffer;
        std::unique_lock lock(FMutex);
        for (;;) {
            FWorkAvailable.wait(
                lock, [this] { return FStop || (FNext < FFed && FActive < FActiveLimit); });
            if (FStop) return;
            ++FActive;
            const size_t index = FNext++;
            TSlot& slot = FSlots[index % FSlots.size()];
            // The slot is this worker's until Done: the consumer neither takes nor refeeds it.
            lock.unlock();
            FJob(slot.Input, slot.Output, buffer, FStopFlag);
            lock.lock();
            --FActive;
            slot.Done = true;
            ExpectCounters();
            if (FConsumerWaiting && index < FTaken + kWakeRun && RunReady()) FDone.notify_one();
        }
    }

    Job FJob;
    mutable std::mutex FMutex;
    std::condition_variable FWorkAvailable; // an item was fed, or stop
    std::condition_variable FDone;          // the oldest pending item may be done
    std::vector<TSlot> FSlots;              // item i lives in slot i % size while pending
    size_t FFed = 0, FTaken = 0, FNext = 0; // FTaken <= FNext <= FFed
    bool FStop = false;
    bool FConsumerWaiting = false;
    unsigned FActive = 0;        // workers running a job
    unsigned FActiveLimit = ~0u; // at most this many at once
    std::atomic<bool> FStopFlag{false};
    const std::thread::id FConsumer = std::this_thread::get_id(); // the thread that made the pool
    std::vector<std::thread> FWorkers;
};
