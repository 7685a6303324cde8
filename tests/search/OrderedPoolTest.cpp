#include "search/OrderedPool.h"

#include <gtest/gtest.h>

#include <random>

using namespace std::chrono_literals;

namespace {

// Jobs that take a random short time, so that workers finish out of order.
TOrderedPool<int, int>::Job squareSlowly() {
    return [](const int& in, int& out, std::vector<char>& buffer, const std::atomic<bool>&) {
        buffer.resize(16); // each worker's own: a shared one would show under the race detector
        buffer[0] = static_cast<char>(in);
        std::this_thread::sleep_for(std::chrono::microseconds((in * 7919) % 300));
        out = in * in;
    };
}

} // namespace

// Results come in feeding order, and never more than the window is fed ahead.
TEST(OrderedPool, TakesResultsInFeedingOrderWithinTheWindow) {
    for (size_t window : {size_t(1), size_t(3), size_t(64)}) {
        TOrderedPool<int, int> pool(3, window, squareSlowly());
        int fed = 0;
        for (int i = 0; i < 500; ++i) {
            while (fed < 500 && pool.CanFeed())
                pool.Feed(fed++);
            EXPECT_LE(pool.Pending(), window);
            int in = -1, out = -1;
            while (!pool.TryTake(1ms, in, out)) {
            }
            ASSERT_EQ(in, i) << window;
            ASSERT_EQ(out, i * i) << window;
        }
        int in, out;
        EXPECT_FALSE(pool.TryTake(0ms, in, out)); // nothing pending
    }
}

// Dropping the pool while jobs run stops them through the flag and waits for them.
TEST(OrderedPool, DestructionStopsRunningJobs) {
    std::atomic<int> started{0}, stopped{0};
    {
        TOrderedPool<int, int> pool(
            2, 8, [&](const int&, int&, std::vector<char>&, const std::atomic<bool>& stop) {
                ++started;
                while (!stop.load())
                    std::this_thread::sleep_for(1ms);
                ++stopped;
            });
        for (int i = 0; i < 8; ++i)
            pool.Feed(i);
        while (started < 2)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(started.load(), stopped.load());
}

// Every shape of use, driven through FeedSome, TakeSome and SetActiveLimit: threads x window x
// active limit x run size. A feed takes what the window has room for, no more than asked; results
// come in feeding order, each once and right; the active limit changed halfway loses nothing; and
// a single feed into a full window is refused loudly, never dropped.
TEST(OrderedPool, FeedsAndTakesInRunsInEveryShape) {
    constexpr int Items = 200;
    for (unsigned threads : {1u, 2u, 4u})
        for (size_t window : {size_t(1), size_t(3), size_t(16)})
            for (unsigned limit : {1u, 2u, ~0u})
                for (size_t run : {size_t(1), size_t(5), size_t(64)}) {
                    const std::string row =
                        std::to_string(threads) + " threads, window " + std::to_string(window) +
                        ", limit " + std::to_string(limit) + ", runs of " + std::to_string(run);
                    TOrderedPool<int, int> pool(threads, window, squareSlowly());
                    pool.SetActiveLimit(limit);
                    int fed = 0, taken = 0;
                    bool switched = false;
                    while (taken < Items) {
                        const size_t room = window - pool.Pending();
                        const size_t want = std::min(run, static_cast<size_t>(Items - fed));
                        const size_t n = pool.FeedSome(
                            want, [&](size_t k) { return fed + static_cast<int>(k); });
                        ASSERT_EQ(n, std::min(want, room)) << row;
                        fed += static_cast<int>(n);
                        ASSERT_LE(pool.Pending(), window) << row;
                        if (!switched && taken >= Items / 2) {
                            pool.SetActiveLimit(limit == 1 ? ~0u : 1);
                            switched = true;
                        }
                        const size_t got = pool.TakeSome(1ms, run, [&](int&& in, int&& out) {
                            EXPECT_EQ(in, taken) << row;
                            EXPECT_EQ(out, taken * taken) << row;
                            ++taken;
                        });
                        ASSERT_LE(got, run) << row;
                    }
                    EXPECT_EQ(fed, Items) << row;
                    EXPECT_EQ(pool.Pending(), 0u) << row;
                    pool.FeedSome(window, [](size_t k) { return static_cast<int>(k); });
                    EXPECT_FALSE(pool.CanFeed()) << row;
                    EXPECT_THROW(pool.Feed(-1), std::length_error) << row;
                    EXPECT_EQ(pool.Pending(), window) << row;
                }
}

// Debug and sanitizer builds catch a second consumer at its first call, before it can race the
// first one over the counters.
TEST(OrderedPool, ASecondConsumerIsCaughtWhereContractsAreChecked) {
    if (!ZELMORA_CONTRACTS_CHECKED) GTEST_SKIP() << "contracts are not checked in this build";
    auto feedFromASecondThread = [] {
        TOrderedPool<int, int> pool(1, 4, squareSlowly());
        std::thread([&pool] { pool.Feed(1); }).join();
    };
    // The pool is made in the child: its threads would not survive the fork.
    EXPECT_DEATH(feedFromASecondThread(), "contract broken");
}
