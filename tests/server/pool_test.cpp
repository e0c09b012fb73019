// The connection pool on its own, with stand-in connections: who gets a connection, in
// which order, and what happens when one breaks or cannot be opened.
#include "lib/connection_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cagebreak::server {
namespace {

struct Conn {
    int id;
};

// Waits until the pool has `n` waiters; the bound only turns a hang into a failure.
void WaitForWaiters(const FifoPool<Conn>& pool, size_t n) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pool.Waiting() < n) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "waiters never queued";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(FifoPool, OpensUpToItsSizeThenHandsConnectionsOutInArrivalOrder) {
    std::atomic<int> opened{0};
    FifoPool<Conn> pool(2, [&] { return std::make_unique<Conn>(Conn{opened++}); });
    auto a = pool.Acquire();
    auto b = pool.Acquire();
    EXPECT_EQ(opened.load(), 2);

    constexpr int kWaiters = 6;
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&, w] {
            auto c = pool.Acquire();
            {
                std::lock_guard lock(orderMutex);
                order.push_back(w);
            }
            pool.Release(std::move(c));
        });
        WaitForWaiters(pool, static_cast<size_t>(w + 1)); // so they queue in order
    }
    // One connection goes round, so each waiter records its turn before the next has one.
    pool.Release(std::move(a));
    for (auto& t : waiters) {
        t.join();
    }
    pool.Release(std::move(b));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(opened.load(), 2);
    EXPECT_EQ(pool.Opened(), 2u);
}

TEST(FifoPool, AReleasedConnectionGoesToTheOldestWaiterNotToANewcomer) {
    FifoPool<Conn> pool(1, [] { return std::make_unique<Conn>(Conn{0}); });
    auto held = pool.Acquire();
    std::atomic<bool> waiterGotIt{false};
    std::thread waiter([&] {
        auto c = pool.Acquire();
        waiterGotIt = true;
        pool.Release(std::move(c));
    });
    WaitForWaiters(pool, 1);
    pool.Release(std::move(held));
    // The releasing thread asks again at once: it queues behind the waiter, which already
    // owns the connection.
    auto again = pool.Acquire();
    EXPECT_TRUE(waiterGotIt.load());
    pool.Release(std::move(again));
    waiter.join();
}

TEST(FifoPool, ABrokenConnectionsSlotIsOpenedAnewAndAFailedOpenPassesItOn) {
    std::atomic<int> opened{0};
    std::atomic<bool> failOpen{false};
    FifoPool<Conn> pool(1, [&] {
        if (failOpen) {
            throw std::runtime_error("database down");
        }
        return std::make_unique<Conn>(Conn{opened++});
    });
    auto first = pool.Acquire();
    std::vector<std::thread> waiters;
    std::atomic<int> failures{0}, served{0};
    for (int w = 0; w < 2; ++w) {
        waiters.emplace_back([&] {
            try {
                auto c = pool.Acquire();
                ++served;
                pool.Release(std::move(c));
            } catch (const std::runtime_error&) {
                ++failures;
            }
        });
        WaitForWaiters(pool, static_cast<size_t>(w + 1));
    }
    // The connection broke while the database is down: each waiter tries to open one, and
    // none is left waiting for a slot that nobody holds.
    failOpen = true;
    pool.Release(nullptr);
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 2);
    EXPECT_EQ(pool.Opened(), 0u);
    failOpen = false;
    auto back = pool.Acquire();
    EXPECT_EQ(back->id, 1);
    EXPECT_EQ(served.load(), 0);
}

} // namespace
} // namespace cagebreak::server
