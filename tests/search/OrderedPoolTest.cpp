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
